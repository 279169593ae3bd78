// Capacity and sector sizes of a block source; fixed for the life of the source.
#pragma once

#include <cstdint>

namespace tarnvik::dal {

struct DeviceGeometry {
    std::uint64_t size_bytes = 0;
    std::uint64_t sector_count = 0;  // size_bytes / logical_sector_size; 0 when unknown
    std::uint32_t logical_sector_size = 512;
    std::uint32_t physical_sector_size = 512;
    bool is_512e = false;  // logical 512 and physical 4096

    // Fills sector_count and is_512e from the other fields.
    static DeviceGeometry make(std::uint64_t size_bytes, std::uint32_t logical, std::uint32_t physical) {
        DeviceGeometry g;
        g.size_bytes = size_bytes;
        g.logical_sector_size = logical;
        g.physical_sector_size = physical;
        g.sector_count = logical ? size_bytes / logical : 0;
        g.is_512e = logical == 512 && physical == 4096;
        return g;
    }
};

}  // namespace tarnvik::dal
