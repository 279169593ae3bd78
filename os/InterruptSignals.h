// Ctrl-C and SIGTERM while a long command runs: for as long as a guard lives, either signal only
// sets a flag that the command polls, so it can stop at its next read, write what it must
// (a map, a checkpoint, a summary) and exit with kExitCancelled. The handlers do not restart
// the call they interrupt, and a guard given an action runs it at once on a thread of its own
// when the signal comes (a job's cancel, which also interrupts the reads blocked in its source),
// so that a command answers within a fraction of a second even on a slow source.
#pragma once

#include <functional>
#include <thread>

namespace tarnvik::cli {

class InterruptGuard {
public:
    // on_interrupt, when set, runs once on the guard's own thread after the first signal.
    explicit InterruptGuard(std::function<void()> on_interrupt = {});
    ~InterruptGuard();  // puts the previous handlers back
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    // True once SIGINT or SIGTERM arrived; safe from any thread.
    static bool interrupted();

private:
    std::function<void()> on_interrupt_;
    std::thread watcher_;
};

}  // namespace tarnvik::cli
