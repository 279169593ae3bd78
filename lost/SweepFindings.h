// What one pass over a source found of the file systems that are or were on it: boot sectors
// and partition-table sectors as they are, and the metadata that outlives a format (NTFS file
// records, FAT directory clusters, exFAT entry sets) indexed compactly, so that a terabyte
// with millions of records fits in a few hundred megabytes.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "records/ReadFailure.h"

namespace tarnvik::lost {

// A sector kept whole: a boot sector, an MBR or extended boot record, a GPT header.
struct SectorCopy {
    std::uint64_t offset = 0;  // on the swept source
    std::array<std::uint8_t, 512> bytes{};
};

// One NTFS file record (its update sequence checked), with what a tree needs of it. Data runs
// are kept in clusters, since where cluster 0 lies is known only once the volume is.
struct NtfsRecordFinding {
    static constexpr std::uint16_t kInUse = 0x0001;
    static constexpr std::uint16_t kDirectory = 0x0002;
    static constexpr std::uint16_t kHasName = 0x0004;
    static constexpr std::uint16_t kHasData = 0x0008;
    static constexpr std::uint16_t kResident = 0x0010;   // runs are byte extents on the source
    static constexpr std::uint16_t kExtension = 0x0020;  // belongs to another record's attribute list
    static constexpr std::uint16_t kNotRaw = 0x0040;     // compressed or encrypted: no runs kept
    static constexpr std::uint16_t kDosName = 0x0080;    // the only name is an 8.3 alias

    std::uint64_t offset = 0;       // of the record on the swept source
    std::uint64_t size = 0;         // the unnamed data stream's size
    std::uint64_t parent = 0;       // record number of the folder its name is in (48 bits)
    std::uint64_t initialized = 0;  // bytes of the stream ever written; those after it read as zeros
    std::uint64_t modified = 0;     // its standard information's modification time, in FileTime ticks
    // A folder's index: the cluster of its first index block, where that is non-resident.
    std::uint64_t index_cluster = kNoIndex;
    static constexpr std::uint64_t kNoIndex = UINT64_MAX;
    std::uint32_t number = 0;  // its own record number, from its header
    std::uint32_t name = 0;    // offset of its name in FindingPools::names
    std::uint32_t runs = 0;    // first run in FindingPools::runs
    std::uint16_t run_count = 0;
    std::uint16_t name_length = 0;  // bytes of UTF-8
    std::uint16_t flags = 0;
    std::uint16_t record_size = 0;  // 1024 to 4096
    // The cluster size the stream's allocation gives (its allocated bytes over the clusters its
    // runs map), where that is a whole power of two; 0 otherwise.
    std::uint32_t cluster_size = 0;
};

// A run of a non-resident stream in clusters (sparse runs are not kept), or for resident data
// a byte range on the source.
struct RunFinding {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
};

// The first sector of a FAT directory's first cluster: its "." and ".." entries name the
// directory's own first cluster and its parent's (0 for the root).
struct FatDirectoryStart {
    std::uint64_t offset = 0;
    std::uint32_t cluster = 0;
    std::uint32_t parent = 0;
};

// One exFAT File entry set whose checksum holds.
struct ExfatSetFinding {
    static constexpr std::uint8_t kInUse = 0x01;
    static constexpr std::uint8_t kDirectory = 0x02;
    static constexpr std::uint8_t kNoFatChain = 0x04;
    static constexpr std::uint8_t kLocalTime = 0x08;  // modified is local time: the set has no UTC offset

    std::uint64_t offset = 0;  // of its File entry on the swept source
    std::uint64_t data_length = 0;
    std::uint64_t valid_data_length = 0;  // bytes written; those after it read as zeros
    std::uint64_t modified = 0;           // the File entry's modification time, in FileTime ticks
    std::uint32_t first_cluster = 0;
    std::uint32_t name = 0;         // in FindingPools::names
    std::uint16_t name_length = 0;  // 0 when the set's name is unusable
    std::uint8_t flags = 0;
    std::uint8_t entry_count = 0;  // of the set, File entry included (at most 256 would not fit)
};

// Names and runs of the findings, one pool each.
struct FindingPools {
    std::string names;
    std::deque<RunFinding> runs;

    std::string_view name(std::uint32_t at, std::uint16_t length) const {
        return std::string_view(names).substr(at, length);
    }
};

struct SweepFindings {
    std::vector<SectorCopy> boot_sectors;   // FAT, NTFS and exFAT boot sectors and their copies
    std::vector<SectorCopy> table_sectors;  // sectors that read as an MBR or an extended boot record
    std::vector<SectorCopy> gpt_headers;    // "EFI PART" headers whose CRC holds
    // The metadata, each list in offset order. deque: grows without copying what it holds, so
    // its peak is its size.
    std::deque<NtfsRecordFinding> ntfs_records;
    std::deque<FatDirectoryStart> fat_directory_starts;
    std::deque<std::uint64_t> fat_directory_sectors;  // sectors that read as directory entries
    std::deque<ExfatSetFinding> exfat_sets;
    // NTFS index blocks ("INDX") that are the first of their folder's index (VCN 0): where a
    // folder record's index cluster lies, which places cluster 0 of a volume without a boot sector.
    std::deque<std::uint64_t> ntfs_first_index_blocks;
    // Sectors that start a FAT (FAT12, FAT16, FAT32 or exFAT): the media byte and the end marks
    // of entries 0 and 1, for volumes whose boot sectors are gone but whose FAT is not.
    std::deque<std::uint64_t> fat_table_starts;
    FindingPools pools;

    std::uint64_t bytes_swept = 0;  // up to where the pass came (the whole source unless stopped)
    std::uint64_t bytes_total = 0;
    bool cancelled = false;
    // Findings were dropped beyond the bounds that keep memory in check.
    bool truncated = false;
    std::vector<dal::ReadFailure> unreadable;  // blocks that did not read after their retries
};

}  // namespace tarnvik::lost
