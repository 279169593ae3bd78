/*
 * Follows a file's clusters through a FAT on the source, whatever the entry width. whole_chain
 * asks entry for one link after another and gives a chain only if it ends after exactly the
 * expected number of clusters. entry keeps the last block it read, so neighbouring entries share
 * one read.
 */
#include "lost/FatChainReader.h"

#include "common/ByteReader.h"

namespace tarnvik::lost {
namespace {

// A multiple of 2 and 4, so in a table that starts on a sector boundary only FAT12 entries can
// cross from one block to the next.
constexpr std::uint64_t kBlock = 4096;
// No file the rebuild takes is longer: 2^20 clusters of up to 32 MiB.
constexpr std::uint64_t kMaxChain = 1u << 20;

}  // namespace

FatChainReader::FatChainReader(dal::IBlockSource& source, std::uint64_t table_offset, std::uint64_t table_length,
                               unsigned entry_bits)
    : source_(source), offset_(table_offset), length_(table_length), bits_(entry_bits) {}

std::optional<std::uint32_t> FatChainReader::entry(std::uint32_t n) {
    const bool wide = bits_ >= 28;
    // FAT12 packs two entries into three bytes: entries 4 and 5 are read at bytes 6 and 7, the
    // even one from the low 12 bits, the odd one from the high 12.
    const std::uint64_t at = bits_ == 12 ? std::uint64_t{n} * 3 / 2 : std::uint64_t{n} * (wide ? 4 : 2);
    const std::uint64_t width = wide ? 4 : 2;
    if (at + width > length_) return std::nullopt;
    const std::uint64_t block = (offset_ + at) / kBlock * kBlock;
    const std::uint64_t within = offset_ + at - block;
    if (within + width > kBlock) {
        // The two bytes of a FAT12 entry across two blocks: read just them.
        scan::AlignedRead pair;
        // In a table that starts on a block boundary, entry 2730 is such a case: its bytes are
        // 4095 and 4096.
        scan::read_aligned(source_, offset_ + at, width, source_.geometry().logical_sector_size, pair);
        if (pair.failed || pair.bytes.size() < width) return std::nullopt;
        const std::uint32_t v = common::ByteReader(pair.bytes.data(), width).le16(0);
        return (n & 1) ? v >> 4 : v & 0x0FFF;
    }
    if (block != block_at_) {
        scan::read_aligned(source_, block, kBlock, source_.geometry().logical_sector_size, block_);
        // Set even after a failed read, so further entries of that block give nothing without
        // reading it again.
        block_at_ = block;
    }
    if (block_.failed || block_.bytes.size() < within + width) return std::nullopt;
    const common::ByteReader r(block_.bytes.data(), block_.bytes.size());
    if (bits_ == 32) return r.le32(within);
    // The top four bits of a FAT32 entry are reserved and not part of the cluster number.
    if (bits_ == 28) return r.le32(within) & 0x0FFFFFFF;
    const std::uint32_t v = r.le16(within);
    if (bits_ == 16) return v;
    return (n & 1) ? v >> 4 : v & 0x0FFF;
}

bool FatChainReader::end_of_chain(std::uint32_t value) const {
    switch (bits_) {
    case 12: return value >= 0xFF8;
    case 16: return value >= 0xFFF8;
    case 28: return value >= 0x0FFFFFF8;
    default: return value >= 0xFFFFFFF8u;
    }
}

std::optional<std::vector<std::uint32_t>> FatChainReader::whole_chain(std::uint32_t first, std::uint64_t clusters) {
    if (first < 2 || clusters == 0 || clusters > kMaxChain) return std::nullopt;
    std::vector<std::uint32_t> chain;
    std::uint32_t c = first;
    // The expected count also stops a chain that loops: with 3 clusters expected, a third link
    // that is no end mark gives up.
    while (true) {
        chain.push_back(c);
        const auto next = entry(c);
        if (!next) return std::nullopt;
        const std::uint32_t v = *next;
        if (end_of_chain(v)) break;
        // Free, reserved or bad: not a chain any more; too long: not this file's.
        if (v < 2 || chain.size() >= clusters) return std::nullopt;
        c = v;
    }
    // Only a chain that ended too early can fail here.
    if (chain.size() != clusters) return std::nullopt;
    return chain;
}

}  // namespace tarnvik::lost
