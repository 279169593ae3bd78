#include "common/Utf16Name.h"

namespace tarnvik {

std::string utf16_to_narrow_name(const std::uint8_t* bytes, std::size_t byte_count) {
    std::string name;
    if (!bytes) return name;
    for (std::size_t i = 0; i + 2 <= byte_count; i += 2) {
        const unsigned unit = static_cast<unsigned>(bytes[i]) | (static_cast<unsigned>(bytes[i + 1]) << 8);
        if (unit == 0) break;
        name += unit < 128 ? static_cast<char>(unit) : '?';
    }
    return name;
}

}  // namespace tarnvik
