// One exFAT volume during a parse: its boot-sector geometry, the first FAT and the allocation
// bitmap held in memory, cluster reads and cluster-chain walks.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "records/IBlockSource.h"
#include "records/ReadFailure.h"
#include "scan/ExfatBootSector.h"
#include "scan/ScanEntry.h"

namespace tarnvik::scan {

class ExfatVolume {
public:
    // Clusters followed in the root directory's chain while looking for the bitmap.
    static constexpr std::size_t kMaxDirectoryChain = 65'536;
    static constexpr std::size_t kMaxFileChain = 1'048'576;
    static constexpr std::size_t kMaxBitmapChain = 1'048'576;
    // The format's own limit on a directory's size.
    static constexpr std::uint64_t kMaxDirectoryBytes = 256ull << 20;

    // Reads the first FAT, as far as the cluster count needs and the source reaches, and the
    // allocation bitmap found in the root directory. The FAT is read around its unreadable
    // sectors, which cost only the chains through them: files stored contiguously need no FAT
    // at all. Empty when the FAT lies past the end of the source.
    static std::optional<ExfatVolume> open(dal::IBlockSource& source, const ExfatBootSector& boot);

    const ExfatBootSector& boot() const { return boot_; }
    std::uint64_t cluster_size() const { return boot_.cluster_size(); }

    // Reads length bytes at offset into out, whatever the source's sector alignment. False
    // when the range is not wholly inside the source or a read fails.
    bool read(std::uint64_t offset, std::uint64_t length, std::vector<std::uint8_t>& out) const;
    // The cluster lies wholly inside the source.
    bool cluster_in_source(std::uint32_t cluster) const;
    // Reads the cluster around its unreadable sectors, which come back as zeros. Returns the
    // bytes that could not be read (the whole cluster when it lies outside the source).
    std::uint64_t read_cluster_or_zero(std::uint32_t cluster, std::vector<std::uint8_t>& out);

    // The chain from start: stops at a repeated cluster, at a cluster without FAT entry (kept),
    // at a cluster whose FAT entry could not be read (kept; broken is then set), at an entry of
    // 0, 1, bad or end of chain, and after max clusters. Empty when start < 2.
    std::vector<std::uint32_t> chain(std::uint32_t start, std::size_t max, bool* broken = nullptr);
    // The chain cut into runs of consecutive clusters, one extent per run.
    std::vector<Extent> chain_extents(std::uint32_t start, std::size_t max, bool* broken = nullptr);
    // One extent over whole clusters from first holding size bytes; nothing when first < 2,
    // size is 0 or the range would not fit 64 bits.
    std::optional<Extent> contiguous_extent(std::uint32_t first, std::uint64_t size) const;
    // The allocation bitmap marks the cluster in use, or does not reach it (an empty bitmap
    // reaches none).
    bool cluster_in_use(std::uint64_t cluster) const;
    // Grade of a deleted file assumed to lie contiguously from first.
    Recoverability grade_deleted(std::uint32_t first, std::uint64_t size) const;

    const std::vector<std::uint8_t>& bitmap() const { return bitmap_; }
    std::uint64_t fat_entries() const { return fat_.size() / 4; }
    // The FAT entry of the cluster lies in a sector that could not be read.
    bool fat_entry_unreadable(std::uint32_t cluster) const;
    // Bytes of the FAT that could not be read.
    std::uint64_t fat_bytes_unread() const;

private:
    ExfatVolume(dal::IBlockSource& source, const ExfatBootSector& boot);
    bool load_fat();
    void load_bitmap();
    void read_bitmap_run(std::uint32_t first, std::uint64_t clusters, std::uint64_t wanted);
    // End of the whole sectors of the source.
    std::uint64_t source_end() const;
    // Clusters of the heap that lie wholly inside the source.
    std::uint64_t clusters_in_source() const;

    dal::IBlockSource* source_;
    ExfatBootSector boot_;
    std::uint32_t sector_size_;
    std::vector<std::uint8_t> fat_;
    std::vector<dal::ReadFailure> fat_holes_;  // byte ranges of fat_ that could not be read, in order
    std::vector<std::uint8_t> bitmap_;
    std::vector<std::uint8_t> scratch_;
    // Chain walks mark each cluster with the walk's stamp to refuse repeats without a set.
    std::vector<std::uint32_t> chain_marks_;
    std::uint32_t chain_stamp_ = 0;
};

}  // namespace tarnvik::scan
