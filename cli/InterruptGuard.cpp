/*
 * Turns SIGINT and SIGTERM into one process-wide flag that running code polls through
 * interrupted(); the constructor clears it and installs the handlers, and the destructor puts the
 * previous ones back.
 */
#include "cli/InterruptGuard.h"

#include <atomic>

namespace tarnvik::cli {
namespace {

// Set by the handler and nothing else.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the interrupt flag must be safe in a signal handler");

extern "C" void tarnvik_on_interrupt(int) { g_interrupted.store(true); }

}  // namespace

InterruptGuard::InterruptGuard() {
    g_interrupted.store(false);
    previous_int_ = std::signal(SIGINT, tarnvik_on_interrupt);
    previous_term_ = std::signal(SIGTERM, tarnvik_on_interrupt);
}

InterruptGuard::~InterruptGuard() {
    // SIG_ERR means the installation failed and is no handler to restore, so the default is set.
    std::signal(SIGINT, previous_int_ == SIG_ERR ? SIG_DFL : previous_int_);
    std::signal(SIGTERM, previous_term_ == SIG_ERR ? SIG_DFL : previous_term_);
}

bool InterruptGuard::interrupted() { return g_interrupted.load(); }

}  // namespace tarnvik::cli
