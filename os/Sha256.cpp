// The portable half of Sha256: digest formatting. The hasher itself is per platform.
#include "os/Sha256.h"

namespace tarnvik::os {

std::string to_hex(const Sha256Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (std::uint8_t b : digest) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    return text;
}

Sha256Digest sha256_of(const std::uint8_t* bytes, std::size_t n) {
    Sha256 hash;
    hash.update(bytes, n);
    return hash.finish();
}

}  // namespace tarnvik::os
