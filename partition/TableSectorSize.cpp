#include "partition/TableSectorSize.h"

#include <algorithm>

#include "dal/LogicalSectorSource.h"

namespace tarnvik::partition {
namespace {

constexpr std::uint32_t kLargeSector = 4096;

// How well a table read with one sector size fits the image: whether every partition lies
// inside it, and how many partitions hold what the table says they hold (a file system, or the
// logical partitions an extended one leads to).
struct Fit {
    bool inside = true;
    std::size_t confirmed = 0;
};

Fit fit_of(PartitionLayout& layout, dal::IBlockSource& source, const FileSystemProbe& probe) {
    Fit fit;
    const std::uint32_t sector = table_sector_size(source);
    for (const auto& e : layout.partitions) {
        const auto range = partition_byte_range(e, sector);
        if (!range || range->offset + range->length > source.geometry().size_bytes) fit.inside = false;
        if (e.kind == PartitionKind::Logical) ++fit.confirmed;
    }
    detect_filesystems(layout, source, probe);
    fit.confirmed += static_cast<std::size_t>(std::count_if(layout.partitions.begin(), layout.partitions.end(),
                                                            [](const PartitionEntry& e) { return !e.filesystem.empty(); }));
    return fit;
}

}  // namespace

const char* sector_size_reason_name(SectorSizeReason reason) {
    switch (reason) {
    case SectorSizeReason::Device: return "Device";
    case SectorSizeReason::Given: return "Given";
    case SectorSizeReason::GptHeader: return "GptHeader";
    case SectorSizeReason::MbrLayout: return "MbrLayout";
    case SectorSizeReason::NoOtherSign: return "NoOtherSign";
    }
    return "NoOtherSign";
}

SectorSizeChoice find_image_sector_size(dal::IBlockSource& image, const FileSystemProbe& probe) {
    const SectorSizeChoice small{table_sector_size(image), SectorSizeReason::NoOtherSign};
    if (small.size >= kLargeSector) return small;
    PartitionLayout as_small = read_partition_table(image, probe);
    if (as_small.scheme == PartitionScheme::None) return small;  // no table, or a file system at byte 0
    dal::LogicalSectorSource large_view(image, kLargeSector);
    PartitionLayout as_large = read_partition_table(large_view, probe);
    if (as_small.scheme == PartitionScheme::Gpt) {
        // A header at LBA 1, or the backup at the last LBA, that passes its checks.
        const bool small_header = as_small.outcome != TableOutcome::NoValidGptHeader;
        const bool large_header =
            as_large.scheme == PartitionScheme::Gpt && as_large.outcome != TableOutcome::NoValidGptHeader;
        return !small_header && large_header ? SectorSizeChoice{kLargeSector, SectorSizeReason::GptHeader} : small;
    }
    if (as_large.scheme != PartitionScheme::Mbr) return small;
    const Fit large = fit_of(as_large, large_view, probe);
    const Fit fitted_small = fit_of(as_small, image, probe);
    if (large.inside && large.confirmed > fitted_small.confirmed)
        return {kLargeSector, SectorSizeReason::MbrLayout};
    return small;
}

}  // namespace tarnvik::partition
