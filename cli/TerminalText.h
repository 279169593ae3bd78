// Text from a damaged disk (names, paths) made safe to print on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace tarnvik::cli {

// Valid UTF-8 is kept ("Café" prints as "Café"); control characters (C0, DEL and the C1 range
// U+0080 to U+009F, which some terminals take as escape sequences), the backslash and every
// byte that is not part of valid UTF-8 become "\xNN" per byte, so a name from a damaged disk
// never moves the cursor and escaped text cannot be mistaken for its escape.
std::string printable(std::string_view text);

}  // namespace tarnvik::cli
