// Text for the terminal: names and paths from a damaged disk made safe to print, and durations.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "deep/ScanProgress.h"

namespace tarnvik::cli {

// Valid UTF-8 is kept ("Café" prints as "Café"); control characters (C0, DEL and the C1 range
// U+0080 to U+009F, which some terminals take as escape sequences), the bidirectional controls
// (U+202A to U+202E, U+2066 to U+2069), the backslash and every byte that is not part of valid
// UTF-8 become "\xNN" per byte, so a name from a damaged disk never moves the cursor, cannot
// reorder the line, and escaped text cannot be mistaken for its escape.
std::string printable(std::string_view text);

// A time span as hours:minutes:seconds ("1:02:03").
std::string duration_text(std::uint64_t seconds);

// A sweep's progress line: " 42.0%  1234 of 5678 bytes  812.3 MiB/s  0:00:07 left".
std::string sweep_progress_text(const scan::ScanProgress& p);

}  // namespace tarnvik::cli
