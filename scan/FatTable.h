// The file allocation table of a FAT12, FAT16 or FAT32 volume, read from its copies the way a
// failing drive is read elsewhere: a sector that cannot be read costs only the entries it holds,
// another copy answers for the sectors the first cannot give, and readable copies that differ
// are counted.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "records/IBlockSource.h"
#include "scan/FatBootSector.h"

namespace tarnvik::scan {

class FatTable {
public:
    struct Report {
        std::uint64_t bytes_unread = 0;      // of the bytes read, those no copy gave
        std::uint64_t bytes_from_copy = 0;   // those the first copy could not give and another did
        std::uint64_t sectors_differing = 0;  // sectors that two readable copies give differently
    };

    // Reads `bytes` of each copy (from the volume's active copy on: it is the one kept up to
    // date; the others only when they mirror it). bytes is at most one copy's length.
    static FatTable read(dal::IBlockSource& source, const FatBootSector& boot, std::uint64_t bytes);

    // How much of each copy to read: no more than one copy holds, and no more than the entries
    // of the clusters whose data lies inside the source (plus the two reserved entries), capped
    // at the highest cluster number a chain can name, rounded up to whole sectors. A damaged FAT
    // length therefore cannot make the parse read or hold more than the volume can use.
    static std::uint64_t bytes_to_read(const FatBootSector& boot, const dal::DeviceGeometry& geometry);

    // The first value that is not a cluster number: bad-cluster and end-of-chain marks from
    // here up (0xFF7, 0xFFF7, 0x0FFFFFF7).
    static std::uint32_t first_non_cluster(FatType type);

    std::uint64_t entry_count() const { return entry_count_; }
    bool has_entry(std::uint32_t n) const { return n < entry_count_; }
    // Entry n (FAT32's top four bits masked off), or nothing when it does not exist or lies in
    // a sector no copy could give.
    std::optional<std::uint32_t> entry(std::uint32_t n) const;
    std::uint32_t first_non_cluster() const { return first_non_cluster(type_); }
    const Report& report() const { return report_; }

private:
    FatTable(FatType type, std::uint32_t sector) : type_(type), sector_(sector) {}
    bool unreadable(std::uint64_t byte) const { return (unreadable_[byte / sector_ / 64] >> (byte / sector_ % 64)) & 1U; }
    void mark(std::uint64_t from, std::uint64_t to, bool bad);
    void read_copies(dal::IBlockSource& source, const std::vector<std::uint64_t>& copies);

    FatType type_;
    std::uint32_t sector_;  // the volume's sector: the unit of unreadable_
    std::vector<std::uint8_t> bytes_;
    std::vector<std::uint64_t> unreadable_;  // one bit per sector of bytes_ that no copy gave
    bool any_unreadable_ = false;
    std::uint64_t entry_count_ = 0;
    Report report_;
};

}  // namespace tarnvik::scan
