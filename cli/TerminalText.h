// Text from a damaged disk (names, paths) made safe to print on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace tarnvik::cli {

// Control bytes (below 0x20 and 0x7F) and the backslash become "\xNN"; everything else is kept,
// so escape sequences in on-disk names never reach the terminal.
std::string printable(std::string_view text);

}  // namespace tarnvik::cli
