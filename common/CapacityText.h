// A size in decimal units as people read capacities: "512.1 GB", "36.0 MB", "999999 bytes".
#pragma once

#include <cstdint>
#include <string>

namespace tarnvik {

// Bytes below 1 MB as a whole number, then MB, GB and TB with one decimal (powers of 1000,
// as drive makers count).
std::string capacity_text(std::uint64_t size);

}  // namespace tarnvik
