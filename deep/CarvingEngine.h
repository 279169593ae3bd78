// The carving procedure: decides, for a header the matcher has just completed, whether a file
// starts there and how long it is, and records it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "deep/CarveReader.h"
#include "deep/CarvedFile.h"
#include "deep/CarvedRangeList.h"
#include "deep/DeepScanResult.h"
#include "deep/FileSignature.h"
#include "deep/HeaderHit.h"
#include "deep/SignatureMatcher.h"
#include "records/IBlockSource.h"

namespace tarnvik::scan {

// Bounded pieces in which the carving reads ahead: the footer window, the JPEG segment walk and
// the search for the next candidate start. Memory per carve stays near these sizes whatever a
// row's max_size.
inline constexpr std::uint64_t kFooterPieceSize = 256 * 1024;
inline constexpr std::uint64_t kLookAheadPieceSize = 64 * 1024;

// Header hits a sweep has found anyway, offered to the look-ahead that ends a capped carve at
// the next candidate start, so that it need not match the same bytes again.
class SweptHits {
public:
    virtual ~SweptHits() = default;
    // Calls visit, in carving order, for each hit whose header lies wholly inside [from, limit)
    // until visit returns false, and returns limit (from itself when it offers nothing). limit
    // is the end of the data from `from` on that the sweep read without a gap and holds the hits
    // of, cut back to from + a whole number of chunks (or the end of the source when that ends
    // the data and is a whole number of sectors): reads of `chunk` bytes stepping from `from`
    // read well up to limit. Such a range holds exactly the hits a matcher started at `from`
    // finds in it.
    virtual std::uint64_t visit(std::uint64_t from, std::uint64_t chunk,
                                const std::function<bool(const HeaderHit&)>& visit) = 0;
};

// Everything carve_at needs, handed over by the sweep. The references must outlive the call.
struct CarveContext {
    const std::vector<FileSignature>& signatures;
    const SignatureMatcher& matcher;  // built from signatures; used read-only with states of its own
    CarvedRangeList& ranges;
    std::uint64_t source_size = 0;
    dal::IBlockSource& source;
    std::uint32_t sector_size = 512;
    DeepScanResult& result;                                // carved files are appended to result.carved
    std::function<void(const CarvedFile&)> on_file_found;  // may be empty
    std::function<void()> write_checkpoint;                // after each carve; may be empty
    SweptHits* swept_hits = nullptr;                       // may be null: the look-ahead reads and matches itself
    // Reads source (with sector_size) for every carve of the run, its memory kept from one
    // candidate to the next. May be null: each carve then reads through a reader of its own.
    CarveReader* reader = nullptr;
};

// Tries row `row_index` for the hit whose header's last byte is at absolute position end_position.
// Effects only: a CarvedFile appended, its range added, the callback and the checkpoint hook.
// Reads failing, data out of bounds or arithmetic that would overflow drop the candidate or the
// length field; nothing is reported.
void carve_at(CarveContext& context, std::size_t row_index, std::uint64_t end_position);

}  // namespace tarnvik::scan
