/*
 * Works out where a volume's clusters and FAT lie from what the sweep found. cluster_geometries
 * takes each fitting boot sector both as a main copy and as a backup. find_table is for a geometry
 * whose heap is already set but whose FAT is not; it changes nothing unless a table start before
 * the heap can be read and its entries fit.
 */
#include "lost/ClusterGeometry.h"

#include <algorithm>
#include <tuple>

#include "common/ByteReader.h"
#include "deep/AlignedRead.h"

namespace tarnvik::lost {

std::vector<ClusterGeometry> cluster_geometries(const SweepFindings& findings, VolumeKind kind) {
    std::vector<ClusterGeometry> out;
    for (const auto& copy : findings.boot_sectors) {
        const auto f = decode_boot_sector_fields(copy.bytes);
        if (!f || f->kind != kind || f->kind == VolumeKind::Ntfs) continue;
        // A copy at 1051648 whose backup offset is 3072 gives the starts 1051648 and 1048576.
        // UINT64_MAX stands for no second start, when there is no backup or the subtraction would
        // go below zero.
        for (const std::uint64_t start :
             {copy.offset,
              f->backup_offset && copy.offset >= f->backup_offset ? copy.offset - f->backup_offset : UINT64_MAX}) {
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
            g.fat_bits = f->file_system == "FAT12"   ? 12
                         : f->file_system == "FAT16" ? 16
                         : kind == VolumeKind::Exfat ? 32
                                                     : 28;
            out.push_back(g);
        }
    }
    const auto key = [](const ClusterGeometry& g) { return std::tie(g.heap, g.cluster_size); };
    // The sort is stable so that unique, which keeps the first of equals, keeps the geometry from
    // the earliest boot sector in the findings.
    std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
    out.erase(std::unique(out.begin(), out.end(), [&](const auto& a, const auto& b) { return key(a) == key(b); }),
              out.end());
    return out;
}

void find_table(ClusterGeometry& g, const SweepFindings& findings, dal::IBlockSource& source) {
    const auto& starts = findings.fat_table_starts;
    // The table starts must be in ascending order; the one before this position is the nearest
    // below the heap.
    const auto after = std::lower_bound(starts.begin(), starts.end(), g.heap);
    if (after == starts.begin()) return;
    const std::uint64_t last = *(after - 1);
    // With starts at 20480 and 40960 and the heap at 61440, both gaps are 20480, so first moves
    // back to 20480.
    std::uint64_t first = last;
    // Two copies: the first lies as far before the second as the second before the heap.
    if (after - 1 != starts.begin() && last - *(after - 2) == g.heap - last) first = *(after - 2);
    scan::AlignedRead head;
    scan::read_aligned(source, first, 8, source.geometry().logical_sector_size, head);
    if (head.failed || head.bytes.size() < 8) return;
    const common::ByteReader r(head.bytes.data(), head.bytes.size());
    unsigned bits = 12;
    // The FAT32 test comes before the FAT16 one because an entry 0 of FFFFFFF8 also has FFFF at
    // byte 2. FAT12 is what remains when neither fits.
    if (g.file_system == "exFAT") bits = r.le32(0) == 0xFFFFFFF8u && r.le32(4) == 0xFFFFFFFFu ? 32 : 0;
    else if ((r.le32(0) & 0x0FFFFFFF) == 0x0FFFFFF8 && (r.le32(4) & 0x0FFFFFF8) == 0x0FFFFFF8) bits = 28;
    else if (r.le16(2) == 0xFFFF) bits = 16;
    if (bits == 0) return;
    g.fat_offset = first;
    // Measured from the last copy, so it is the length of one FAT even when there are two.
    g.fat_length = g.heap - last;
    g.fat_bits = bits;
    if (g.file_system == "FAT") g.file_system = bits == 28 ? "FAT32" : bits == 16 ? "FAT16" : "FAT12";
}

}  // namespace tarnvik::lost
