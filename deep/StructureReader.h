// Bounded reads of one candidate file for the structure walks: positions count from the file's
// first byte, nothing beyond the window the row allows is read, and a walk's reads are capped.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "deep/CarveReader.h"
#include "records/IBlockSource.h"

namespace tarnvik::scan {

// What one walk may read: the number of reads from the source and the bytes they deliver. A
// walk that needs more is cut off; it then fails like one that met a read error.
struct ReadBudget {
    std::uint32_t reads = 2048;
    std::uint64_t bytes = 64ULL * 1024 * 1024;
};

class StructureReader {
public:
    // The window is [start, end) on the source; end never lies beyond the source's size. The
    // reader (or the source) must outlive this one; through a reader of the carving, the walk
    // reads what the sweep holds in place and reuses the memory of the walks before it.
    StructureReader(CarveReader& reader, std::uint64_t start, std::uint64_t end, ReadBudget budget = {});
    StructureReader(dal::IBlockSource& source, std::uint32_t sector_size, std::uint64_t start, std::uint64_t end,
                    ReadBudget budget = {});

    // Bytes from the file's first byte to the window's end.
    std::uint64_t size() const { return end_ - start_; }

    // n bytes at `at` into out; false when they are not all inside the window, a read fails or
    // the budget is spent.
    bool read(std::uint64_t at, std::uint64_t n, std::uint8_t* out);
    // The same bytes as read(), handed to use(span) piece by piece where they lie instead of
    // copied out (a checksum over a chunk); the pieces read are those read() reads. False as
    // read() is, after use has seen the bytes before the failure.
    template <class Use>
    bool read_in_place(std::uint64_t at, std::uint64_t n, Use&& use);
    bool bytes(std::uint64_t at, std::uint64_t n, std::vector<std::uint8_t>& out);

    std::optional<std::uint8_t> u8(std::uint64_t at);
    std::optional<std::uint16_t> u16le(std::uint64_t at);
    std::optional<std::uint16_t> u16be(std::uint64_t at);
    std::optional<std::uint32_t> u32le(std::uint64_t at);
    std::optional<std::uint32_t> u32be(std::uint64_t at);
    std::optional<std::uint64_t> u64le(std::uint64_t at);
    std::optional<std::uint64_t> u64be(std::uint64_t at);
    // An unsigned number of `width` bytes (1 to 8) in the given byte order, for formats that
    // name their order in their header (TIFF, ELF).
    std::optional<std::uint64_t> uint(std::uint64_t at, unsigned width, bool big_endian);
    // An unsigned LEB128 number of at most max_bytes bytes at `at` (RAR 5, wasm); moves `at`
    // past it.
    std::optional<std::uint64_t> leb128(std::uint64_t& at, unsigned max_bytes);
    // True when the bytes at `at` are exactly `expected`.
    bool matches(std::uint64_t at, const std::vector<std::uint8_t>& expected);

    // Position of the first occurrence of pattern lying wholly inside [from, to) (to capped at
    // the window), or nothing.
    std::optional<std::uint64_t> find(const std::vector<std::uint8_t>& pattern, std::uint64_t from, std::uint64_t to);

    std::uint32_t reads() const { return reads_; }

private:
    // Makes current a piece holding `want` bytes from `at` (fewer at the window's end).
    bool load(std::uint64_t at, std::uint64_t want);

    std::unique_ptr<CarveReader> own_;  // with the second constructor: a reader of the source alone
    CarveReader::View piece_;
    std::uint64_t start_;
    std::uint64_t end_;
    ReadBudget budget_;
    std::uint32_t reads_ = 0;
    std::uint64_t bytes_read_ = 0;
    std::uint64_t piece_start_ = 0;              // relative to start_
    std::span<const std::uint8_t> piece_bytes_;  // the piece from piece_start_; empty after a failed read
};

template <class Use>
bool StructureReader::read_in_place(std::uint64_t at, std::uint64_t n, Use&& use) {
    if (at > size() || n > size() - at) return false;
    while (n > 0) {
        if (!load(at, 1)) return false;
        const std::uint64_t offset = at - piece_start_;
        const std::uint64_t take = std::min(n, piece_bytes_.size() - offset);
        use(piece_bytes_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(take)));
        at += take;
        n -= take;
    }
    return true;
}

}  // namespace tarnvik::scan
