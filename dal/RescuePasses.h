// The order in which a source that may be failing is read, so that readable data comes out
// first and a bad area costs few reads:
//  - copy: large reads in order; a read that fails marks its range non-trimmed and the copy
//    jumps ahead, the jump doubling while reads keep failing and falling back after a success;
//    then the same backwards over what the jumps left, so the data just past a bad area is
//    read from its far side;
//  - trim: each failed copy read is read sector by sector from both ends inward, up to the
//    first failure on each side; what lies between is non-scraped;
//  - scrape: the non-scraped sectors one by one; a sector that fails is a bad sector;
//  - retry: each pass of the retries reads the bad sectors once more.
// The same strategy serves a whole drive (a clone) and one read request (a recovered file, a
// preview), each at its own scale.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "common/PageAlignedAllocator.h"
#include "dal/ReadPacer.h"
#include "dal/RescueMap.h"
#include "records/IBlockSource.h"

namespace tarnvik::dal {

struct RescueScale {
    std::uint64_t copy_block = 1024 * 1024;  // a multiple of sector; copy reads never cross one
    std::uint64_t first_jump = 1024 * 1024;  // the jump after the first failed copy read
    std::uint64_t max_jump = 1024 * 1024;    // the jump doubles up to this
    std::uint32_t sector = 512;
    int retries = 0;
    // Copy reads sized by a ReadPacer (up to copy_block), so that one read takes a fraction of
    // a second on a slow source and a stop is answered soon.
    bool paced = false;
};

// The scale for a whole source of this size: 1 MiB copy reads (paced), jumps from 1 MiB up to
// 1 % of the source (at most 1 GiB).
RescueScale scale_for_source(std::uint64_t size, std::uint32_t sector, int retries);

enum class RescueEnd {
    Finished,     // every pass ran; whatever is not rescued now is a bad sector
    Cancelled,    // stop() said so before a read, or a read was cut short by IBlockSource::interrupt_reads
    WriteFailed,  // the writer refused a block
    SourceGone,   // a read failed in a way that means the source is gone; what was found failing in
                  // the seconds before (reads of a source on its way out) is untried again
};

class RescuePasses {
public:
    // Gets the bytes read for [pos, pos + n) of the map (n <= bytes.size()). The writer may swap
    // bytes with a (page-aligned) buffer of its own, to keep the data without a copy. False stops
    // the rescue.
    using Writer = std::function<bool(std::uint64_t pos, PageAlignedBytes& bytes, std::size_t n)>;
    // Asked before every read; true stops the rescue there.
    using Stop = std::function<bool()>;
    // Called after every read, with the map as it is now.
    using Progress = std::function<void(const RescueMap& map)>;

    // Position p of the map is byte base + p of the source; base and the map's size are
    // multiples of scale.sector, except that the map may end with a partial sector where the
    // source itself ends. source and map must outlive this object.
    RescuePasses(IBlockSource& source, RescueMap& map, std::uint64_t base, const RescueScale& scale);

    // Runs the passes from where the map stands: untried areas are copied, non-trimmed ones
    // trimmed, non-scraped ones scraped, and bad sectors retried scale.retries times.
    RescueEnd run(const Writer& write, const Stop& stop = {}, const Progress& progress = {});

    // Bytes read from the source by this object's runs; the error code of the read that found
    // the source gone.
    std::uint64_t bytes_read() const { return bytes_read_; }
    std::uint32_t gone_error() const { return gone_error_; }

private:
    // Reads [pos, pos + n) of the map; the bytes read whole from its start, in whole sectors
    // (all n when nothing failed). Cancelled and write failures are flagged in end_.
    std::uint64_t read(std::uint64_t pos, std::uint64_t n);
    bool stopped() const { return end_ != RescueEnd::Finished; }
    void copy_forward();
    void copy_backward();
    // Marks [from, to) non-trimmed after a failed copy read, remembering where the read ended.
    void failed(std::uint64_t from, std::uint64_t to);
    void trim();
    void trim(const MapBlock& block);
    void sector_pass(BlockStatus from);
    // Keeps a copy of the map now and then, to look back from when the source is found gone.
    void remember_map();
    // Areas first found failing since well before the source was found gone are untried again.
    void forget_recent_failures();

    IBlockSource& source_;
    RescueMap& map_;
    std::uint64_t base_;
    RescueScale scale_;
    const Writer* write_ = nullptr;
    const Stop* stop_ = nullptr;
    const Progress* progress_ = nullptr;
    PageAlignedBytes buffer_;  // page-aligned: a drive can read into it without a copy
    std::set<std::uint64_t> cuts_;  // the ends of this run's failed copy reads
    RescueEnd end_ = RescueEnd::Finished;
    ReadPacer pacer_;
    std::uint64_t bytes_read_ = 0;
    std::uint32_t gone_error_ = 0;
    std::deque<std::pair<std::chrono::steady_clock::time_point, RescueMap>> earlier_;  // oldest first
};

}  // namespace tarnvik::dal
