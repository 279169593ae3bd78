// What a partition table says: the scheme found and one entry per used slot or GPT entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/ReadFailure.h"

namespace tarnvik::partition {

// Entry-array bounds: a header asking for more is read as a GPT without partitions, so a
// hostile header costs at most 16 MiB.
inline constexpr std::uint32_t kMaxGptEntries = 4096;
inline constexpr std::uint32_t kMaxGptEntrySize = 4096;

enum class PartitionScheme : std::uint32_t {
    None = 0,  // no table: a whole-device file system, no valid MBR, or an MBR with no used slot
    Mbr = 1,
    Gpt = 2,
};

enum class PartitionKind : std::uint32_t {
    Primary = 0,   // MBR slot
    Extended = 1,  // MBR container slot of type 0x05, 0x0F or 0x85
    Logical = 2,   // found in the extended-boot-record chain
    Gpt = 3,
};

struct PartitionEntry {
    std::uint32_t index = 0;  // running number from 0 in discovery order
    PartitionKind kind = PartitionKind::Primary;
    std::uint64_t first_lba = 0;     // in logical sectors of the source
    std::uint64_t sector_count = 0;  // 0 for a GPT entry whose last LBA is below its first
    std::uint8_t mbr_type = 0;       // 0 for GPT entries
    bool bootable = false;           // MBR status 0x80; GPT attribute bit 2
    std::string type_guid;           // GPT only, as guid_to_text gives it
    std::string type_name;           // the type as people know it ("EFI System", "Linux"); "" when unknown
    std::string unique_guid;         // GPT only
    std::string name;                // GPT only, as UTF-8
    std::string filesystem;          // filled by detect_filesystems; empty when none recognised
};

// How far reading the table got: why it holds no partitions, when it holds none.
enum class TableOutcome : std::uint32_t {
    Read = 0,                   // the table was read to its end
    WholeDeviceFileSystem = 1,  // a file system starts at byte 0: the drive has no table
    FirstSectorUnreadable = 2,  // sector 0 cannot be read whole
    NoBootSignature = 3,        // sector 0 does not end in 0x55 0xAA: there is no MBR
    NoUsedSlots = 4,            // an MBR whose four slots are all empty
    NoValidGptHeader = 5,       // neither the primary nor the backup GPT header passed its checks
    EntryArrayOutOfBounds = 6,  // the GPT header asks for no entries, or for more or larger ones than are read
    EntryArrayUnreadable = 7,   // the GPT entry array lies beyond the drive, or reading it failed
    NoUsedEntries = 8,          // the GPT entry array holds only unused entries
};

// Why a GPT header candidate was refused.
enum class GptHeaderFault : std::uint32_t {
    None = 0,
    Unreadable = 1,     // its sector cannot be read whole
    NoSignature = 2,    // it does not start with "EFI PART"
    BadHeaderSize = 3,  // its header size is below 92 bytes or above the sector
    CrcMismatch = 4,    // the CRC-32 of the header differs from the one stored in it
};

struct PartitionLayout {
    PartitionScheme scheme = PartitionScheme::None;
    bool protective_mbr = false;
    bool primary_header_valid = true;  // false only when a GPT header at LBA 1 failed its checks
    GptHeaderFault primary_header_fault = GptHeaderFault::None;  // why it failed them
    TableOutcome outcome = TableOutcome::Read;
    // WholeDeviceFileSystem: the file system the probe named at byte 0 ("FAT32"); else empty.
    std::string whole_device_filesystem;
    // MBR: the used primary slots in slot order, then the logical partitions in chain order.
    // GPT: the used entries in array order.
    std::vector<PartitionEntry> partitions;
    // The reads of the table (and, after detect_filesystems, of the partitions' first sectors)
    // that failed with an error: partitions or their file systems may be missing from them.
    std::vector<dal::ReadFailure> read_failures;
};

// The enumerator's name, for JSON: "Read", "NoValidGptHeader", ...
const char* table_outcome_name(TableOutcome outcome);
const char* gpt_header_fault_name(GptHeaderFault fault);
// "None", "MBR", "GPT".
const char* scheme_name(PartitionScheme scheme);
// "Primary", "Extended", "Logical", "GPT".
const char* kind_name(PartitionKind kind);

}  // namespace tarnvik::partition
