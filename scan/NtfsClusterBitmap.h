// The NTFS volume bitmap ($Bitmap, record 6) as the grading of deleted files asks it: is any
// cluster of a range in use?
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnvik::scan {

class NtfsClusterBitmap {
public:
    NtfsClusterBitmap() = default;
    // Bit k (byte k / 8, least significant bit first) is set when cluster k is in use.
    explicit NtfsClusterBitmap(std::vector<std::uint8_t> bytes);

    bool empty() const { return bytes_.empty(); }
    // True when any of clusters [first, first + count) is in use or lies beyond the bitmap.
    // Costs at most two partial blocks of bytes, however long the range.
    bool any_in_use(std::uint64_t first, std::uint64_t count) const;

private:
    static constexpr std::size_t kBlockBytes = 512;
    bool bit(std::uint64_t k) const { return (bytes_[k / 8] >> (k % 8)) & 1; }

    std::vector<std::uint8_t> bytes_;
    std::vector<std::uint64_t> nonzero_before_;  // non-zero bytes before each block, and in all
};

}  // namespace tarnvik::scan
