// A volume the lost-volume search found on a source, and how it was found.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnvik::lost {

enum class FoundBy : std::uint32_t {
    PartitionTable = 0,      // the source's table lists it
    BootSector = 1,          // its own boot sector, where the volume starts
    BackupBootSector = 2,    // the copy of its boot sector (its own is gone or damaged)
    FileTableMirror = 3,     // NTFS: the mirror or the main copy of the file table's first records
    GptHeader = 4,           // an entry of a GPT whose header the table reader did not reach
    ExtendedBootRecord = 5,  // a logical partition of an MBR's extended chain
    FileRecords = 6,         // rebuilt: NTFS file records
    DirectoryClusters = 7,   // rebuilt: FAT directory clusters
    EntrySets = 8,           // rebuilt: exFAT directory entry sets
};

// "partition table", "boot sector", "backup boot sector", "file table mirror", "GPT header",
// "extended boot record", "file records", "directory clusters", "entry sets".
const char* found_by_text(FoundBy how);

struct FoundVolume {
    std::uint64_t start = 0;   // bytes from the start of the searched source
    std::uint64_t length = 0;  // bytes, as the volume's own metadata gives it
    std::string file_system;   // "FAT32", "NTFS", "exFAT", ...; "" for a table entry holding none
    std::string label;         // "" when it has none or it cannot be read
    FoundBy found_by = FoundBy::BootSector;
    // Where the volume's boot sector copy lies and whether it says what the boot sector says;
    // backup_found is false for file systems that keep none (FAT12, FAT16).
    bool backup_found = false;
    bool backup_matches = false;
    // A boot sector was found at the start but failed the checks its copy passed.
    bool boot_sector_damaged = false;
    std::uint64_t boot_offset = 0;  // the boot sector the volume was read from, on the source
    // The partition of the source's current table that starts where the volume does, by its index;
    // nothing when the table does not hold the volume. A file system filling a source without a
    // table is held by it too (whole_source).
    std::optional<std::uint32_t> table_index;
    bool whole_source = false;
    // The extent of the partition entry (GPT or extended boot record) that described it, when
    // one did: the partition may be longer than its file system.
    std::uint64_t entry_length = 0;
    bool logical = false;             // described by an extended boot record
    std::uint64_t record_offset = 0;  // that record, on the source
    std::string type_guid;            // described by a GPT entry
    std::string unique_guid;
    std::string entry_name;
    std::uint8_t mbr_type = 0;  // described by an extended boot record
    // Lies wholly inside another volume found (a disk image kept as a file, a volume of an
    // earlier format): not a partition of the source's table.
    bool nested = false;
};

}  // namespace tarnvik::lost
