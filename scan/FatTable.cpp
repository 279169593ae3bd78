// The FAT read in chunks from each copy through read_or_zero, which rescues a failed chunk
// sector by sector; entries of 12 bits (two in three bytes), 16 bits or 28 of 32 bits.
#include "scan/FatTable.h"

#include <algorithm>
#include <cstring>

#include "common/ByteReader.h"
#include "dal/ReadOrZero.h"

namespace tarnvik::scan {

using common::ByteReader;
namespace {

// The sector loop in read_copies starts afresh at each chunk, so this must stay a multiple of the
// volume's sector size, or its steps would no longer line up with the bits of unreadable_.
constexpr std::uint64_t kChunk = 1024 * 1024;
constexpr std::uint32_t kFat32Mask = 0x0FFFFFFF;

// The bytes that hold entries 0 to count - 1.
std::uint64_t bytes_of_entries(FatType type, std::uint64_t count) {
    switch (type) {
    // Rounded up, since an odd count ends in half a byte: 3 entries take 4.5 bytes, so 5.
    case FatType::Fat12: return (count * 3 + 1) / 2;
    case FatType::Fat16: return count * 2;
    case FatType::Fat32: break;
    }
    return count * 4;
}

// The entries that lie wholly in the first `bytes` bytes.
std::uint64_t entries_in(FatType type, std::uint64_t bytes) {
    switch (type) {
    // Rounded down, so that an entry cut off by the end is not counted: 512 bytes give 1024 / 3 =
    // 341 entries.
    case FatType::Fat12: return bytes * 2 / 3;
    case FatType::Fat16: return bytes / 2;
    case FatType::Fat32: break;
    }
    return bytes / 4;
}

}  // namespace

std::uint32_t FatTable::first_non_cluster(FatType type) {
    switch (type) {
    case FatType::Fat12: return 0xFF7;
    case FatType::Fat16: return 0xFFF7;
    case FatType::Fat32: break;
    }
    return 0x0FFFFFF7;
}

std::uint64_t FatTable::bytes_to_read(const FatBootSector& boot, const dal::DeviceGeometry& geometry) {
    const std::uint64_t size = geometry.size_bytes;
    const std::uint64_t data_start = boot.data_start();
    // A data area that starts past the end of the source counts as no clusters; the unsigned
    // subtraction would otherwise wrap to a huge number.
    const std::uint64_t clusters = data_start < size ? (size - data_start) / boot.cluster_size() : 0;
    const std::uint64_t entries = std::min<std::uint64_t>(clusters + 2, first_non_cluster(boot.type));
    // Both are powers of two, so the larger is a multiple of the smaller.
    const std::uint64_t sector = std::max<std::uint64_t>(boot.bytes_per_sector, geometry.logical_sector_size);
    // For example, 1000 clusters on FAT16 make 1002 entries or 2004 bytes, which 512-byte sectors
    // round up to 2048.
    const std::uint64_t wanted = (bytes_of_entries(boot.type, entries) + sector - 1) / sector * sector;
    return std::min(wanted, boot.fat_length());
}

FatTable FatTable::read(dal::IBlockSource& source, const FatBootSector& boot, std::uint64_t bytes) {
    FatTable table(boot.type, boot.bytes_per_sector);
    table.bytes_.assign(bytes, 0);
    // Adding 64 before the division leaves at least one spare bit, which covers a partial sector
    // at the end: 100 sectors give 164 / 64 = 2 words.
    table.unreadable_.assign((bytes / table.sector_ + 64) / 64, 0);
    // The active copy has to come first: read_copies fills the table from copies[0] and uses the
    // rest only to fill its gaps and to compare.
    std::vector<std::uint64_t> copies = {boot.fat_offset() + boot.fat_length() * boot.active_fat};
    if (boot.mirrored)
        for (std::uint32_t i = 0; i < boot.fat_count; ++i)
            if (i != boot.active_fat) copies.push_back(boot.fat_offset() + boot.fat_length() * i);
    table.read_copies(source, copies);
    // The cap keeps has_entry from accepting a bad-cluster or end-of-chain mark as a cluster
    // number, even when the table has room for more entries.
    table.entry_count_ = std::min<std::uint64_t>(entries_in(boot.type, bytes), first_non_cluster(boot.type));
    return table;
}

void FatTable::mark(std::uint64_t from, std::uint64_t to, bool bad) {
    // Positions count from the start of bytes_, not of the source. A sector touched only in part
    // is marked whole.
    for (std::uint64_t s = from / sector_; s * sector_ < to; ++s) {
        const std::uint64_t bit = std::uint64_t{1} << (s % 64);
        if (bad) unreadable_[s / 64] |= bit;
        else unreadable_[s / 64] &= ~bit;
    }
}

void FatTable::read_copies(dal::IBlockSource& source, const std::vector<std::uint64_t>& copies) {
    std::vector<std::uint8_t> scratch, other;
    std::vector<dal::ReadFailure> lost;
    for (std::uint64_t pos = 0; pos < bytes_.size(); pos += kChunk) {
        const std::uint64_t n = std::min<std::uint64_t>(kChunk, bytes_.size() - pos);
        lost.clear();
        dal::read_or_zero(source, copies[0] + pos, std::span(bytes_.data() + pos, n), scratch, lost);
        for (const auto& area : lost) {
            // Lost areas are given as source offsets, so the start of the copy is taken off to get
            // a position in the table.
            const std::uint64_t at = area.offset - copies[0];
            mark(at, at + area.length, true);
            any_unreadable_ = true;
        }
        for (std::size_t k = 1; k < copies.size(); ++k) {
            other.resize(n);
            lost.clear();
            dal::read_or_zero(source, copies[k] + pos, other, scratch, lost);
            // One pass over the lost areas serves the whole chunk, as the sectors are visited in
            // rising order; this relies on the areas being in rising order too.
            auto next_lost = lost.begin();
            for (std::uint64_t s = pos; s < pos + n; s += sector_) {
                const std::uint64_t len = std::min<std::uint64_t>(sector_, pos + n - s);
                const std::uint64_t from = copies[k] + s;
                while (next_lost != lost.end() && next_lost->offset + next_lost->length <= from) ++next_lost;
                if (next_lost != lost.end() && next_lost->offset < from + len) continue;  // this copy lacks it too
                std::uint8_t* mine = bytes_.data() + s;
                const std::uint8_t* theirs = other.data() + (s - pos);
                // A sector filled here counts as readable from now on, so later copies are
                // compared with it. One sector can add to sectors_differing once for each copy
                // that disagrees.
                if (unreadable(s)) {
                    std::memcpy(mine, theirs, len);
                    mark(s, s + len, false);
                    report_.bytes_from_copy += len;
                } else if (std::memcmp(mine, theirs, len) != 0) {
                    ++report_.sectors_differing;
                }
            }
        }
    }
    if (!any_unreadable_) return;
    // Counted only after the last copy, because any copy may still clear a mark. The last sector
    // may be shorter than the rest.
    for (std::uint64_t s = 0; s < bytes_.size(); s += sector_)
        if (unreadable(s)) report_.bytes_unread += std::min<std::uint64_t>(sector_, bytes_.size() - s);
    // When the other copies filled every gap this goes back to false, and entry() skips the
    // bitmap.
    any_unreadable_ = report_.bytes_unread > 0;
}

std::optional<std::uint32_t> FatTable::entry(std::uint32_t n) const {
    if (n >= entry_count_) return std::nullopt;
    const ByteReader fat(bytes_);
    std::uint64_t at = 0, width = 0;
    std::uint32_t value = 0;
    switch (type_) {
    case FatType::Fat12:
        // Two entries share three bytes. Entry 2 starts at byte 3 and takes the low 12 bits of the
        // 16 read there; entry 3 starts at byte 4 and takes the high 12.
        at = std::uint64_t{n} + n / 2;
        width = 2;
        value = fat.le16(at);
        value = (n & 1) ? value >> 4 : value & 0x0FFF;
        break;
    case FatType::Fat16:
        at = std::uint64_t{n} * 2;
        width = 2;
        value = fat.le16(at);
        break;
    case FatType::Fat32:
        at = std::uint64_t{n} * 4;
        width = 4;
        value = fat.le32(at) & kFat32Mask;
        break;
    }
    // Both ends are tested because a 12-bit entry can straddle two sectors: entry 341 starts at
    // byte 511, so with 512-byte sectors its second byte lies in the next one.
    if (any_unreadable_ && (unreadable(at) || unreadable(at + width - 1))) return std::nullopt;
    return value;
}

}  // namespace tarnvik::scan
