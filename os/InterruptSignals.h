// Ctrl-C and termination requests (SIGINT and SIGTERM) while a long command runs: for as long as
// an InterruptSignals lives, either only sets a flag that the command polls, so it can stop at
// its next read, write what it must (a map, a checkpoint, a summary) and exit as cancelled. On
// Linux the handlers do not restart the call they interrupt. Given an action, it runs it at once
// on a thread of its own when the signal comes (a job's cancel, which also interrupts the reads
// blocked in its source), so that a command answers within a fraction of a second even on a
// slow source.
#pragma once

#include <functional>
#include <thread>

namespace tarnvik::os {

class InterruptSignals {
public:
    // on_interrupt, when set, runs once on a thread of its own after the first signal.
    explicit InterruptSignals(std::function<void()> on_interrupt = {});
    ~InterruptSignals();  // puts the previous handlers back
    InterruptSignals(const InterruptSignals&) = delete;
    InterruptSignals& operator=(const InterruptSignals&) = delete;

    // True once SIGINT or SIGTERM arrived; safe from any thread.
    static bool interrupted();

private:
    std::function<void()> on_interrupt_;
    std::thread watcher_;
};

}  // namespace tarnvik::os
