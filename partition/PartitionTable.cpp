/*
 * Turns a drive's first sector, and what it leads to, into a PartitionLayout. read_table asks the
 * probe first, then decodes the MBR slots and goes on to either the GPT header and entry array or
 * the extended chain; read_gpt_at starts directly at a GPT header. The helpers append to one
 * shared layout, whose partition count supplies the next index. The public functions that read the
 * drive do so through a ReadFailureRecorder and take over its failures once reading is done.
 */
#include "partition/PartitionTable.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

#include "common/ByteReader.h"
#include "common/Crc32.h"
#include "common/Utf16Name.h"
#include "dal/ReadExact.h"
#include "dal/ReadFailureRecorder.h"
#include "os/PartitionTypeNames.h"
#include "partition/EbrLayout.h"
#include "partition/GptEntryLayout.h"
#include "partition/GptHeaderLayout.h"
#include "partition/GuidText.h"
#include "partition/MbrLayout.h"
#include "partition/PartitionBlockSource.h"

namespace tarnvik::partition {
namespace {

using common::ByteReader;

constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

// False, with out untouched, when the product exceeds 64 bits. Dividing tests this without
// overflowing: for a = 512 the largest b accepted is 2^55 - 1.
bool multiply(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
    if (a != 0 && b > kMax64 / a) return false;
    out = a * b;
    return true;
}

// The size test comes first so that both indexed bytes exist. The signature is looked for at byte
// 510 whatever the sector size, so in a 4096-byte sector it is not at the end.
bool has_boot_signature(const std::vector<std::uint8_t>& sector) {
    return sector.size() >= mbr::size && sector[mbr::signature] == mbr::signature_first &&
           sector[mbr::signature + 1] == mbr::signature_second;
}

// One whole sector at lba; false on an overflowing position, an error or a short read.
bool read_sector(dal::IBlockSource& source, std::uint64_t lba, std::uint32_t sector_size,
                 std::vector<std::uint8_t>& sector) {
    std::uint64_t offset = 0;
    if (!multiply(lba, sector_size, offset)) return false;
    return dal::read_exact(source, offset, sector_size, sector);
}

struct MbrSlot {
    std::uint8_t status = 0;
    std::uint8_t type = 0;
    std::uint32_t first_lba = 0;
    std::uint32_t sector_count = 0;
    // The type alone decides; a slot of type 0 is skipped even if its LBA and count are set.
    bool used() const { return type != 0; }
};

// The status and type are indexed unchecked, so the sector must reach past the slot. Both callers
// first pass it through has_boot_signature, which guarantees 512 bytes.
MbrSlot decode_slot(const std::vector<std::uint8_t>& sector, std::size_t at) {
    MbrSlot slot;
    slot.status = sector[at + mbr_slot::status];
    slot.type = sector[at + mbr_slot::type];
    slot.first_lba = ByteReader(sector).le32(at + mbr_slot::first_lba);
    slot.sector_count = ByteReader(sector).le32(at + mbr_slot::sector_count);
    return slot;
}

bool is_extended_type(std::uint8_t type) {
    return type == mbr_slot::type_extended_chs || type == mbr_slot::type_extended_lba ||
           type == mbr_slot::type_extended_linux;
}

// The start is a parameter because a logical slot stores a relative one: the chain walk passes an
// absolute sum, read_table the slot's own value.
PartitionEntry mbr_entry(const MbrSlot& slot, PartitionKind kind, std::uint64_t first_lba, std::uint32_t index) {
    PartitionEntry e;
    e.index = index;
    e.kind = kind;
    e.first_lba = first_lba;
    e.sector_count = slot.sector_count;
    e.mbr_type = slot.type;
    e.type_name = os::mbr_partition_type_name(slot.type);
    e.bootable = slot.status == mbr_slot::status_bootable;
    return e;
}

// Two origins apply: a logical partition starts relative to the record that describes it, but the
// link to the next record is relative to base. With base 1000, a record at 5000 whose logical slot
// says 63 gives LBA 5063, and a next slot of 9000 leads to 10000. Entries gathered before the walk
// stops stay in the layout.
void walk_extended_chain(dal::IBlockSource& source, std::uint32_t sector_size, std::uint64_t base,
                         PartitionLayout& layout) {
    std::set<std::uint64_t> seen;
    std::vector<std::uint8_t> record;
    std::uint64_t current = base;
    for (std::uint32_t records = 0; records < kMaxChainRecords;) {
        // A link back to a visited record would otherwise list the same partitions again until the
        // record limit.
        if (!seen.insert(current).second) return;
        if (!read_sector(source, current, sector_size, record) || !has_boot_signature(record)) return;
        ++records;
        const MbrSlot logical = decode_slot(record, ebr::logical_slot);
        if (logical.used()) {
            const auto index = static_cast<std::uint32_t>(layout.partitions.size());
            // current is at most 2^33, so the sum cannot wrap.
            layout.partitions.push_back(mbr_entry(logical, PartitionKind::Logical, current + logical.first_lba, index));
        }
        const MbrSlot next = decode_slot(record, ebr::next_slot);
        if (!next.used()) return;
        current = base + next.first_lba;
    }
}

struct GptHeader {
    std::uint64_t array_lba = 0;
    std::uint32_t entry_count = 0;
    std::uint32_t entry_size = 0;
};

// Either a header with fault None, or no header and the reason.
struct GptHeaderRead {
    std::optional<GptHeader> header;
    GptHeaderFault fault = GptHeaderFault::None;  // when there is no header
};

GptHeaderRead refused(GptHeaderFault fault) { return {std::nullopt, fault}; }

GptHeaderRead read_gpt_header(dal::IBlockSource& source, std::uint64_t lba, std::uint32_t sector_size) {
    std::vector<std::uint8_t> sector;
    namespace layout = gpt_header;
    if (!read_sector(source, lba, sector_size, sector) || sector.size() < layout::min_size)
        return refused(GptHeaderFault::Unreadable);
    if (std::memcmp(&sector[layout::signature], "EFI PART", 8) != 0) return refused(GptHeaderFault::NoSignature);
    const std::uint32_t header_size = ByteReader(sector).le32(layout::header_size);
    // The lower bound covers the fields read below; the upper one keeps the CRC inside the buffer,
    // so a header size of 4096 is refused on 512-byte sectors.
    if (header_size < layout::min_size || header_size > sector_size) return refused(GptHeaderFault::BadHeaderSize);
    const std::uint32_t stored_crc = ByteReader(sector).le32(layout::header_crc);
    // Must come after the stored value is taken and before the sum is computed; with the field
    // left in place a valid header would not match.
    std::fill(sector.begin() + layout::header_crc, sector.begin() + layout::header_crc + 4, std::uint8_t{0});
    if (common::crc32(std::span<const std::uint8_t>(sector.data(), header_size)) != stored_crc)
        return refused(GptHeaderFault::CrcMismatch);
    GptHeader header;
    header.array_lba = ByteReader(sector).le64(layout::entry_array_lba);
    header.entry_count = ByteReader(sector).le32(layout::entry_count);
    header.entry_size = ByteReader(sector).le32(layout::entry_size);
    return {header, GptHeaderFault::None};
}

// Decodes the fields of one entry that lie wholly inside its first `available` bytes (the
// smaller of the entry size, 128 and what is left of the array); a field outside keeps its
// default. Returns nothing for an unused entry or one too short to hold its type GUID.
std::optional<PartitionEntry> decode_gpt_entry(const std::uint8_t* p, std::size_t available) {
    namespace layout = gpt_entry;
    constexpr std::size_t guid = layout::guid_size;
    const std::uint8_t* type = p + layout::type_guid;
    // The size test must precede the scan, which reads 16 bytes.
    if (available < layout::type_guid + guid || std::all_of(type, type + guid, [](std::uint8_t b) { return b == 0; }))
        return std::nullopt;
    PartitionEntry e;
    e.kind = PartitionKind::Gpt;
    e.type_guid = guid_to_text(std::span<const std::uint8_t, guid>(type, guid));
    e.type_name = os::gpt_partition_type_name(e.type_guid);
    if (available >= layout::unique_guid + guid)
        e.unique_guid = guid_to_text(std::span<const std::uint8_t, guid>(p + layout::unique_guid, guid));
    const common::ByteReader fields(p, available);
    if (available >= layout::first_lba + 8) e.first_lba = fields.le64(layout::first_lba);
    if (available >= layout::last_lba + 8) {
        // The last LBA is inclusive: 2048 to 4095 is 2048 sectors.
        const std::uint64_t last_lba = fields.le64(layout::last_lba);
        // last - first + 1 wraps to 0 only for first 0 and last 2^64-1, which no drive has;
        // the result is then 0, as for an empty entry.
        e.sector_count = last_lba < e.first_lba ? 0 : last_lba - e.first_lba + 1;
    }
    if (available >= layout::attributes + 1) e.bootable = (p[layout::attributes] & layout::attr_legacy_bootable) != 0;
    // With all 128 bytes available the name gets the 72 bytes from 0x38 on, which is 36 units; a
    // shorter entry passes fewer.
    if (available > layout::name) e.name = utf16_to_narrow_name(p + layout::name, available - layout::name);
    return e;
}

void read_gpt_entries(dal::IBlockSource& source, std::uint32_t sector_size, const GptHeader& header,
                      PartitionLayout& layout) {
    const std::uint32_t count = header.entry_count;
    const std::uint32_t size = header.entry_size;
    // Tested before anything is multiplied or allocated, as both numbers come from the drive.
    if (size == 0 || size > kMaxGptEntrySize || count == 0 || count > kMaxGptEntries) {
        layout.outcome = TableOutcome::EntryArrayOutOfBounds;
        return;
    }

    // At most 4096 × 4096 bytes, rounded up to whole sectors: far below the 4 GiB request limit.
    const std::uint64_t wanted = static_cast<std::uint64_t>(count) * size;
    // Three entries of 200 bytes are 600 bytes, read as 1024 with 512-byte sectors.
    const std::uint64_t rounded = (wanted + sector_size - 1) / sector_size * sector_size;
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> array;
    // The order matters: multiply sets offset, the range test then uses it, and the read starts
    // only when its end fits in 64 bits.
    if (!multiply(header.array_lba, sector_size, offset) || offset > kMax64 - rounded ||
        !dal::read_exact(source, offset, rounded, array)) {
        layout.outcome = TableOutcome::EntryArrayUnreadable;
        return;
    }

    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t start = static_cast<std::size_t>(i) * size;
        // The entry size is the stride, while decoding stops at 128 bytes: with 256-byte entries
        // the second starts at 256 and its upper half is ignored.
        const std::size_t available = std::min(
            {static_cast<std::size_t>(size), gpt_entry::fields_size, array.size() - start});
        auto entry = decode_gpt_entry(array.data() + start, available);
        if (!entry) continue;
        // Counts used entries, not array positions: entries at positions 0 and 5 get 0 and 1.
        entry->index = static_cast<std::uint32_t>(layout.partitions.size());
        layout.partitions.push_back(std::move(*entry));
    }
    // Relies on the layout having no partitions on entry, which holds because both callers bring a
    // new one.
    if (layout.partitions.empty()) layout.outcome = TableOutcome::NoUsedEntries;
}

// Tries LBA 1, then the drive's last sector. The verdict on the primary header stays in the layout
// even when the backup supplies the entries, so a full partition list can come with
// primary_header_valid false.
void read_gpt(dal::IBlockSource& source, std::uint32_t sector_size, PartitionLayout& layout) {
    auto primary = read_gpt_header(source, 1, sector_size);
    layout.primary_header_valid = primary.header.has_value();
    layout.primary_header_fault = primary.fault;
    auto header = primary.header;
    if (!header) {
        const std::uint64_t sectors = source.geometry().sector_count;
        // The condition keeps a sector count of 0 from wrapping to LBA 2^64-1. The backup's own
        // fault is not kept.
        header = read_gpt_header(source, sectors ? sectors - 1 : 0, sector_size).header;
        if (!header) {
            layout.outcome = TableOutcome::NoValidGptHeader;
            return;
        }
    }
    read_gpt_entries(source, sector_size, *header, layout);
}

}  // namespace

// The fallback keeps the sector size from being 0, by which read_gpt_entries divides.
std::uint32_t table_sector_size(const dal::IBlockSource& source) {
    const std::uint32_t s = source.geometry().logical_sector_size;
    return s ? s : 512;
}

// At 512 bytes a sector, LBA 2048 with 4096 sectors gives offset 1048576 and length 2097152.
// Because the sum is checked too, callers can add offset and length without wrapping.
std::optional<ByteRange> partition_byte_range(const PartitionEntry& entry, std::uint32_t sector_size) {
    ByteRange range;
    if (!multiply(entry.first_lba, sector_size, range.offset) ||
        !multiply(entry.sector_count, sector_size, range.length) || range.offset > kMax64 - range.length)
        return std::nullopt;
    return range;
}

namespace {

PartitionLayout read_table(dal::IBlockSource& source, const FileSystemProbe& probe) {
    PartitionLayout layout;
    // Returns a copy of the layout, so whatever was filled in before the stop is kept.
    const auto ended = [&layout](TableOutcome why) {
        layout.outcome = why;
        return layout;
    };
    // Must come before the signature test: the boot sector of a FAT or NTFS volume also ends in
    // 0x55 0xAA, and its boot code would be decoded as partition slots.
    layout.whole_device_filesystem = probe(source);
    if (!layout.whole_device_filesystem.empty()) return ended(TableOutcome::WholeDeviceFileSystem);

    const std::uint32_t sector_size = table_sector_size(source);
    std::vector<std::uint8_t> record;
    // A sector under 512 bytes cannot hold the slots and signature, and is reported like a failed
    // read.
    if (sector_size < mbr::size || !dal::read_exact(source, 0, sector_size, record))
        return ended(TableOutcome::FirstSectorUnreadable);
    if (!has_boot_signature(record)) return ended(TableOutcome::NoBootSignature);

    std::array<MbrSlot, mbr::slot_count> slots;
    for (std::size_t i = 0; i < mbr::slot_count; ++i)
        slots[i] = decode_slot(record, mbr::partition_table + i * mbr_slot::size);
    const auto used = std::count_if(slots.begin(), slots.end(), [](const MbrSlot& s) { return s.used(); });
    const auto protective = [](const MbrSlot& s) { return s.type == mbr_slot::type_protective; };
    const bool has_protective = std::any_of(slots.begin(), slots.end(), protective);
    // A protective slot beside other used ones does not select GPT; the table is then read as an
    // MBR and the 0xEE slot is listed as a Primary entry.
    if (has_protective && used == 1) {
        layout.scheme = PartitionScheme::Gpt;
        layout.protective_mbr = true;
        read_gpt(source, sector_size, layout);
        return layout;
    }
    if (used == 0) return ended(TableOutcome::NoUsedSlots);

    layout.scheme = PartitionScheme::Mbr;
    std::optional<std::uint64_t> extended_base;
    for (const MbrSlot& slot : slots) {
        if (!slot.used()) continue;
        const bool extended = is_extended_type(slot.type);
        const auto index = static_cast<std::uint32_t>(layout.partitions.size());
        layout.partitions.push_back(
            mbr_entry(slot, extended ? PartitionKind::Extended : PartitionKind::Primary, slot.first_lba, index));
        if (extended) extended_base = slot.first_lba;
    }
    // Runs after the loop so that the indexes follow the list order: with four used slots numbered
    // 0 to 3, the first logical partition gets 4.
    if (extended_base) walk_extended_chain(source, sector_size, *extended_base, layout);
    return layout;
}

}  // namespace

// Uses the same header and entry steps as read_gpt, but looks at no MBR and tries no second
// header. The reason for a refusal goes into primary_header_fault whichever copy header_lba points
// to.
PartitionLayout read_gpt_at(dal::IBlockSource& drive, std::uint64_t header_lba) {
    dal::ReadFailureRecorder source(drive);
    PartitionLayout layout;
    layout.scheme = PartitionScheme::Gpt;
    const std::uint32_t sector_size = table_sector_size(source);
    const auto header = read_gpt_header(source, header_lba, sector_size);
    if (!header.header) {
        layout.outcome = TableOutcome::NoValidGptHeader;
        layout.primary_header_fault = header.fault;
    } else {
        read_gpt_entries(source, sector_size, *header.header, layout);
    }
    layout.read_failures = source.failures();
    return layout;
}

PartitionLayout read_partition_table(dal::IBlockSource& drive, const FileSystemProbe& probe) {
    dal::ReadFailureRecorder source(drive);
    PartitionLayout layout = read_table(source, probe);
    // Copied last, since the recorder has then seen the reads of the probe as well as those of the
    // table.
    layout.read_failures = source.failures();
    return layout;
}

void detect_filesystems(PartitionLayout& layout, dal::IBlockSource& drive, const FileSystemProbe& probe) {
    dal::ReadFailureRecorder source(drive);
    const std::uint32_t sector_size = table_sector_size(source);
    for (auto& entry : layout.partitions) {
        // Cleared before the tests below, so that a skipped entry keeps no name from an earlier
        // call.
        entry.filesystem.clear();
        // The contents of an extended container are probed through the logical partitions, which
        // have entries of their own.
        if (entry.kind == PartitionKind::Extended || entry.sector_count == 0) continue;
        const auto range = partition_byte_range(entry, sector_size);
        if (!range) continue;
        // Built on the recorder, not on the drive, so that failed reads made by the probe are
        // recorded, and at drive offsets because the window has already shifted them.
        PartitionBlockSource window(source, range->offset, range->length);
        entry.filesystem = probe(window);
    }
    // Added to the failures already listed, so those from reading the table are kept.
    for (const auto& failure : source.failures()) dal::add_read_failure(layout.read_failures, failure);
}

}  // namespace tarnvik::partition
