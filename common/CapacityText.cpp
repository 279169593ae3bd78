#include "common/CapacityText.h"

#include <cstdio>

namespace tarnvik {

std::string capacity_text(std::uint64_t size) {
    char text[32];
    if (size >= 1000000000000ULL) std::snprintf(text, sizeof text, "%.1f TB", static_cast<double>(size) / 1e12);
    else if (size >= 1000000000ULL) std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(size) / 1e9);
    else if (size < 1000000ULL) std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(size));
    else std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(size) / 1e6);
    return text;
}

}  // namespace tarnvik
