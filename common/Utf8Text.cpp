/*
 * Checks UTF-8 one sequence at a time and builds the display form on top of that.
 * escaped_for_display asks utf8_sequence_length for the next character, and passes valid ones to
 * is_format_control, which relies on that check and compares raw bytes without decoding.
 */
#include "common/Utf8Text.h"

#include <cstdint>
#include <cstdio>

namespace tarnvik {

std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
    const auto b0 = static_cast<std::uint8_t>(text[at]);
    if (b0 < 0x80) return 1;
    std::size_t len;
    std::uint32_t cp;
    // C0 and C1 could begin only overlong forms, so the two-byte range starts at C2 and needs no
    // overlong test later.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    // The comparison subtracts rather than adds, which cannot wrap while at lies inside text.
    if (len > text.size() - at) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<std::uint8_t>(text[at + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // These need the decoded value: E0 80 80 decodes to 0, an overlong form, and ED A0 80 to the
    // surrogate U+D800.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

bool is_format_control(std::string_view text, std::size_t at, std::size_t length) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[at + k]); };
    switch (length) {
    case 1: return byte(0) < 0x20 || byte(0) == 0x7F;
    case 2: return byte(0) == 0xC2 && byte(1) < 0xA0;  // U+0080 to U+009F
    case 3:
        // U+202A to U+202E are E2 80 AA to E2 80 AE; U+2066 to U+2069 are E2 81 A6 to E2 81 A9.
        return byte(0) == 0xE2 && ((byte(1) == 0x80 && byte(2) >= 0xAA && byte(2) <= 0xAE) ||
                                   (byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9));
    default: return false;
    }
}

std::string escaped_for_display(std::string_view text, bool escape_backslash) {
    std::string out;
    out.reserve(text.size());
    const auto escape = [&out](unsigned char b) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", b);
        out += hex;
    };
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8_sequence_length(text, i);
        if (length == 0) {
            // One byte is consumed, not the length its lead byte promised, so E2 followed by "A"
            // gives "\xe2A" and the letter survives.
            escape(static_cast<unsigned char>(text[i++]));  // a stray byte alone
            continue;
        }
        if (is_format_control(text, i, length) || (escape_backslash && text[i] == '\\')) {
            // Every byte of the character is escaped: U+202E becomes "\xe2\x80\xae", and a
            // backslash "\x5c".
            for (std::size_t k = 0; k < length; ++k) escape(static_cast<unsigned char>(text[i + k]));
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

}  // namespace tarnvik
