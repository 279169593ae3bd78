// The signals on Linux: sigaction handlers without SA_RESTART, and a pipe (the self-pipe) that
// wakes the thread running the action.
#include "os/InterruptSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tarnvik::os {
namespace {

// Set by the handler, and the byte it writes to wake the watcher: all it does.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the interrupt flag must be safe in a signal handler");
int g_wake[2] = {-1, -1};
struct sigaction g_previous_int {}, g_previous_term{};

extern "C" void tarnvik_on_interrupt(int) {
    const int saved = errno;
    g_interrupted.store(true);
    if (g_wake[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const auto n = ::write(g_wake[1], &byte, 1);
    }
    errno = saved;
}

void install(int signal, struct sigaction& previous) {
    struct sigaction action {};
    action.sa_handler = tarnvik_on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocking call the signal arrives in returns EINTR
    ::sigaction(signal, &action, &previous);
}

}  // namespace

InterruptSignals::InterruptSignals(std::function<void()> on_interrupt) : on_interrupt_(std::move(on_interrupt)) {
    g_interrupted.store(false);
    if (::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) g_wake[0] = g_wake[1] = -1;
    install(SIGINT, g_previous_int);
    install(SIGTERM, g_previous_term);
    if (g_wake[0] < 0) return;
    watcher_ = std::thread([this, fd = g_wake[0]] {
        // Woken by the handler's byte, or by the destructor's closing of the write end.
        while (true) {
            char byte = 0;
            const ssize_t n = ::read(fd, &byte, 1);
            if (n == 1 && g_interrupted.load()) {
                if (on_interrupt_) on_interrupt_();
                return;
            }
            if (n == 0) return;
            if (n < 0 && errno != EINTR && errno != EAGAIN) return;
            if (n < 0 && errno == EAGAIN) {
                // Non-blocking: wait for the next byte or the end.
                fd_set set;
                FD_ZERO(&set);
                FD_SET(fd, &set);
                ::select(fd + 1, &set, nullptr, nullptr, nullptr);
            }
        }
    });
}

InterruptSignals::~InterruptSignals() {
    ::sigaction(SIGINT, &g_previous_int, nullptr);
    ::sigaction(SIGTERM, &g_previous_term, nullptr);
    const int write_end = g_wake[1];
    g_wake[1] = -1;
    if (write_end >= 0) ::close(write_end);
    if (watcher_.joinable()) watcher_.join();
    if (g_wake[0] >= 0) ::close(g_wake[0]);
    g_wake[0] = -1;
}

bool InterruptSignals::interrupted() { return g_interrupted.load(); }

}  // namespace tarnvik::os
