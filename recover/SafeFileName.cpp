#include "recover/SafeFileName.h"

#include <cstdint>

#include "common/Utf8Text.h"
#include "output/FileTarget.h"
#include "output/TargetPathValidation.h"

namespace tarnvik::recover {
namespace {

bool forbidden_ascii(char c) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x20 || b == 0x7F) return true;
    switch (c) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '/':
    case '\\':
    case '|':
    case '?':
    case '*': return true;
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

// Shortens s to at most max bytes, keeping an extension of up to 16 bytes.
std::string fit(const std::string& s, std::size_t max) {
    if (s.size() <= max) return s;
    const std::size_t dot = s.rfind('.');
    const bool keep_ext = dot != std::string::npos && dot > 0 && s.size() - dot <= 16;
    const std::string ext = keep_ext ? s.substr(dot) : std::string();
    return cut_utf8(keep_ext ? s.substr(0, dot) : s, max - ext.size()) + ext;
}

// Trailing dots and spaces become "_" (Windows drops them, so "." and ".." cannot survive);
// nothing becomes "_".
void close_name(std::string& s) {
    for (std::size_t i = s.size(); i > 0 && (s[i - 1] == '.' || s[i - 1] == ' '); --i) s[i - 1] = '_';
    if (s.empty()) s.push_back('_');
}

}  // namespace

std::string safe_file_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t len = utf8_sequence_length(name, i);
        if (len == 0 || (len > 1 && is_format_control(name, i, len))) {
            out += '_';
            i += len == 0 ? 1 : len;
        } else if (len == 1) {
            out += forbidden_ascii(name[i]) ? '_' : name[i];
            ++i;
        } else {
            out.append(name.substr(i, len));
            i += len;
        }
    }
    out = fit(out, kMaxSafeNameBytes);
    close_name(out);
    if (target::is_reserved_device_name(out)) {
        out = fit(std::string("_").append(out), kMaxSafeNameBytes);
        close_name(out);
    }
    return out;
}

std::string numbered_safe_name(const std::string& safe, unsigned n) {
    if (n == 0) return safe;
    const std::size_t suffix = 1 + std::to_string(n).size();
    std::string out = target::numbered_name(fit(safe, kMaxSafeNameBytes - suffix), n);
    close_name(out);
    return out;
}

}  // namespace tarnvik::recover
