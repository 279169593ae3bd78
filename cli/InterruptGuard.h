// Ctrl-C and SIGTERM while a long command runs: for as long as a guard lives, either signal only
// sets a flag that the command polls, so it can stop at its next read, write what it must
// (a map, a checkpoint, a summary) and exit with kExitCancelled.
#pragma once

#include <csignal>

namespace tarnvik::cli {

class InterruptGuard {
public:
    InterruptGuard();   // clears the flag and installs the handlers
    ~InterruptGuard();  // puts the previous handlers back
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    // True once SIGINT or SIGTERM arrived; safe from any thread.
    static bool interrupted();

private:
    void (*previous_int_)(int);
    void (*previous_term_)(int);
};

}  // namespace tarnvik::cli
