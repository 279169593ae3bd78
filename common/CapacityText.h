// A size in decimal units as people read capacities and file sizes: "512.1 GB", "36.0 MB",
// "1.5 kB", "999 bytes".
#pragma once

#include <cstdint>
#include <string>

namespace tarnvik {

// Bytes below 1 kB as a whole number ("1 byte", "999 bytes"), then kB, MB, GB and TB with one
// decimal (powers of 1000, as drive makers count).
std::string capacity_text(std::uint64_t size);

}  // namespace tarnvik
