// Fuzz target: the deep-scan sweep over arbitrary bytes as an in-memory drive, with the built-in
// table or with a few rows taken from the input, asserting what every carved file must satisfy:
// a length above zero, an end inside the source, and no start inside an earlier file's range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/BlockSize.h"
#include "deep/PieceSweep.h"
#include "deep/SweepMatchers.h"
#include "tests/support/MemoryBlockSource.h"

namespace {

using tarnvik::scan::FileSignature;

// Reads rows from the front of the input: a count, then per row a header, footer and secondary
// of 1 to 4 bytes, the numeric fields and the refinement, so that extreme offsets and sizes are
// tried, also with the JPEG and ZIP refinements on rows of any bytes.
class RowReader {
public:
    RowReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint64_t number() {
        const std::uint8_t kind = byte();
        switch (kind % 4) {
        case 0: return byte();
        case 1: return static_cast<std::uint64_t>(byte()) << 8 | byte();
        case 2: return UINT64_MAX - byte();
        default: {
            std::uint64_t v = 0;
            for (int i = 0; i < 8; ++i) v = v << 8 | byte();
            return v;
        }
        }
    }
    std::vector<std::uint8_t> bytes(std::size_t min) {
        std::vector<std::uint8_t> b(min + byte() % (5 - min));
        for (auto& x : b) x = byte();
        return b;
    }
    std::size_t used() const { return pos_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    tarnvik::scan::DeepScanOptions options;
    // Read on this thread, starting none, which keeps runs short; small pieces put piece
    // boundaries inside small inputs.
    options.read_on_calling_thread = true;
    options.piece_size = (data[0] & 4) ? 2 * tarnvik::kBlockSize : ((data[0] & 8) ? tarnvik::kBlockSize : 0);
    std::size_t image_start = 1;
    if (data[0] & 1) {
        // Built once: compiling the table's matchers takes far longer than sweeping an input.
        static const auto table = tarnvik::scan::builtin_signatures();
        static const auto matchers = std::make_shared<const tarnvik::scan::SweepMatchers>(table);
        options.signatures = table;
        options.matchers = matchers;
    } else {
        RowReader in(data + 1, size - 1);
        const int rows = 1 + in.byte() % 4;
        for (int i = 0; i < rows; ++i) {
            FileSignature s;
            s.name = "r";
            s.extension = ".r";
            s.header = in.bytes(1);
            if (in.byte() & 1) s.footer = in.bytes(1);
            if (in.byte() & 1) s.secondary = in.bytes(1);
            s.max_size = in.number();
            s.footer_inclusive = in.byte() & 1;
            s.header_offset = in.number();
            s.secondary_offset = in.number();
            s.size_field_offset = in.number();
            s.size_field_width = in.byte() % 10;
            s.size_field_big_endian = in.byte() & 1;
            s.size_adjust = static_cast<std::int64_t>(in.number());
            s.size_min = in.number();
            s.size_max = in.number();
            s.refinement = static_cast<tarnvik::scan::CarveRefinement>(in.byte() % 3);
            options.signatures.push_back(s);
        }
        image_start = 1 + in.used();
    }
    if (image_start > size) image_start = size;
    const std::uint32_t sector = (data[0] & 2) ? 4096 : 512;
    tarnvik::testkit::MemoryBlockSource source(std::vector<std::uint8_t>(data + image_start, data + size), sector);
    const std::uint64_t total = source.geometry().size_bytes;
    const auto result = tarnvik::scan::sweep_source(options, source);

    if (result.status != tarnvik::scan::DeepScanStatus::Completed || result.bytes_swept != total) std::abort();
    const auto& files = result.carved;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& f = files[i];
        if (f.length == 0 || f.offset > total || f.length > total - f.offset) std::abort();
        for (std::size_t j = 0; j < i; ++j)
            if (files[j].offset <= f.offset && f.offset - files[j].offset < files[j].length) std::abort();
    }
    return 0;
}
