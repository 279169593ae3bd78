/*
 * Helpers on scan results: they name grades, turn an entry's extents into the ranges to read, sum
 * damage counters and move entry times to UTC.
 */
#include "scan/ScanEntry.h"

#include <algorithm>

namespace tarnvik::scan {

const char* recoverability_name(Recoverability r) {
    switch (r) {
    case Recoverability::NotDeleted: return "NotDeleted";
    case Recoverability::ClustersFree: return "ClustersFree";
    case Recoverability::ClustersReused: return "ClustersReused";
    case Recoverability::Damaged: return "Damaged";
    case Recoverability::CrossLinked: return "CrossLinked";
    default: return "Unknown";
    }
}

std::vector<Extent> data_extents(const ScanEntry& entry) {
    // Past this line valid is below size, so the length of the sparse tail cannot wrap.
    if (!entry.valid_size || *entry.valid_size >= entry.size) return entry.extents;
    const std::uint64_t valid = *entry.valid_size;
    std::vector<Extent> out;
    std::uint64_t at = 0;
    for (const Extent& e : entry.extents) {
        if (at >= valid) break;
        Extent kept = e;
        // Cuts the extent that crosses valid: extents of 4096 and 8192 with valid 5000 and size
        // 10000 become 4096, 904 and 5000 sparse.
        kept.length = std::min(e.length, valid - at);
        out.push_back(kept);
        at += kept.length;
    }
    if (at < valid) return entry.extents;
    out.push_back(Extent{0, entry.size - valid, true});
    return out;
}

// Sums field by field, so a new counter needs its line here; the defaulted == covers it unaided.
MetadataDamage& MetadataDamage::operator+=(const MetadataDamage& other) {
    directory_bytes_unread += other.directory_bytes_unread;
    directories_cut += other.directories_cut;
    directories_too_deep += other.directories_too_deep;
    fat_bytes_unread += other.fat_bytes_unread;
    fat_bytes_from_copy += other.fat_bytes_from_copy;
    fat_sectors_differing += other.fat_sectors_differing;
    return *this;
}

void apply_local_time_zone(ScanResults& results, const LocalTimeZone& zone) {
    for (auto& e : results.entries) e.times.to_utc(zone);
}

}  // namespace tarnvik::scan
