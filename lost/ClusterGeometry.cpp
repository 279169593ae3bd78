#include "lost/ClusterGeometry.h"

#include <algorithm>
#include <tuple>

namespace tarnvik::lost {

std::vector<ClusterGeometry> cluster_geometries(const SweepFindings& findings, VolumeKind kind) {
    std::vector<ClusterGeometry> out;
    for (const auto& copy : findings.boot_sectors) {
        const auto f = decode_boot_sector_fields(copy.bytes);
        if (!f || f->kind != kind || f->kind == VolumeKind::Ntfs) continue;
        for (const std::uint64_t start :
             {copy.offset, f->backup_offset && copy.offset >= f->backup_offset ? copy.offset - f->backup_offset : UINT64_MAX}) {
            if (start == UINT64_MAX) continue;
            ClusterGeometry g;
            g.file_system = f->file_system;
            g.start = start;
            g.heap = start + f->data_offset;
            g.cluster_size = f->cluster_size;
            g.clusters = f->cluster_count;
            g.root_cluster = f->root_cluster;
            g.fat_offset = start + f->table_offset;
            g.fat_length = f->table_length;
            g.fat_bits = f->file_system == "FAT12" ? 12 : f->file_system == "FAT16" ? 16 : kind == VolumeKind::Exfat ? 32 : 28;
            out.push_back(g);
        }
    }
    const auto key = [](const ClusterGeometry& g) { return std::tie(g.heap, g.cluster_size); };
    std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
    out.erase(std::unique(out.begin(), out.end(), [&](const auto& a, const auto& b) { return key(a) == key(b); }),
              out.end());
    return out;
}

}  // namespace tarnvik::lost
