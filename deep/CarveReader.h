// How the carving reads the source: each read gives the bytes read_aligned would give, shown
// where they already are (in a piece the sweep holds) or else read into memory that is kept
// from one read to the next and from one candidate to the next, so that carving a file costs
// no allocation and no copy of bytes the sweep has read anyway.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/PageAlignedAllocator.h"
#include "records/IBlockSource.h"

namespace tarnvik::scan {

// Bytes of the source held in memory by whoever reads it ahead (the sweep's pieces).
class HeldBytes {
public:
    virtual ~HeldBytes() = default;
    // When held memory answers a read of [offset, offset + length) whole: the first stretch of
    // that memory, from offset on, up to length bytes (the rest follows in the stretches that
    // asking again from its end gives). Empty when the range is not wholly held. The memory
    // stays valid until the carve that asked returns.
    virtual std::span<const std::uint8_t> held(std::uint64_t offset, std::uint64_t length) const = 0;
};

class CarveReader {
public:
    // The source (and held, when given) must outlive the reader; one thread uses it.
    CarveReader(dal::IBlockSource& source, std::uint32_t sector_size, const HeldBytes* held = nullptr);
    ~CarveReader();
    CarveReader(const CarveReader&) = delete;
    CarveReader& operator=(const CarveReader&) = delete;

    // When held memory answers one read of [offset, offset + length) whole (held set): the
    // start of the first occurrence of pattern lying wholly inside the range, searched in
    // place, or nothing. Otherwise held is false and the caller reads the range itself.
    std::optional<std::uint64_t> find_held(std::uint64_t offset, std::uint64_t length,
                                           std::span<const std::uint8_t> pattern, bool& held);

    // One view of the source at a time, re-aimed by each read. Several may be open at once (a
    // walk reading while a check reads something else); each holds its own memory while open.
    class View {
    public:
        explicit View(CarveReader& reader) : reader_(reader) {}
        ~View();
        View(const View&) = delete;
        View& operator=(const View&) = delete;

        // One attempt, with the results of read_aligned(source, offset, length, sector_size):
        // bytes() are the usable bytes from offset (maybe fewer than length), failed() and
        // error_code() as its flag and code. The bytes stay valid until the next read through
        // this view or its end, and only while the carve that made it runs.
        void read(std::uint64_t offset, std::uint64_t length);
        std::span<const std::uint8_t> bytes() const { return bytes_; }
        bool failed() const { return failed_; }
        std::uint32_t error_code() const { return error_code_; }

    private:
        CarveReader& reader_;
        std::unique_ptr<PageAlignedBytes> buffer_;  // lent by the reader at the first read that needs memory
        std::span<const std::uint8_t> bytes_;
        bool failed_ = false;
        std::uint32_t error_code_ = 0;
    };

private:
    std::unique_ptr<PageAlignedBytes> lend();
    void take_back(std::unique_ptr<PageAlignedBytes> buffer);

    dal::IBlockSource& source_;
    const std::uint32_t sector_size_;
    const HeldBytes* const held_;
    // Memory of views that have ended, keeping its size: the views of the next candidate reuse it.
    std::vector<std::unique_ptr<PageAlignedBytes>> spare_;
    std::vector<std::uint8_t> seam_;  // find_held: the bytes around a boundary between two stretches
};

}  // namespace tarnvik::scan
