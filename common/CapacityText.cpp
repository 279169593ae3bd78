/*
 * Picks the largest decimal unit that the size reaches, testing from TB downwards, and prints it
 * with one decimal.
 */
#include "common/CapacityText.h"

#include <cstdio>

namespace tarnvik {

std::string capacity_text(std::uint64_t size) {
    char text[32];
    // The order matters, as each test relies on the larger ones having failed: 1536 falls through
    // to kB and gives "1.5 kB".
    if (size >= 1000000000000ULL) std::snprintf(text, sizeof text, "%.1f TB", static_cast<double>(size) / 1e12);
    else if (size >= 1000000000ULL) std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(size) / 1e9);
    else if (size >= 1000000ULL) std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(size) / 1e6);
    else if (size >= 1000ULL) std::snprintf(text, sizeof text, "%.1f kB", static_cast<double>(size) / 1e3);
    else if (size == 1) return "1 byte";
    else std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(size));
    return text;
}

}  // namespace tarnvik
