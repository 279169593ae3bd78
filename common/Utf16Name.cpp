/*
 * Decodes UTF-16 code units into code points and writes each as UTF-8. utf16_to_narrow_name first
 * assembles units from raw bytes and cuts them at the terminator, then hands them to
 * utf16_to_utf8, which pairs surrogates.
 */
#include "common/Utf16Name.h"

#include <vector>

namespace tarnvik {
namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

bool is_high_surrogate(std::uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(std::uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Writes one to four bytes by the size of cp: U+20AC becomes E2 82 AC. It does not test for
// surrogates, so the caller must replace them first.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string utf16_to_utf8(const std::uint16_t* units, std::size_t count) {
    std::string out;
    if (!units) return out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t u = units[i];
        if (is_high_surrogate(u) && i + 1 < count && is_low_surrogate(units[i + 1])) {
            // Each half carries 10 bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // U+1F600. The extra step of i skips the low half, which would otherwise come out as
            // U+FFFD.
            append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
            ++i;
        } else {
            append_utf8(out, is_high_surrogate(u) || is_low_surrogate(u) ? kReplacement : u);
        }
    }
    return out;
}

std::string utf16_to_narrow_name(const std::uint8_t* bytes, std::size_t byte_count) {
    if (!bytes) return {};
    std::vector<std::uint16_t> units;
    units.reserve(byte_count / 2);
    // The condition leaves out a last odd byte, so bytes[i + 1] stays inside the buffer.
    for (std::size_t i = 0; i + 2 <= byte_count; i += 2) {
        const auto unit = static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (unit == 0) break;
        units.push_back(unit);
    }
    return utf16_to_utf8(units.data(), units.size());
}

}  // namespace tarnvik
