#include "cli/TerminalText.h"

#include <cstdio>

#include "common/Utf8Text.h"

namespace tarnvik::cli {
namespace {

bool kept_ascii(unsigned char b) { return b >= 0x20 && b != 0x7F && b != '\\'; }

// Two bytes C2 80 to C2 9F: U+0080 to U+009F.
bool c1_control(std::string_view text, std::size_t at, std::size_t length) {
    return length == 2 && static_cast<unsigned char>(text[at]) == 0xC2 &&
           static_cast<unsigned char>(text[at + 1]) < 0xA0;
}

void escape(std::string& out, unsigned char b) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", b);
    out += hex;
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8_sequence_length(text, i);
        if (length == 1 && kept_ascii(static_cast<unsigned char>(text[i]))) {
            out += text[i];
        } else if (length > 1 && !c1_control(text, i, length)) {
            out.append(text.substr(i, length));
        } else {
            // A stray byte alone; a control character with all its bytes.
            for (std::size_t k = 0; k < (length ? length : 1); ++k)
                escape(out, static_cast<unsigned char>(text[i + k]));
        }
        i += length ? length : 1;
    }
    return out;
}

std::string duration_text(std::uint64_t seconds) {
    char text[48];
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
    return text;
}

}  // namespace tarnvik::cli
