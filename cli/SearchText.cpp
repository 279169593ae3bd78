/*
 * Builds the callbacks a sweep calls: one draws throttled progress on the shared console, the
 * other reports a pending interrupt.
 */
#include "cli/SearchText.h"

#include "cli/TerminalText.h"

namespace tarnvik::cli {

std::string search_progress_text(const scan::ScanProgress& p) { return "searching " + sweep_progress_text(p); }

operations::LostSearchControl SearchConsole::control() {
    operations::LostSearchControl control;
    // The callback holds this, so the SearchConsole must outlive every use of the returned
    // control.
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
