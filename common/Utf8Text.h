// Telling valid UTF-8 from stray bytes in text that came from a disk.
#pragma once

#include <cstddef>
#include <string_view>

namespace tarnvik {

// Length of the valid UTF-8 sequence that starts at text[at], or 0 when none starts there:
// a stray continuation byte, a cut sequence, an overlong form, an encoded surrogate or a value
// above U+10FFFF. at must lie inside text.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

}  // namespace tarnvik
