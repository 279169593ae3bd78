// Text for the terminal: names and paths from a damaged disk made safe to print, and durations.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnvik::cli {

// Control bytes (below 0x20 and 0x7F) and the backslash become "\xNN"; everything else is kept,
// so escape sequences in on-disk names never reach the terminal.
std::string printable(std::string_view text);

// A time span as hours:minutes:seconds ("1:02:03").
std::string duration_text(std::uint64_t seconds);

}  // namespace tarnvik::cli
