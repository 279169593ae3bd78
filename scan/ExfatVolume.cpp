// exFAT volume state for one parse: bounded loads of the FAT and the allocation bitmap, reads
// widened to whole source sectors, chain walks and the grading of deleted files.
#include "scan/ExfatVolume.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "common/ByteReader.h"
#include "dal/ReadExact.h"
#include "dal/ReadOrZero.h"
#include "scan/ExfatEntryLayout.h"

namespace tarnvik::scan {

using common::ByteReader;
namespace {

// Largest single request; keeps every read well inside the 4 GiB request limit.
constexpr std::uint64_t kMaxRequest = 16ull << 20;
// Consecutive bitmap clusters read with one request.
constexpr std::uint64_t kBitmapRunBytes = 8ull << 20;

constexpr std::uint32_t kBadCluster = 0xFFFFFFF7u;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFFu;
// The entry type of the allocation bitmap in use.
constexpr std::uint8_t kBitmapEntry = exfat_entry::in_use | exfat_bitmap::type;

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0); }

}  // namespace

ExfatVolume::ExfatVolume(dal::IBlockSource& source, const ExfatBootSector& boot) : source_(&source), boot_(boot) {
    const std::uint32_t s = source.geometry().logical_sector_size;
    sector_size_ = s ? s : 512;
}

std::optional<ExfatVolume> ExfatVolume::open(dal::IBlockSource& source, const ExfatBootSector& boot) {
    ExfatVolume volume(source, boot);
    if (!volume.load_fat()) return std::nullopt;
    volume.load_bitmap();
    return volume;
}

std::uint64_t ExfatVolume::source_end() const {
    const std::uint64_t size = source_->geometry().size_bytes;
    return size - size % sector_size_;
}

std::uint64_t ExfatVolume::clusters_in_source() const {
    const std::uint64_t heap = std::uint64_t{boot_.heap_offset} * boot_.bytes_per_sector();
    const std::uint64_t end = source_end();
    return end > heap ? (end - heap) / cluster_size() : 0;
}

bool ExfatVolume::read(std::uint64_t offset, std::uint64_t length, std::vector<std::uint8_t>& out) const {
    const std::uint64_t end_limit = source_end();
    if (offset > end_limit || length > end_limit - offset) return false;
    if (length == 0) {
        out.clear();
        return true;
    }
    // Whole source sectors around the range; the source refuses anything else.
    const std::uint64_t start = offset - offset % sector_size_;
    std::uint64_t stop = offset + length;
    if (stop % sector_size_) stop += sector_size_ - stop % sector_size_;
    if (stop > end_limit) return false;
    if (start == offset && stop == offset + length && length <= kMaxRequest)
        return dal::read_exact(*source_, offset, length, out);

    std::uint64_t chunk_size = kMaxRequest - kMaxRequest % sector_size_;
    if (chunk_size == 0) chunk_size = sector_size_;
    out.assign(length, 0);
    std::vector<std::uint8_t> chunk;
    for (std::uint64_t at = start; at < stop; at += chunk_size) {
        const std::uint64_t n = std::min(chunk_size, stop - at);
        if (!dal::read_exact(*source_, at, n, chunk)) return false;
        // Copy the part of [at, at + n) that lies inside [offset, offset + length).
        const std::uint64_t from = std::max(at, offset);
        const std::uint64_t to = std::min(at + n, offset + length);
        if (from < to) std::memcpy(out.data() + (from - offset), chunk.data() + (from - at), to - from);
    }
    return true;
}

bool ExfatVolume::load_fat() {
    const std::uint64_t offset = std::uint64_t{boot_.fat_offset} * boot_.bytes_per_sector();
    const std::uint64_t end = source_end();
    if (offset > end) return false;
    // Entries 0 and 1 are reserved; cluster n has entry n. Only clusters the volume has and the
    // source holds need one, so a damaged FatLength or ClusterCount cannot size the allocation.
    const std::uint64_t clusters = std::min<std::uint64_t>(boot_.cluster_count, clusters_in_source());
    std::uint64_t length = std::uint64_t{boot_.fat_length} * boot_.bytes_per_sector();
    length = std::min(length, (clusters + 2) * 4);
    length = std::min(length, end - offset);
    // In pieces of one request each; every sector that does read is kept.
    fat_.assign(static_cast<std::size_t>(length), 0);
    std::vector<dal::ReadFailure> unreadable;
    for (std::uint64_t at = 0; at < length; at += kMaxRequest) {
        const std::uint64_t n = std::min(kMaxRequest, length - at);
        dal::read_or_zero(*source_, offset + at, std::span(fat_.data() + at, n), scratch_, unreadable);
    }
    for (const dal::ReadFailure& f : unreadable) fat_holes_.push_back({f.offset - offset, f.length});
    return true;
}

bool ExfatVolume::fat_entry_unreadable(std::uint32_t cluster) const {
    const std::uint64_t at = std::uint64_t{cluster} * 4;
    // The first hole that ends after the entry's first byte.
    const auto it = std::upper_bound(fat_holes_.begin(), fat_holes_.end(), at,
                                     [](std::uint64_t a, const dal::ReadFailure& h) { return a < h.offset + h.length; });
    return it != fat_holes_.end() && it->offset < at + 4;
}

bool ExfatVolume::cluster_in_source(std::uint32_t cluster) const {
    const std::uint64_t offset = boot_.cluster_offset(cluster);
    return offset <= source_end() && cluster_size() <= source_end() - offset;
}

std::uint64_t ExfatVolume::fat_bytes_unread() const {
    std::uint64_t bytes = 0;
    for (const dal::ReadFailure& h : fat_holes_) bytes += h.length;
    return bytes;
}

std::uint64_t ExfatVolume::read_cluster_or_zero(std::uint32_t cluster, std::vector<std::uint8_t>& out) {
    out.assign(static_cast<std::size_t>(cluster_size()), 0);
    if (!cluster_in_source(cluster)) return cluster_size();
    return dal::read_or_zero(*source_, boot_.cluster_offset(cluster), out, scratch_);
}

void ExfatVolume::load_bitmap() {
    // The bitmap's entry is in the root directory.
    const std::size_t max_root = static_cast<std::size_t>(
        std::min<std::uint64_t>(kMaxDirectoryChain, kMaxDirectoryBytes / cluster_size()));
    std::optional<std::pair<std::uint32_t, std::uint64_t>> found;
    std::vector<std::uint8_t> buffer;
    for (std::uint32_t c : chain(boot_.root_cluster, max_root)) {
        read_cluster_or_zero(c, buffer);  // an unreadable sector holds no entry; the next may
        for (std::size_t e = 0; e + exfat_entry::size <= buffer.size(); e += exfat_entry::size) {
            if (buffer[e + exfat_entry::entry_type] == kBitmapEntry) {
                found = {ByteReader(buffer).le32(e + exfat_bitmap::first_cluster),
                         ByteReader(buffer).le64(e + exfat_bitmap::data_length)};
                break;
            }
        }
        if (found) break;
    }
    if (!found) return;

    // Bits only for clusters the volume has and the source holds: anything beyond grades as
    // in use anyway, and a hostile length must not size the allocation.
    const std::uint64_t useful_clusters = std::min<std::uint64_t>(boot_.cluster_count, clusters_in_source());
    const std::uint64_t wanted = std::min(found->second, ceil_div(useful_clusters, 8));
    if (wanted == 0) return;
    const std::uint64_t cs = cluster_size();
    const std::size_t max_clusters = static_cast<std::size_t>(
        std::min<std::uint64_t>(kMaxBitmapChain, ceil_div(wanted, cs)));
    bitmap_.reserve(static_cast<std::size_t>(wanted));
    bool broken = false;
    std::vector<std::uint32_t> clusters = chain(found->first, max_clusters, &broken);
    // Formatting lays the bitmap out contiguously: where its chain cannot be read on, the
    // clusters after the last one known are the likeliest (the bitmap only grades).
    while (broken && clusters.size() < max_clusters && clusters.back() < 0xFFFFFFF6u)
        clusters.push_back(clusters.back() + 1);
    const std::uint64_t run_limit = std::max<std::uint64_t>(1, kBitmapRunBytes / cs);
    for (std::size_t i = 0; i < clusters.size() && bitmap_.size() < wanted;) {
        std::size_t j = i + 1;
        while (j < clusters.size() && j - i < run_limit && clusters[j] == clusters[j - 1] + 1) ++j;
        read_bitmap_run(clusters[i], j - i, wanted);
        i = j;
    }
    if (bitmap_.size() > wanted) bitmap_.resize(static_cast<std::size_t>(wanted));
}

void ExfatVolume::read_bitmap_run(std::uint32_t first, std::uint64_t clusters, std::uint64_t wanted) {
    const std::uint64_t cs = cluster_size();
    const std::uint64_t needed = std::min(clusters * cs, wanted - bitmap_.size());
    std::vector<std::uint8_t> buffer;
    if (read(boot_.cluster_offset(first), needed, buffer)) {
        bitmap_.insert(bitmap_.end(), buffer.begin(), buffer.end());
        return;
    }
    // Cluster by cluster; an unreadable one counts as all in use, so later bits keep their places.
    for (std::uint64_t k = 0; k < clusters && bitmap_.size() < wanted; ++k) {
        const std::uint64_t n = std::min(cs, wanted - bitmap_.size());
        if (read(boot_.cluster_offset(static_cast<std::uint32_t>(first + k)), n, buffer))
            bitmap_.insert(bitmap_.end(), buffer.begin(), buffer.end());
        else bitmap_.insert(bitmap_.end(), static_cast<std::size_t>(n), std::uint8_t{0xFF});
    }
}

std::vector<std::uint32_t> ExfatVolume::chain(std::uint32_t start, std::size_t max, bool* broken) {
    std::vector<std::uint32_t> result;
    if (broken) *broken = false;
    if (start < 2) return result;
    const std::uint64_t entries = fat_entries();
    if (chain_marks_.size() != entries) chain_marks_.assign(static_cast<std::size_t>(entries), 0);
    if (++chain_stamp_ == 0) {
        std::fill(chain_marks_.begin(), chain_marks_.end(), 0);
        chain_stamp_ = 1;
    }
    std::uint32_t c = start;
    while (c != kBadCluster && result.size() < max) {
        // A cluster without FAT entry can only be the last one, so only entries need marks.
        if (c < entries) {
            if (chain_marks_[c] == chain_stamp_) break;
            chain_marks_[c] = chain_stamp_;
        }
        result.push_back(c);
        if (c >= entries || result.size() >= max) break;
        if (fat_entry_unreadable(c)) {
            if (broken) *broken = true;
            break;
        }
        const std::uint32_t n = ByteReader(fat_).le32(std::size_t{c} * 4);
        if (n == 0 || n == 1 || n == kBadCluster || n == kEndOfChain) break;
        c = n;
    }
    return result;
}

std::vector<Extent> ExfatVolume::chain_extents(std::uint32_t start, std::size_t max, bool* broken) {
    std::vector<Extent> extents;
    const std::vector<std::uint32_t> clusters = chain(start, max, broken);
    const std::uint64_t cs = cluster_size();
    for (std::size_t i = 0; i < clusters.size();) {
        std::size_t j = i + 1;
        while (j < clusters.size() && clusters[j] == clusters[j - 1] + 1) ++j;
        extents.push_back(Extent{boot_.cluster_offset(clusters[i]), (j - i) * cs, false});
        i = j;
    }
    return extents;
}

std::optional<Extent> ExfatVolume::contiguous_extent(std::uint32_t first, std::uint64_t size) const {
    if (first < 2 || size == 0) return std::nullopt;
    const std::uint64_t cs = cluster_size();
    const std::uint64_t clusters = ceil_div(size, cs);
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    if (clusters > kMax / cs) return std::nullopt;
    const std::uint64_t offset = boot_.cluster_offset(first);
    if (clusters * cs > kMax - offset) return std::nullopt;
    return Extent{offset, clusters * cs, false};
}

bool ExfatVolume::cluster_in_use(std::uint64_t cluster) const {
    if (cluster < 2) return true;
    const std::uint64_t bit = cluster - 2;
    if (bit / 8 >= bitmap_.size()) return true;
    return (bitmap_[static_cast<std::size_t>(bit / 8)] & (1u << (bit % 8))) != 0;
}

Recoverability ExfatVolume::grade_deleted(std::uint32_t first, std::uint64_t size) const {
    if (first < 2 || size == 0 || bitmap_.empty()) return Recoverability::ClustersFree;
    const std::uint64_t clusters = ceil_div(size, cluster_size());
    // Ends within the bitmap's bits plus one: the first bit beyond it decides.
    for (std::uint64_t k = 0; k < clusters; ++k)
        if (cluster_in_use(std::uint64_t{first} + k)) return Recoverability::ClustersReused;
    return Recoverability::ClustersFree;
}

}  // namespace tarnvik::scan
