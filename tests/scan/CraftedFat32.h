// A hand-made FAT32 volume in memory, for the structures tools never write (loops, cross-links,
// damaged parameter blocks).
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "records/IBlockSource.h"
#include "scan/Fat32BootSectorLayout.h"
#include "scan/Fat32DirEntryLayout.h"

namespace tarnvik::testkit {

// A minimal FAT32 volume: 32 reserved sectors, one FAT, the root directory in cluster 2, and
// `clusters` data clusters. Every field the parser reads can be changed afterwards.
class CraftedFat32 {
public:
    explicit CraftedFat32(std::uint32_t clusters = 64, std::uint32_t bytes_per_sector = 512,
                          std::uint32_t sectors_per_cluster = 1)
        : bps_(bytes_per_sector), spc_(sectors_per_cluster), clusters_(clusters) {
        const std::uint32_t fat_bytes = (clusters + 2) * 4;
        fat_sectors_ = (fat_bytes + bps_ - 1) / bps_;
        bytes_.assign(data_start() + std::uint64_t{clusters} * cluster_size(), 0);
        namespace boot = scan::fat32_boot;
        std::uint8_t* b = bytes_.data();
        b[boot::jump] = 0xEB, b[boot::jump + 1] = 0x58, b[boot::jump + 2] = 0x90;
        std::memcpy(b + boot::oem_name, "MSWIN4.1", 8);
        put16(boot::bytes_per_sector, static_cast<std::uint16_t>(bps_));
        b[boot::sectors_per_cluster] = static_cast<std::uint8_t>(spc_);
        put16(boot::reserved_sectors, 32);
        b[boot::fat_count] = 1;
        put32(boot::total_sectors, static_cast<std::uint32_t>(bytes_.size() / bps_));
        put32(boot::fat_sectors, fat_sectors_);
        put32(boot::root_cluster, 2);
        std::memcpy(b + boot::file_system_type, "FAT32   ", 8);
        b[boot::signature] = boot::signature_first, b[boot::signature + 1] = boot::signature_second;
        set_fat(0, 0x0FFFFFF8);
        set_fat(1, 0x0FFFFFFF);
        set_fat(2, 0x0FFFFFFF);
    }

    std::uint64_t cluster_size() const { return std::uint64_t{bps_} * spc_; }
    std::uint64_t fat_offset() const { return 32ULL * bps_; }
    std::uint64_t data_start() const { return fat_offset() + std::uint64_t{fat_sectors_} * bps_; }
    std::uint64_t cluster_offset(std::uint32_t c) const { return data_start() + std::uint64_t{c - 2} * cluster_size(); }
    std::uint32_t fat_sectors() const { return fat_sectors_; }

    void put16(std::uint64_t at, std::uint16_t v) { bytes_[at] = v & 0xFF, bytes_[at + 1] = v >> 8; }
    void put32(std::uint64_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void set_fat(std::uint32_t n, std::uint32_t value) { put32(fat_offset() + 4ULL * n, value); }
    // Links the clusters into one chain ending with an end-of-chain mark.
    void set_chain(const std::vector<std::uint32_t>& chain) {
        for (std::size_t i = 0; i < chain.size(); ++i)
            set_fat(chain[i], i + 1 < chain.size() ? chain[i + 1] : 0x0FFFFFFF);
    }
    // Writes one 32-byte directory slot; name11 is the raw 11-byte short name.
    void put_slot(std::uint32_t cluster, std::uint32_t slot, const std::string& name11, std::uint8_t attr,
                  std::uint32_t first_cluster, std::uint32_t size) {
        namespace dir = scan::fat32_dir;
        const std::uint64_t at = cluster_offset(cluster) + std::uint64_t{dir::size} * slot;
        std::string name = name11;
        name.resize(dir::name_length, ' ');
        std::memcpy(&bytes_[at + dir::name], name.data(), dir::name_length);
        bytes_[at + dir::attributes] = attr;
        put16(at + dir::first_cluster_high, static_cast<std::uint16_t>(first_cluster >> 16));
        put16(at + dir::first_cluster_low, static_cast<std::uint16_t>(first_cluster & 0xFFFF));
        put32(at + dir::file_size, size);
    }
    // One VFAT long-name slot; units are the 13 UTF-16 units it holds.
    void put_long_name_slot(std::uint32_t cluster, std::uint32_t slot, std::uint8_t ordinal, std::uint8_t checksum,
                            const std::u16string& units) {
        namespace lfn = scan::fat32_lfn;
        const std::uint64_t at = cluster_offset(cluster) + std::uint64_t{scan::fat32_dir::size} * slot;
        std::fill(bytes_.begin() + at, bytes_.begin() + at + scan::fat32_dir::size, 0);
        bytes_[at + lfn::ordinal] = ordinal;
        bytes_[at + lfn::attributes] = scan::fat32_dir::attr_long_name;
        bytes_[at + lfn::checksum] = checksum;
        const std::size_t offsets[] = {lfn::name1, lfn::name2, lfn::name3};
        const std::size_t counts[] = {lfn::name1_units, lfn::name2_units, lfn::name3_units};
        std::size_t u = 0;
        for (int piece = 0; piece < 3; ++piece)
            for (std::size_t i = 0; i < counts[piece]; ++i, ++u)
                put16(at + offsets[piece] + 2 * i, u < units.size() ? units[u] : 0xFFFF);
    }
    // Writes the long-name slots of name from `slot` on, the last piece first, as Windows does:
    // ordinals counting down to 1, the checksum of short11, one unit 0 after the name and 0xFFFF
    // after that. Slots past the cluster's end go on into the next cluster. Returns the slot for
    // the short entry.
    std::uint32_t put_long_name(std::uint32_t cluster, std::uint32_t slot, const std::u16string& name,
                                const std::string& short11) {
        namespace lfn = scan::fat32_lfn;
        const std::size_t pieces = (name.size() + lfn::units_per_entry - 1) / lfn::units_per_entry;
        for (std::size_t k = pieces; k >= 1; --k, ++slot) {
            std::u16string units = name.substr((k - 1) * lfn::units_per_entry, lfn::units_per_entry);
            if (units.size() < lfn::units_per_entry) units.push_back(0);
            const auto ordinal = static_cast<std::uint8_t>(k | (k == pieces ? lfn::last_entry : 0));
            put_long_name_slot(cluster, slot, ordinal, checksum(short11), units);
        }
        return slot;
    }
    // The VFAT checksum of an 11-byte short name.
    static std::uint8_t checksum(const std::string& short11) {
        std::uint8_t sum = 0;
        for (std::size_t i = 0; i < scan::fat32_dir::name_length; ++i)
            sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + static_cast<std::uint8_t>(short11[i]));
        return sum;
    }
    // Marks the slot deleted, as deletion does to short and long-name slots alike.
    void mark_deleted(std::uint32_t cluster, std::uint32_t slot) {
        bytes_[cluster_offset(cluster) + std::uint64_t{scan::fat32_dir::size} * slot] = scan::fat32_dir::deleted;
    }
    // Fills the cluster's slots from `from` on with long-name slots, which the walk skips, so
    // that the directory goes on into the next cluster of its chain.
    void fill_with_skipped_slots(std::uint32_t cluster, std::uint32_t from) {
        namespace dir = scan::fat32_dir;
        for (std::uint64_t slot = from; slot < cluster_size() / dir::size; ++slot)
            put_slot(cluster, static_cast<std::uint32_t>(slot), "\x41x", dir::attr_long_name, 0, 0);
    }
    std::vector<std::uint8_t>& bytes() { return bytes_; }

private:
    std::uint32_t bps_, spc_, clusters_, fat_sectors_ = 0;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace tarnvik::testkit
