// Reading a drive's partition table (MBR with its extended-boot-record chain, or GPT behind a
// protective MBR) and naming the file system found in each partition by a probe that the
// file-system layer above supplies.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "partition/PartitionLayout.h"
#include "records/IBlockSource.h"

namespace tarnvik::partition {

// Extended-boot records read from one chain.
inline constexpr std::uint32_t kMaxChainRecords = 128;

// The sector unit of the tables: the source's logical sector size, or 512 when it is 0.
std::uint32_t table_sector_size(const dal::IBlockSource& source);

struct ByteRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// Where an entry lies on the source in bytes; nothing when first_lba × sector_size,
// sector_count × sector_size or their sum does not fit in 64 bits.
std::optional<ByteRange> partition_byte_range(const PartitionEntry& entry, std::uint32_t sector_size);

// The name of the file system that starts at byte 0 of a source ("FAT32", "NTFS", ...), or empty
// when none is recognised there.
using FileSystemProbe = std::function<std::string(dal::IBlockSource&)>;

// Never fails as a whole: a failed read or check ends that step and what was gathered so far
// comes back; the reads that failed with an error are listed in read_failures. A file system at
// byte 0 of the source (as the probe finds it) means no table.
PartitionLayout read_partition_table(dal::IBlockSource& source, const FileSystemProbe& probe);

// The GPT whose header lies at header_lba, wherever that is (a backup header found away from
// the drive's last sector, a primary one behind a wiped protective MBR): scheme Gpt and its
// entries, or no entries with the outcome that says why.
PartitionLayout read_gpt_at(dal::IBlockSource& source, std::uint64_t header_lba);

// Sets filesystem of every entry: what the probe finds in a window over the partition, or
// empty for extended containers, empty entries, entries outside the 64-bit byte range, and
// partitions the probe does not recognise. First sectors that fail to read are added to
// read_failures.
void detect_filesystems(PartitionLayout& layout, dal::IBlockSource& source, const FileSystemProbe& probe);

}  // namespace tarnvik::partition
