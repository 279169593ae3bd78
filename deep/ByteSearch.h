// The first occurrence of a byte pattern in memory, as std::search finds it, at the speed of
// memchr: the pattern's first byte is looked for, then the rest compared. Footers and the
// markers the walks look for are rare in the data they are searched in, so most of the bytes
// are passed over by memchr alone.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

namespace tarnvik::scan {

// Offset of the first occurrence of pattern lying wholly inside bytes, or bytes.size() when
// there is none (also for an empty pattern, which std::search would find at 0: no caller asks).
inline std::size_t first_occurrence(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> pattern) {
    const std::size_t f = pattern.size();
    if (f == 0 || bytes.size() < f) return bytes.size();
    const std::uint8_t* const begin = bytes.data();
    const std::uint8_t* const last = begin + (bytes.size() - f);  // the last start a match can have
    const std::uint8_t* p = begin;
    while (p <= last) {
        const void* hit = std::memchr(p, pattern[0], static_cast<std::size_t>(last - p) + 1);
        if (!hit) break;
        p = static_cast<const std::uint8_t*>(hit);
        if (std::memcmp(p + 1, pattern.data() + 1, f - 1) == 0) return static_cast<std::size_t>(p - begin);
        ++p;
    }
    return bytes.size();
}

}  // namespace tarnvik::scan
