#include "deep/PauseGate.h"

namespace tarnvik::scan {

void PauseGate::set_paused(bool paused) {
    {
        std::lock_guard lock(mutex_);
        paused_ = paused;
    }
    if (!paused) cv_.notify_all();
}

bool PauseGate::paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}

void PauseGate::wait(const std::stop_token& token) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, token, [this] { return !paused_; });
}

}  // namespace tarnvik::scan
