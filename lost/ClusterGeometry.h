// Where the clusters of a FAT or exFAT volume lie: the start of cluster 2 and the cluster size,
// with the volume's FAT; from the boot sectors the sweep found, as the volume's own and as its
// backup, whatever their age (a volume formatted over another of the same size mostly keeps its
// geometry).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lost/BootSectorFields.h"
#include "lost/SweepFindings.h"
#include "records/IBlockSource.h"

namespace tarnvik::lost {

struct ClusterGeometry {
    std::string file_system;  // "FAT12", "FAT16", "FAT32", "exFAT"
    std::uint64_t start = 0;  // of the volume
    std::uint64_t heap = 0;   // byte offset of cluster 2 on the source
    std::uint64_t cluster_size = 0;
    std::uint64_t clusters = 0;  // 0 when not known
    std::uint32_t root_cluster = 0;
    std::uint64_t fat_offset = 0, fat_length = 0;  // on the source; 0 when not known
    unsigned fat_bits = 0;                         // 12, 16, 28 (FAT32) or 32 (exFAT)

    std::uint64_t end() const { return clusters ? heap + clusters * cluster_size : UINT64_MAX; }
    bool holds(std::uint64_t offset) const { return offset >= heap && offset < end(); }
    std::uint64_t cluster_of(std::uint64_t offset) const { return (offset - heap) / cluster_size + 2; }
    std::uint64_t offset_of(std::uint64_t cluster) const { return heap + (cluster - 2) * cluster_size; }
};

// Of every boot sector of that kind found, one geometry per place of cluster 2 and cluster size.
std::vector<ClusterGeometry> cluster_geometries(const SweepFindings& findings, VolumeKind kind);

// For a geometry no boot sector gave: the FAT that the sweep found right before its clusters
// (two copies back to back and then the heap, or one), its entry width read from its first
// entries. Leaves the geometry without a FAT when none fits.
void find_table(ClusterGeometry& g, const SweepFindings& findings, dal::IBlockSource& source);

}  // namespace tarnvik::lost
