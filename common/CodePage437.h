// Code page 437, the OEM code page of the original PC, in which FAT short names store their
// bytes above 127: decoding to UTF-8, the reverse lookup, and its upper- and lower-case pairs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tarnvik {

// Bytes below 128 are kept as they are (control bytes too); the others become the UTF-8 of
// their code page 437 character.
std::string cp437_to_utf8(const std::uint8_t* bytes, std::size_t count);

// The byte that holds this character in code page 437; nothing for characters it lacks.
// Characters below 128 are their own byte.
std::optional<std::uint8_t> cp437_byte(char32_t character);

// Case mapping of ASCII letters and of the letters whose both cases code page 437 holds
// (Ä and ä, É and é, ...); every other byte maps to itself.
std::uint8_t cp437_to_lower(std::uint8_t byte);
std::uint8_t cp437_to_upper(std::uint8_t byte);

}  // namespace tarnvik
