// Unicode simple case folding, for comparing names from a disk in any case in every script:
// "Å" and "å" fold alike, and so do "Σ", "σ" and "ς". Each code point folds to one code point
// (the C and S mappings of the Unicode Character Database's CaseFolding.txt).
#pragma once

#include <string>
#include <string_view>

namespace tarnvik {

char32_t case_fold(char32_t c);

// A byte that starts no valid UTF-8 sequence, as folded_code_points gives it: beyond every code
// point, so that it matches only the same byte.
inline constexpr char32_t kStrayByteBase = 0x110000;

// The code points of UTF-8 text, each folded; a stray byte b becomes kStrayByteBase + b.
std::u32string folded_code_points(std::string_view utf8);

}  // namespace tarnvik
