// A source that pretends to be a large drive while holding only a small image in memory.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dal/IBlockSource.h"

namespace tarnvik::testkit {

// A source of any size that holds a few pieces of bytes at given offsets and zeros everywhere
// else, allocating only for the pieces. It keeps the sector contract, serves every aligned
// request in full whatever size_bytes says (as a drive of unknown size would), and records the
// largest request it was asked for.
class SparseBlockSource : public dal::IBlockSource {
public:
    explicit SparseBlockSource(std::uint64_t size_bytes, std::uint32_t sector = 512)
        : geometry_(dal::DeviceGeometry::make(size_bytes, sector, sector)) {}

    // Pieces must not overlap.
    void put(std::uint64_t offset, std::vector<std::uint8_t> bytes) { pieces_[offset] = std::move(bytes); }

    const dal::DeviceGeometry& geometry() const override { return geometry_; }
    bool is_writable() const override { return false; }
    dal::DeviceHealth health() const override { return {}; }
    dal::ReadResult read(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        dal::ReadResult r;
        largest_request_ = std::max<std::uint64_t>(largest_request_, buffer.size());
        const std::uint32_t sector = geometry_.logical_sector_size;
        if (offset % sector || buffer.size() % sector || buffer.size() >= (1ULL << 32)) {
            r.error = dal::IoError{offset, buffer.size(), EINVAL};
            return r;
        }
        std::fill(buffer.begin(), buffer.end(), 0);
        const std::uint64_t end = offset + buffer.size();
        for (const auto& [at, bytes] : pieces_) {
            const std::uint64_t from = std::max(at, offset), to = std::min<std::uint64_t>(at + bytes.size(), end);
            if (from < to) std::memcpy(buffer.data() + (from - offset), bytes.data() + (from - at), to - from);
        }
        r.bytes_read = buffer.size();
        r.elapsed_us = 1;
        return r;
    }
    std::uint64_t largest_request() const { return largest_request_; }

private:
    dal::DeviceGeometry geometry_;
    std::map<std::uint64_t, std::vector<std::uint8_t>> pieces_;
    std::uint64_t largest_request_ = 0;
};

}  // namespace tarnvik::testkit
