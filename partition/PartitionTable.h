// Reading a drive's partition table (MBR with its extended-boot-record chain, or GPT behind a
// protective MBR) and naming the file system found in each partition.
#pragma once

#include <cstdint>
#include <optional>

#include "dal/IBlockSource.h"
#include "partition/PartitionLayout.h"
#include "scan/IFileSystemParser.h"

namespace tarnvik::partition {

// Entry-array bounds: a header asking for more is read as a GPT without partitions, so a
// hostile header costs at most 16 MiB.
inline constexpr std::uint32_t kMaxGptEntries = 4096;
inline constexpr std::uint32_t kMaxGptEntrySize = 4096;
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

// Never fails as a whole: a failed read or check ends that step and what was gathered so far
// comes back; the reads that failed with an error are listed in read_failures. A file system at
// byte 0 of the source (found by the parsers) means no table.
PartitionLayout read_partition_table(dal::IBlockSource& source, const scan::ParserSet& parsers);

// Sets filesystem of every entry: the first parser accepting a window over the partition, or
// empty for extended containers, empty entries, entries outside the 64-bit byte range, and
// partitions no parser recognises. First sectors that fail to read are added to read_failures.
void detect_filesystems(PartitionLayout& layout, dal::IBlockSource& source, const scan::ParserSet& parsers);

}  // namespace tarnvik::partition
