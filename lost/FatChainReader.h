// Cluster chains read from a FAT on the source, entry by entry through a small cache, for the
// rebuild of FAT and exFAT volumes whose table may have outlived them. A chain is taken only
// when it is whole: it ends with an end-of-chain mark after exactly the clusters the file's size
// needs, without a loop or a free cluster; anything else says the table is not this file's.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "deep/AlignedRead.h"
#include "records/IBlockSource.h"

namespace tarnvik::lost {

class FatChainReader {
public:
    // The table at table_offset, table_length bytes, of entry_bits per entry: 12 and 16 for FAT12
    // and FAT16, 28 for FAT32 (kept in 32 bits), 32 for exFAT.
    FatChainReader(dal::IBlockSource& source, std::uint64_t table_offset, std::uint64_t table_length,
                   unsigned entry_bits);

    // The chain from first of exactly clusters clusters, or nothing.
    std::optional<std::vector<std::uint32_t>> whole_chain(std::uint32_t first, std::uint64_t clusters);

private:
    std::optional<std::uint32_t> entry(std::uint32_t n);
    bool end_of_chain(std::uint32_t value) const;

    dal::IBlockSource& source_;
    const std::uint64_t offset_;
    const std::uint64_t length_;
    const unsigned bits_;
    scan::AlignedRead block_;
    std::uint64_t block_at_ = UINT64_MAX;
};

}  // namespace tarnvik::lost
