// A queue of buffers handed from one thread to another, for copies that read, hash and write
// on threads of their own. pop() waits, and gives null once the queue is closed and empty. The
// copies own a fixed set of buffers, so the queue never holds more than that and push() never
// waits.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

namespace tarnvik {

template <typename T>
class BufferQueue {
public:
    void push(T* item) {
        {
            std::lock_guard lock(mutex_);
            items_.push_back(item);
        }
        cv_.notify_one();
    }
    T* pop() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return closed_ || !items_.empty(); });
        if (items_.empty()) return nullptr;
        T* item = items_.front();
        items_.pop_front();
        return item;
    }
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<T*> items_;
    bool closed_ = false;
};

}  // namespace tarnvik
