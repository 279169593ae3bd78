// Telling valid UTF-8 from stray bytes in text that came from a disk.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnvik {

// Length of the valid UTF-8 sequence that starts at text[at], or 0 when none starts there:
// a stray continuation byte, a cut sequence, an overlong form, an encoded surrogate or a value
// above U+10FFFF. at must lie inside text.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

// True when the character at text[at], a valid sequence of length bytes (as
// utf8_sequence_length gives it), changes how the text around it is shown instead of showing
// itself: the C0 controls, DEL, the C1 controls (U+0080 to U+009F, which some terminals take
// as escape sequences) and the bidirectional embeddings, overrides and isolates (U+202A to
// U+202E, U+2066 to U+2069), by which "gpj.exe" behind a right-to-left override reads as
// "exe.jpg".
bool is_format_control(std::string_view text, std::size_t at, std::size_t length);

// text to be shown to people: every character is_format_control names and every byte that is
// not part of valid UTF-8 becomes "\xNN" per byte, so a name from a damaged or crafted disk
// neither moves a terminal's cursor nor reorders what is shown around it; with
// escape_backslash the backslash too, so that an escape cannot be forged. The rest is kept.
std::string escaped_for_display(std::string_view text, bool escape_backslash);

}  // namespace tarnvik
