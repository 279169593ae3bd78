#include "cli/SearchText.h"

#include <cstdio>

#include "cli/TerminalText.h"

namespace tarnvik::cli {

std::string search_progress_text(const scan::ScanProgress& p) {
    char line[160];
    std::snprintf(line, sizeof line, "searching %5.1f%%  %llu of %llu bytes  %.1f MiB/s  ", p.percent,
                  static_cast<unsigned long long>(p.bytes_done), static_cast<unsigned long long>(p.bytes_total),
                  p.bytes_per_second / (1024.0 * 1024.0));
    return line + (p.eta_valid ? duration_text(p.eta_seconds) + " left" : std::string("time left unknown"));
}

operations::LostSearchControl SearchConsole::control() {
    operations::LostSearchControl control;
    control.on_progress = [this](const scan::ScanProgress& p) {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        console_.show_progress(search_progress_text(p));
    };
    control.stop_requested = [] { return os::InterruptSignals::interrupted(); };
    return control;
}

}  // namespace tarnvik::cli
