// The signals on Windows: the C runtime's SIGINT (Ctrl-C) and SIGTERM, whose handler Windows runs
// on a thread of its own; it sets the flag and an event that wakes the thread running the action.
#include "os/InterruptSignals.h"

// windows.h first, on its own: the headers after it need its types.
#include <windows.h>

#include <atomic>
#include <csignal>

namespace tarnvik::os {
namespace {

std::atomic<bool> g_interrupted{false};
std::atomic<HANDLE> g_wake{nullptr};
void (*g_previous_int)(int) = SIG_DFL;
void (*g_previous_term)(int) = SIG_DFL;

extern "C" void tarnvik_on_interrupt(int) {
    g_interrupted.store(true);
    if (const HANDLE wake = g_wake.load()) ::SetEvent(wake);
}

}  // namespace

InterruptSignals::InterruptSignals(std::function<void()> on_interrupt) : on_interrupt_(std::move(on_interrupt)) {
    g_interrupted.store(false);
    const HANDLE wake = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_wake.store(wake);
    g_previous_int = std::signal(SIGINT, tarnvik_on_interrupt);
    g_previous_term = std::signal(SIGTERM, tarnvik_on_interrupt);
    if (!wake) return;
    // Woken by the handler, or by the destructor when no signal came.
    watcher_ = std::thread([this, wake] {
        ::WaitForSingleObject(wake, INFINITE);
        if (g_interrupted.load() && on_interrupt_) on_interrupt_();
    });
}

InterruptSignals::~InterruptSignals() {
    std::signal(SIGINT, g_previous_int == SIG_ERR ? SIG_DFL : g_previous_int);
    std::signal(SIGTERM, g_previous_term == SIG_ERR ? SIG_DFL : g_previous_term);
    const HANDLE wake = g_wake.exchange(nullptr);
    if (wake) ::SetEvent(wake);
    if (watcher_.joinable()) watcher_.join();
    if (wake) ::CloseHandle(wake);
}

bool InterruptSignals::interrupted() { return g_interrupted.load(); }

}  // namespace tarnvik::os
