// The way back to the user-interface thread for work that may outlive the object it reports to:
// the work posts calls to that object through the relay, and once the object has detached (in
// its destructor) they are dropped instead of reaching freed memory. Calls already queued when
// it goes are discarded by Qt with the object.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include <QMetaObject>
#include <QObject>

namespace tarnvik::desktop {

class UiRelay {
public:
    explicit UiRelay(QObject* receiver) : receiver_(receiver) {}

    // Runs call on the receiver's thread, soon, unless the receiver has detached by then.
    template <class Call>
    void post(Call call) {
        std::lock_guard lock(mutex_);
        if (receiver_) QMetaObject::invokeMethod(receiver_, std::move(call), Qt::QueuedConnection);
    }
    // Called by the receiver before it goes; a post running meanwhile finishes first.
    void detach() {
        std::lock_guard lock(mutex_);
        receiver_ = nullptr;
    }

private:
    std::mutex mutex_;
    QObject* receiver_;
};

// A relay for receiver, detached when the returned guard goes (a member of the receiver).
class UiRelayOwner {
public:
    explicit UiRelayOwner(QObject* receiver) : relay_(std::make_shared<UiRelay>(receiver)) {}
    ~UiRelayOwner() { relay_->detach(); }
    UiRelayOwner(const UiRelayOwner&) = delete;
    UiRelayOwner& operator=(const UiRelayOwner&) = delete;

    const std::shared_ptr<UiRelay>& relay() const { return relay_; }

private:
    std::shared_ptr<UiRelay> relay_;
};

}  // namespace tarnvik::desktop
