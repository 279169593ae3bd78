#include "lost/SectorRecognisers.h"

#include <cstring>

#include "common/ByteReader.h"
#include "lost/LostLayouts.h"
#include "scan/ExfatEntryLayout.h"
#include "scan/FatDirEntryLayout.h"

namespace tarnvik::lost {
namespace {

namespace dir = scan::fat_dir;
namespace lfn = scan::fat_lfn;
using common::ByteReader;

constexpr std::size_t kSlots = kSectorBytes / dir::size;
// The two upper bits of a short entry's attributes are reserved, and of the case byte only the
// two case flags are used.
constexpr std::uint8_t kCaseFlags = dir::lower_base | dir::lower_extension;
constexpr std::size_t kCreateTenths = 0x0D;  // 8 bits: 0 to 199
constexpr std::size_t kLfnMaxOrdinal = 20;

bool short_name_byte_allowed(std::uint8_t b) { return b >= 0x20 && !std::strchr("\"*/:<>?\\|", b); }

std::uint32_t first_cluster(const std::uint8_t* slot) {
    const ByteReader entry(slot, dir::size);
    return (std::uint32_t{entry.le16(dir::first_cluster_high)} << 16) | entry.le16(dir::first_cluster_low);
}

bool is_dot_entry(const std::uint8_t* slot, const char* name11) {
    return std::memcmp(slot + dir::name, name11, dir::name_length) == 0 &&
           (slot[dir::attributes] & dir::attr_directory) != 0 && (slot[dir::attributes] & ~dir::attr_mask) == 0;
}

}  // namespace

bool fat_slot_plausible(const std::uint8_t* slot) {
    const std::uint8_t attr = slot[dir::attributes];
    if ((attr & dir::attr_mask) == dir::attr_long_name) {
        const std::uint8_t ordinal = slot[lfn::ordinal];
        const bool deleted = ordinal == dir::deleted;
        const unsigned number = ordinal & ~lfn::last_entry;
        if (!deleted && (number == 0 || number > kLfnMaxOrdinal)) return false;
        return slot[lfn::type] == 0 && ByteReader(slot, dir::size).le16(lfn::first_cluster) == 0;
    }
    if (attr & ~dir::attr_mask) return false;
    if (slot[dir::case_flags] & ~kCaseFlags) return false;
    if (slot[kCreateTenths] > 199) return false;
    // FAT32 cluster numbers have 28 bits.
    if (ByteReader(slot, dir::size).le16(dir::first_cluster_high) > 0x0FFF) return false;
    if ((attr & dir::attr_directory) && ByteReader(slot, dir::size).le32(dir::file_size) != 0) return false;
    for (std::size_t i = 0; i < dir::name_length; ++i) {
        const std::uint8_t b = slot[dir::name + i];
        if (i == 0 && (b == dir::deleted || b == dir::escaped_e5 || b == dir::dot)) continue;
        if (i == 0 && b == ' ') return false;
        if (!short_name_byte_allowed(b)) return false;
    }
    // A dot leads only "." and "..".
    if (slot[dir::name] == dir::dot) return is_dot_entry(slot, ".          ") || is_dot_entry(slot, "..         ");
    return true;
}

FatSector classify_fat_sector(std::span<const std::uint8_t> sector) {
    FatSector out;
    if (sector.size() < kSectorBytes || sector[dir::name] == dir::end_of_directory) return out;
    bool ended = false;
    bool short_entry = false;
    for (std::size_t k = 0; k < kSlots; ++k) {
        const std::uint8_t* slot = &sector[k * dir::size];
        if (ended || slot[dir::name] == dir::end_of_directory) {
            if (slot[dir::name] != dir::end_of_directory) return out;
            ended = true;
            continue;
        }
        if (!fat_slot_plausible(slot)) return out;
        if ((slot[dir::attributes] & dir::attr_mask) != dir::attr_long_name) short_entry = true;
    }
    if (!short_entry) return out;
    const std::uint8_t* dot = &sector[0];
    const std::uint8_t* dotdot = &sector[dir::size];
    if (is_dot_entry(dot, ".          ") && is_dot_entry(dotdot, "..         ")) {
        out.cluster = first_cluster(dot);
        out.parent = first_cluster(dotdot);
        // A directory's own cluster is a data cluster; its parent is one too, or 0 for the root.
        if (out.cluster >= 2 && out.parent != 1 && out.parent != out.cluster) {
            out.kind = FatSectorKind::DirectoryStart;
            return out;
        }
        return FatSector{};
    }
    // A dot anywhere else in the sector belongs to no directory.
    for (std::size_t k = 0; k < kSlots; ++k)
        if (sector[k * dir::size + dir::name] == dir::dot) return out;
    out.kind = FatSectorKind::Entries;
    return out;
}

std::uint16_t exfat_set_checksum(std::span<const std::uint8_t> entries) {
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i == exfat_extra::set_checksum || i == exfat_extra::set_checksum + 1) continue;
        sum = static_cast<std::uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + entries[i]);
    }
    return sum;
}

bool exfat_set_checksum_holds(std::span<const std::uint8_t> entries) {
    namespace entry = scan::exfat_entry;
    if (entries.size() < 2 * entry::size || entries.size() % entry::size != 0) return false;
    const std::uint16_t recorded = ByteReader(entries).le16(exfat_extra::set_checksum);
    if ((entries[0] & entry::in_use) != 0) return exfat_set_checksum(entries) == recorded;
    // Deletion cleared the in-use bits one by one: the sum is computed as it was before.
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i == exfat_extra::set_checksum || i == exfat_extra::set_checksum + 1) continue;
        const std::uint8_t b = i % entry::size == 0 ? entries[i] | entry::in_use : entries[i];
        sum = static_cast<std::uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + b);
    }
    return sum == recorded;
}

bool exfat_set_candidate(const std::uint8_t* e) {
    namespace entry = scan::exfat_entry;
    namespace file = scan::exfat_file;
    namespace stream = scan::exfat_stream;
    namespace name = scan::exfat_name;
    if ((e[entry::entry_type] & entry::type_mask) != file::type) return false;
    const std::uint8_t* s = e + entry::size;
    if ((s[entry::entry_type] & entry::type_mask) != stream::type) return false;
    // Both entries share the in-use state: a set is deleted whole.
    if ((e[entry::entry_type] ^ s[entry::entry_type]) & entry::in_use) return false;
    const unsigned secondary = e[file::secondary_count];
    const unsigned units = s[stream::name_length];
    // A name of 1 to 255 units needs ceil(units / 15) File Name entries; vendor entries may
    // follow them (the checksum covers them too), a few at most.
    constexpr unsigned kVendorEntries = 2;
    if (units == 0 || secondary < 2) return false;
    const unsigned names = (units + name::units_per_entry - 1) / name::units_per_entry;
    return secondary - 1 >= names && secondary - 1 <= names + kVendorEntries;
}

}  // namespace tarnvik::lost
