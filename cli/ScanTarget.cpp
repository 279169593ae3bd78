#include "cli/ScanTarget.h"

#include <iostream>

#include "dal/RawDeviceBlockSource.h"
#include "os/IRawDevice.h"

namespace tarnvik::cli {

std::optional<ScanTarget> open_scan_target(const std::string& source_path, std::optional<int> partition_index) {
    auto device = os::open_raw_device(source_path);
    if (!device) {
        std::cerr << "tarnvik: cannot open source: " << source_path << "\n";
        return std::nullopt;
    }
    ScanTarget target;
    target.drive = std::make_unique<dal::RawDeviceBlockSource>(std::move(device));
    if (partition_index) {
        std::cerr << "tarnvik: partitions are not supported yet\n";
        return std::nullopt;
    }
    return target;
}

void rebase_extents(scan::ScanResults& results, std::uint64_t base_offset) {
    if (base_offset == 0) return;
    for (auto& entry : results.entries)
        for (auto& extent : entry.extents)
            if (!extent.sparse) extent.offset += base_offset;
}

}  // namespace tarnvik::cli
