// A hand-made FAT12, FAT16 or FAT32 volume in memory, for the structures tools never write
// (loops, cross-links, damaged parameter blocks, FAT copies that differ).
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "records/IBlockSource.h"
#include "scan/FatBootSector.h"
#include "scan/FatBootSectorLayout.h"
#include "scan/FatDirEntryLayout.h"

namespace tarnvik::testkit {

// A minimal FAT volume: 32 reserved sectors, fat_count FATs, then for FAT12/16 a fixed root of
// 512 slots and for FAT32 the root directory in cluster 2, and `clusters` data clusters. The
// type is the caller's: FAT12 wants at most 4084 clusters and FAT16 4085 to 65524, as the
// cluster count decides the type (FAT32's is not checked). Every field the parser reads can be
// changed afterwards.
class CraftedFat {
public:
    using FatType = scan::FatType;

    explicit CraftedFat(std::uint32_t clusters = 64, std::uint32_t bytes_per_sector = 512,
                        std::uint32_t sectors_per_cluster = 1, FatType type = FatType::Fat32,
                        std::uint32_t fat_count = 1)
        : type_(type), bps_(bytes_per_sector), spc_(sectors_per_cluster), fat_count_(fat_count) {
        const std::uint64_t entries = std::uint64_t{clusters} + 2;
        const std::uint64_t fat_bytes = type == FatType::Fat12   ? (entries * 3 + 1) / 2
                                        : type == FatType::Fat16 ? entries * 2
                                                                 : entries * 4;
        fat_sectors_ = static_cast<std::uint32_t>((fat_bytes + bps_ - 1) / bps_);
        root_entries_ = type == FatType::Fat32 ? 0 : 512;
        bytes_.assign(data_start() + std::uint64_t{clusters} * cluster_size(), 0);
        namespace boot = scan::fat_boot;
        std::uint8_t* b = bytes_.data();
        b[boot::jump] = 0xEB, b[boot::jump + 1] = 0x58, b[boot::jump + 2] = 0x90;
        std::memcpy(b + boot::oem_name, "MSWIN4.1", 8);
        put16(boot::bytes_per_sector, static_cast<std::uint16_t>(bps_));
        b[boot::sectors_per_cluster] = static_cast<std::uint8_t>(spc_);
        put16(boot::reserved_sectors, 32);
        b[boot::fat_count] = static_cast<std::uint8_t>(fat_count_);
        b[boot::media] = boot::media_fixed;
        const auto total = static_cast<std::uint32_t>(bytes_.size() / bps_);
        if (type == FatType::Fat32) {
            put32(boot::total_sectors, total);
            put32(boot::fat_sectors, fat_sectors_);
            put32(boot::root_cluster, 2);
            std::memcpy(b + boot::file_system_type, "FAT32   ", 8);
        } else {
            put16(boot::root_entries, static_cast<std::uint16_t>(root_entries_));
            if (total < 0x10000) put16(boot::total_sectors_16, static_cast<std::uint16_t>(total));
            else put32(boot::total_sectors, total);
            put16(boot::fat_sectors_16, static_cast<std::uint16_t>(fat_sectors_));
            b[boot::extended_signature] = 0x29;
            std::memcpy(b + boot::fat16_type_text, type == FatType::Fat12 ? "FAT12   " : "FAT16   ", 8);
        }
        b[boot::signature] = boot::signature_first, b[boot::signature + 1] = boot::signature_second;
        set_fat(0, 0x0FFFFFF8 & end_mark());
        set_fat(1, end_mark());
        if (type == FatType::Fat32) set_fat(2, end_mark());
    }

    FatType type() const { return type_; }
    // The root directory's "cluster" for put_slot and its kin: FAT32's cluster 2, or 0 for the
    // fixed root area of FAT12/16.
    std::uint32_t root() const { return type_ == FatType::Fat32 ? 2 : 0; }
    std::uint32_t end_mark() const {
        return type_ == FatType::Fat12 ? 0xFFF : type_ == FatType::Fat16 ? 0xFFFF : 0x0FFFFFFF;
    }
    std::uint64_t cluster_size() const { return std::uint64_t{bps_} * spc_; }
    std::uint64_t fat_offset() const { return 32ULL * bps_; }
    std::uint64_t fat_length() const { return std::uint64_t{fat_sectors_} * bps_; }
    std::uint64_t root_offset() const { return fat_offset() + fat_length() * fat_count_; }
    std::uint64_t root_length() const { return std::uint64_t{root_entries_} * 32; }
    std::uint64_t data_start() const { return root_offset() + root_length(); }
    std::uint64_t cluster_offset(std::uint32_t c) const { return data_start() + std::uint64_t{c - 2} * cluster_size(); }
    // Where directory data of the cluster starts; cluster 0 is FAT12/16's root area.
    std::uint64_t directory_offset(std::uint32_t c) const { return c == 0 ? root_offset() : cluster_offset(c); }
    // Bytes of one directory "cluster": the whole root area for cluster 0 on FAT12/16.
    std::uint64_t directory_length(std::uint32_t c) const { return c == 0 ? root_length() : cluster_size(); }
    std::uint32_t fat_sectors() const { return fat_sectors_; }

    void put16(std::uint64_t at, std::uint16_t v) { bytes_[at] = v & 0xFF, bytes_[at + 1] = v >> 8; }
    void put32(std::uint64_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    // Entry n of FAT copy `copy`, packed as the type packs it (two 12-bit entries in three bytes).
    void set_fat(std::uint32_t n, std::uint32_t value, std::uint32_t copy = 0) {
        const std::uint64_t base = fat_offset() + fat_length() * copy;
        switch (type_) {
        case FatType::Fat12: {
            const std::uint64_t at = base + n + n / 2;
            const std::uint16_t old = static_cast<std::uint16_t>(bytes_[at] | (bytes_[at + 1] << 8));
            const std::uint16_t v = static_cast<std::uint16_t>(value & 0xFFF);
            put16(at, static_cast<std::uint16_t>((n & 1) ? (old & 0x000F) | (v << 4) : (old & 0xF000) | v));
            break;
        }
        case FatType::Fat16: put16(base + 2ULL * n, static_cast<std::uint16_t>(value)); break;
        case FatType::Fat32: put32(base + 4ULL * n, value); break;
        }
    }
    // Copies FAT copy 0 over every other copy, as a mirroring volume keeps them.
    void mirror_fats() {
        for (std::uint32_t k = 1; k < fat_count_; ++k)
            std::copy(bytes_.begin() + fat_offset(), bytes_.begin() + fat_offset() + fat_length(),
                      bytes_.begin() + fat_offset() + fat_length() * k);
    }
    // Links the clusters into one chain ending with an end-of-chain mark.
    void set_chain(const std::vector<std::uint32_t>& chain) {
        for (std::size_t i = 0; i < chain.size(); ++i)
            set_fat(chain[i], i + 1 < chain.size() ? chain[i + 1] : end_mark());
    }
    // Writes one 32-byte directory slot; name11 is the raw 11-byte short name. FAT12/16 keep
    // the high half of the first cluster out of it.
    void put_slot(std::uint32_t cluster, std::uint32_t slot, const std::string& name11, std::uint8_t attr,
                  std::uint32_t first_cluster, std::uint32_t size) {
        namespace dir = scan::fat_dir;
        const std::uint64_t at = directory_offset(cluster) + std::uint64_t{dir::size} * slot;
        std::string name = name11;
        name.resize(dir::name_length, ' ');
        std::memcpy(&bytes_[at + dir::name], name.data(), dir::name_length);
        bytes_[at + dir::attributes] = attr;
        if (type_ == FatType::Fat32)
            put16(at + dir::first_cluster_high, static_cast<std::uint16_t>(first_cluster >> 16));
        put16(at + dir::first_cluster_low, static_cast<std::uint16_t>(first_cluster & 0xFFFF));
        put32(at + dir::file_size, size);
    }
    // One VFAT long-name slot; units are the 13 UTF-16 units it holds.
    void put_long_name_slot(std::uint32_t cluster, std::uint32_t slot, std::uint8_t ordinal, std::uint8_t checksum,
                            const std::u16string& units) {
        namespace lfn = scan::fat_lfn;
        const std::uint64_t at = directory_offset(cluster) + std::uint64_t{scan::fat_dir::size} * slot;
        std::fill(bytes_.begin() + at, bytes_.begin() + at + scan::fat_dir::size, 0);
        bytes_[at + lfn::ordinal] = ordinal;
        bytes_[at + lfn::attributes] = scan::fat_dir::attr_long_name;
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
        namespace lfn = scan::fat_lfn;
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
        for (std::size_t i = 0; i < scan::fat_dir::name_length; ++i)
            sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + static_cast<std::uint8_t>(short11[i]));
        return sum;
    }
    // Marks the slot deleted, as deletion does to short and long-name slots alike.
    void mark_deleted(std::uint32_t cluster, std::uint32_t slot) {
        bytes_[directory_offset(cluster) + std::uint64_t{scan::fat_dir::size} * slot] = scan::fat_dir::deleted;
    }
    // Fills the cluster's slots from `from` on with long-name slots, which the walk skips, so
    // that the directory goes on into the next cluster of its chain.
    void fill_with_skipped_slots(std::uint32_t cluster, std::uint32_t from) {
        namespace dir = scan::fat_dir;
        for (std::uint64_t slot = from; slot < directory_length(cluster) / dir::size; ++slot)
            put_slot(cluster, static_cast<std::uint32_t>(slot), "\x41x", dir::attr_long_name, 0, 0);
    }
    std::vector<std::uint8_t>& bytes() { return bytes_; }

private:
    FatType type_;
    std::uint32_t bps_, spc_, fat_count_, fat_sectors_ = 0, root_entries_ = 0;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace tarnvik::testkit
