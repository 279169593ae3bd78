// Decoding of the ATA SMART READ DATA page: 30 attribute slots of 12 bytes from byte 2.
#include "os/AtaSmartDecoder.h"

namespace tarnvik::os {
namespace {

constexpr std::size_t kPageSize = 512;
constexpr std::size_t kFirstSlot = 2;
constexpr std::size_t kSlotSize = 12;
constexpr std::size_t kSlotCount = 30;  // 2 + 30 * 12 = 362, well inside the page

constexpr std::uint8_t kReallocatedSectors = 5;
constexpr std::uint8_t kCurrentPendingSectors = 197;
constexpr std::uint8_t kOfflineUncorrectable = 198;

}  // namespace

dal::DeviceHealth decode_ata_smart_data(std::span<const std::uint8_t> page) {
    dal::DeviceHealth health;
    if (page.size() < kPageSize) return health;
    health.available = true;
    for (std::size_t slot = 0; slot < kSlotCount; ++slot) {
        const std::uint8_t* s = page.data() + kFirstSlot + slot * kSlotSize;
        if (s[0] == 0) continue;
        dal::SmartAttribute a;
        a.id = s[0];
        a.flags = {s[1], s[2]};
        a.current = s[3];
        a.worst = s[4];
        for (int b = 5; b >= 0; --b) a.raw = (a.raw << 8) | s[5 + b];
        health.attributes.push_back(a);
        // Vendors pack extra counters into the upper raw bytes; only the low 16 bits are the
        // sector count these flags are about.
        const bool counted = (a.raw & 0xFFFFu) != 0;
        if (a.id == kReallocatedSectors && counted) health.reallocated_flag = true;
        if (a.id == kCurrentPendingSectors && counted) health.pending_flag = true;
        if (a.id == kOfflineUncorrectable && counted) health.uncorrectable_flag = true;
    }
    return health;
}

}  // namespace tarnvik::os
