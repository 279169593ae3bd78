/*
 * Formats text, durations and sweep progress for the terminal; sweep_progress_text builds on
 * duration_text for the time left.
 */
#include "cli/TerminalText.h"

#include <cstdio>

#include "common/Utf8Text.h"

namespace tarnvik::cli {

std::string printable(std::string_view text) { return escaped_for_display(text, true); }

std::string duration_text(std::uint64_t seconds) {
    char text[48];
    // 3723 seconds give 1, then 62 % 60 = 2, then 3: "1:02:03". Hours are not wrapped into days.
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
    return text;
}

std::string sweep_progress_text(const scan::ScanProgress& p) {
    char line[160];
    std::snprintf(line, sizeof line, "%5.1f%%  %llu of %llu bytes  %.1f MiB/s  ", p.percent,
                  static_cast<unsigned long long>(p.bytes_done), static_cast<unsigned long long>(p.bytes_total),
                  p.bytes_per_second / (1024.0 * 1024.0));
    // eta_seconds is used only when eta_valid is set.
    return line + (p.eta_valid ? duration_text(p.eta_seconds) + " left" : std::string("time left unknown"));
}

}  // namespace tarnvik::cli
