// The gate a deep-scan sweep passes before every piece it carves: it waits while the paused
// flag is set, and a stop request wakes it.
#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace tarnvik::scan {

class PauseGate {
public:
    void set_paused(bool paused);  // clearing the flag wakes every waiter, after the mutex is released
    bool paused() const;
    // Returns once the flag is clear or a stop has been requested on token.
    void wait(const std::stop_token& token);

private:
    mutable std::mutex mutex_;
    std::condition_variable_any cv_;
    bool paused_ = false;
};

}  // namespace tarnvik::scan
