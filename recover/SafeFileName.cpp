#include "recover/SafeFileName.h"

#include <cstdint>

#include "target/TargetPathValidation.h"

namespace tarnvik::recover {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one (overlong forms,
// surrogates and values above U+10FFFF included).
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<std::uint8_t>(s[i]);
    if (b0 < 0x80) return 1;
    std::size_t len;
    std::uint32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; cp = b0 & 0x1F; }
    else if (b0 >= 0xE0 && b0 <= 0xEF) { len = 3; cp = b0 & 0x0F; }
    else if (b0 >= 0xF0 && b0 <= 0xF4) { len = 4; cp = b0 & 0x07; }
    else return 0;
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<std::uint8_t>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

bool forbidden_ascii(char c) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x20 || b == 0x7F) return true;
    switch (c) {
    case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*': return true;
    default: return false;
    }
}

// Cuts s to at most max bytes without splitting a UTF-8 sequence (s is valid UTF-8 here).
std::string cut_utf8(const std::string& s, std::size_t max) {
    if (s.size() <= max) return s;
    std::size_t end = max;
    while (end > 0 && (static_cast<std::uint8_t>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

}  // namespace

std::string safe_file_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t len = utf8_sequence(name, i);
        if (len == 0) {
            out += '_';
            ++i;
        } else if (len == 1) {
            out += forbidden_ascii(name[i]) ? '_' : name[i];
            ++i;
        } else {
            out.append(name.substr(i, len));
            i += len;
        }
    }

    if (out.size() > kMaxSafeNameBytes) {
        const std::size_t dot = out.rfind('.');
        const bool keep_ext = dot != std::string::npos && dot > 0 && out.size() - dot <= 16;
        const std::string ext = keep_ext ? out.substr(dot) : std::string();
        out = cut_utf8(keep_ext ? out.substr(0, dot) : out, kMaxSafeNameBytes - ext.size()) + ext;
    }

    for (std::size_t i = out.size(); i > 0 && (out[i - 1] == '.' || out[i - 1] == ' '); --i) out[i - 1] = '_';
    if (out.empty()) out.push_back('_');
    if (target::is_reserved_device_name(out)) out = std::string("_").append(out);
    return out;
}

}  // namespace tarnvik::recover
