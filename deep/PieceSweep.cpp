// The deep-scan sweep. Within a piece that read whole the hits come from the piece matcher; a
// header straddling the start of a piece is completed by running the table matcher over the
// piece's first bytes from the state the sweep carried there. Pieces that did not read whole
// are matched byte by byte over the blocks the pipeline read again, with the same results as
// a sweep that reads one block after another.
#include "deep/PieceSweep.h"

#include <algorithm>

#include "deep/AlignedRead.h"
#include "deep/CarvedRangeList.h"
#include "deep/CarvingEngine.h"
#include "deep/CheckpointWriter.h"
#include "deep/DeepScanCheckpoint.h"
#include "deep/PauseGate.h"
#include "deep/PieceCacheSource.h"
#include "deep/PieceMatcher.h"
#include "deep/SignatureMatcher.h"
#include "deep/SweepMatchers.h"
#include "deep/SweepPipeline.h"
#include "os/IOutputFile.h"

namespace tarnvik::scan {
namespace {

bool hit_before(const HeaderHit& a, const HeaderHit& b, const std::vector<FileSignature>& signatures) {
    if (a.end != b.end) return a.end < b.end;
    const std::size_t la = signatures[a.row].header.size(), lb = signatures[b.row].header.size();
    if (la != lb) return la > lb;
    return a.row < b.row;
}

// Calls visit for the hits of `first` and `second` merged in carving order, until it returns false.
template <typename Visit>
bool merge_hits(const std::vector<HeaderHit>& first, const std::vector<HeaderHit>& second,
                std::vector<HeaderHit>::const_iterator second_from, const std::vector<FileSignature>& signatures,
                Visit&& visit) {
    auto a = first.begin();
    auto b = second_from;
    while (a != first.end() || b != second.end()) {
        const bool take_a = b == second.end() || (a != first.end() && hit_before(*a, *b, signatures));
        if (!visit(take_a ? *a++ : *b++)) return false;
    }
    return true;
}

// The hits of the pieces from the current one on, for the look-ahead of a capped carve.
class PipelineHits final : public SweptHits {
public:
    PipelineHits(SweepPipeline& pipeline, const std::vector<FileSignature>& signatures, const SignatureMatcher& matcher,
                 std::uint64_t source_size, std::uint32_t sector_size)
        : pipeline_(pipeline),
          signatures_(signatures),
          matcher_(matcher),
          source_size_(source_size),
          source_size_sector_(sector_size) {}

    std::uint64_t visit(std::uint64_t from, std::uint64_t chunk,
                        const std::function<bool(const HeaderHit&)>& visit) override {
        const std::size_t index = pipeline_.current();
        const SweptPiece* piece = pipeline_.ready(index);
        const std::uint64_t sector = source_size_sector_;
        if (!piece || !piece->clean || from < piece->offset || from >= piece->offset + piece->length || chunk == 0 ||
            sector == 0 || kBlockSize % sector != 0)
            return from;
        const auto wanted = [&](const HeaderHit& hit) {
            // Only headers starting at or after from; hit.end + 1 >= header length always.
            return hit.end + 1 - signatures_[hit.row].header.size() >= from;
        };
        // Hits are handed on only below limit; the rest wait until the data reaches further.
        pending_.clear();
        std::size_t next_pending = 0;
        std::uint64_t limit = from;
        const auto extend = [&](std::uint64_t covered) {
            std::uint64_t l = from + (covered - from) / chunk * chunk;
            if (covered == source_size_ && source_size_ % sector == 0) l = covered;
            limit = std::max(limit, l);
            for (; next_pending < pending_.size() && pending_[next_pending].end < limit; ++next_pending)
                if (!visit(pending_[next_pending])) return false;
            return true;
        };
        const auto first = std::lower_bound(piece->hits.begin(), piece->hits.end(), from,
                                            [](const HeaderHit& h, std::uint64_t x) { return h.end < x; });
        for (auto it = first; it != piece->hits.end(); ++it)
            if (wanted(*it)) pending_.push_back(*it);
        if (!extend(piece->offset + piece->length)) return limit;
        const SweptPiece* previous = piece;
        const std::size_t last = std::min(index + pipeline_.window(), pipeline_.piece_count());
        for (std::size_t j = index + 1; j < last; ++j) {
            const SweptPiece& next = pipeline_.wait(j);
            if (!next.clean) break;
            straddling(*previous, next, from, boundary_);
            merge_hits(boundary_, next.hits, next.hits.begin(), signatures_, [&](const HeaderHit& hit) {
                if (wanted(hit)) pending_.push_back(hit);
                return true;
            });
            if (!extend(next.offset + next.length)) break;
            previous = &next;
        }
        return limit;
    }

private:
    // The hits whose header starts in `previous` and ends in `next` (adjacent clean pieces), at
    // or after from, in carving order.
    void straddling(const SweptPiece& previous, const SweptPiece& next, std::uint64_t from,
                    std::vector<HeaderHit>& out) const {
        out.clear();
        const std::uint64_t longest = matcher_.longest_header();
        if (longest < 2) return;
        const std::uint64_t before = std::min<std::uint64_t>(previous.length, longest - 1);
        const std::uint64_t after = std::min<std::uint64_t>(next.length, longest - 1);
        const std::uint64_t base = next.offset - before;
        std::int32_t state = SignatureMatcher::kRoot;
        for (std::uint64_t i = 0; i < before + after; ++i) {
            const std::uint8_t b = i < before
                                       ? previous.data.bytes[static_cast<std::size_t>(previous.length - before + i)]
                                       : next.data.bytes[static_cast<std::size_t>(i - before)];
            state = matcher_.next(state, b);
            if (i < before) continue;
            for (std::uint32_t row : matcher_.outputs(state)) {
                const std::uint64_t h = signatures_[row].header.size();
                const std::uint64_t match_start = base + i + 1 - h;
                if (match_start < next.offset && match_start >= from) out.push_back({base + i, row});
            }
        }
    }

    SweepPipeline& pipeline_;
    const std::vector<FileSignature>& signatures_;
    const SignatureMatcher& matcher_;
    const std::uint64_t source_size_;
    const std::uint32_t source_size_sector_;
    std::vector<HeaderHit> pending_, boundary_;  // reused from one look-ahead to the next
};

}  // namespace

DeepScanResult sweep_source(const DeepScanOptions& options, dal::IBlockSource& source) {
    const dal::DeviceGeometry& geometry = source.geometry();
    const std::uint64_t total = geometry.size_bytes;
    const std::uint32_t sector = geometry.logical_sector_size ? geometry.logical_sector_size : 512;
    const std::int32_t retries = std::max<std::int32_t>(0, options.retries);

    DeepScanResult result;
    result.status = DeepScanStatus::Failed;
    result.bytes_total = total;
    std::uint64_t resume = 0;  // everything before it has been swept
    const dal::SourceIdentity identity =
        options.source_identity ? *options.source_identity
        : options.checkpoint_path.empty()
            ? dal::SourceIdentity{}
            : dal::identify_source(source, [&options] { return options.stop_token.stop_requested(); });
    if (options.stop_token.stop_requested()) {
        result.status = DeepScanStatus::Cancelled;
        return result;
    }
    if (!options.checkpoint_path.empty()) {
        auto restored = load_checkpoint(options.checkpoint_path, identity);
        // A checkpoint that cannot be this source's record is left as it is, and nothing is swept.
        if (restored.refused()) {
            result.failure = checkpoint_refusal(options.checkpoint_path, restored, identity);
            return result;
        }
        if (restored.state == CheckpointState::Loaded) {
            resume = restored.data.resume_point;
            result.carved = std::move(restored.data.carved);
            result.defects = std::move(restored.data.defects);
            if (options.on_files_restored && !result.carved.empty()) options.on_files_restored(result.carved);
        }
    }

    const std::shared_ptr<const SweepMatchers> matchers =
        options.matchers ? options.matchers : std::make_shared<const SweepMatchers>(options.signatures);
    const SignatureMatcher& matcher = matchers->states();
    CarvedRangeList ranges;
    for (const auto& f : result.carved) ranges.add(f.offset, f.length);
    CheckpointWriter checkpoint(options, identity);
    const auto report = [&](std::uint64_t done) {
        if (options.on_progress) options.on_progress(ScanProgress{done, total, 0, 0, 0, false});
    };

    std::uint64_t block = resume / kBlockSize * kBlockSize;
    std::int32_t state = SignatureMatcher::kRoot;

    // After a resume, the matcher runs over the blocks just before the first one, so that a
    // header straddling the resume point is completed as in an uninterrupted run (one attempt
    // each; if one fails, matching starts fresh at the first block).
    if (resume > 0 && block < total && matcher.longest_header() > 1) {
        const std::uint64_t back = std::min(resume, matcher.longest_header() - 1);
        AlignedRead buf;
        for (std::uint64_t lead = (resume - back) / kBlockSize * kBlockSize; lead < block; lead += kBlockSize) {
            read_aligned(source, lead, kBlockSize, sector, buf);
            if (buf.failed) {
                state = SignatureMatcher::kRoot;
                break;
            }
            for (std::uint8_t b : buf.bytes) state = matcher.next(state, b);
        }
    }

    // No block starting at or beyond stop_offset is swept.
    std::uint64_t end = total;
    if (options.stop_offset < total) {
        const std::uint64_t limit = options.stop_offset == 0
                                        ? 0
                                        : ((options.stop_offset - 1) / kBlockSize + 1) * kBlockSize;
        end = std::min(total, std::max(block, limit));
    }

    // A drive's own plan fills in what the options leave open.
    const dal::SweepReadPlan plan = source.sweep_read_plan();
    SweepPipelineSettings settings;
    if (const std::uint64_t size = options.piece_size ? options.piece_size : plan.read_size) settings.piece_size = size;
    settings.threads = options.read_threads;
    settings.window = options.pieces_in_memory;
    settings.reads_in_flight = options.reads_in_flight ? options.reads_in_flight : plan.reads_in_flight;
    settings.on_calling_thread = options.read_on_calling_thread;
    settings.stop = [&options] { return options.stop_token.stop_requested(); };
    SweepPipeline pipeline(source, matchers->pieces(), options.signatures, block, end, sector, retries, settings);
    PieceCacheSource cached(source, pipeline);
    PipelineHits swept_hits(pipeline, options.signatures, matcher, total, sector);
    CarveReader reader(cached, sector, &cached);
    std::uint64_t carve_resume = resume;  // what a checkpoint written after a carve records
    const auto stopping = [&options] { return options.stop_token.stop_requested(); };
    // A carve the stop cut short may have read less than it needed: what it found is neither
    // reported nor kept (it is dropped below), and the next run carves it again. A file reported
    // before the stop came was carved whole: it is kept, as the user has seen it.
    std::size_t reported_in_carve = 0;
    CarveContext context{options.signatures,
                         matcher,
                         ranges,
                         total,
                         cached,
                         sector,
                         result,
                         [&](const CarvedFile& f) {
                             if (stopping()) return;
                             ++reported_in_carve;
                             if (options.on_file_found) options.on_file_found(f);
                         },
                         [&] {
                             if (!stopping()) checkpoint.write_after_carve(carve_resume, result);
                         },
                         &swept_hits,
                         &reader};
    bool cut_short = false;  // a carve was stopped inside the piece being carved
    const auto carve = [&](std::size_t row, std::uint64_t end_position) {
        const std::size_t before = result.carved.size();
        reported_in_carve = 0;
        carve_at(context, row, end_position);
        if (!stopping()) return true;
        result.carved.resize(std::min(result.carved.size(), before + reported_in_carve));
        cut_short = true;
        return false;
    };

    const std::uint64_t longest = matcher.longest_header();
    std::vector<HeaderHit> straddle;
    const auto carve_clean_piece = [&](const SweptPiece& piece) {
        const auto& bytes = piece.data.bytes;
        const std::uint64_t n = piece.length;
        // Headers that began before the piece end within its first longest - 1 bytes.
        straddle.clear();
        const std::uint64_t lead = longest > 0 ? std::min(n, longest - 1) : 0;
        for (std::uint64_t i = 0; i < lead; ++i) {
            state = matcher.next(state, bytes[static_cast<std::size_t>(i)]);
            for (std::uint32_t row : matcher.outputs(state))
                if (options.signatures[row].header.size() > i + 1) straddle.push_back({piece.offset + i, row});
        }
        // The state after the piece depends on its last `longest` bytes alone when it has them.
        if (longest > 0 && n >= longest) {
            state = SignatureMatcher::kRoot;
            for (std::uint64_t i = n - longest; i < n; ++i)
                state = matcher.next(state, bytes[static_cast<std::size_t>(i)]);
        } else {
            for (std::uint64_t i = lead; i < n; ++i) state = matcher.next(state, bytes[static_cast<std::size_t>(i)]);
        }
        const std::uint64_t resume_at_start = resume;
        merge_hits(straddle, piece.hits, piece.hits.begin(), options.signatures, [&](const HeaderHit& hit) {
            const std::uint64_t hit_block = hit.end / kBlockSize * kBlockSize;
            const std::uint64_t block_resume = hit_block == piece.offset ? resume_at_start : hit_block;
            if (hit.end < block_resume) return true;  // reported before the resume point
            carve_resume = block_resume;
            return carve(hit.row, hit.end);
        });
        if (!cut_short) resume = piece.offset + n;
    };
    const auto carve_blocks = [&](const SweptPiece& piece) {
        for (const SweptBlock& b : piece.blocks) {
            if (b.read.failed) {
                result.defects.push_back({b.offset, b.length, b.read.error_code});
                state = SignatureMatcher::kRoot;  // a header cannot span an unreadable block
                resume = b.offset + b.length;
                checkpoint.write(resume, result);
                continue;
            }
            carve_resume = resume;
            for (std::size_t i = 0; i < b.read.bytes.size(); ++i) {
                const std::uint64_t position = b.offset + i;
                state = matcher.next(state, b.read.bytes[i]);
                if (position < resume) continue;
                for (std::uint32_t row : matcher.outputs(state))
                    if (!carve(row, position)) return;
            }
            resume = b.offset + b.read.bytes.size();
        }
    };

    bool reached_end = true;
    for (std::size_t index = 0; block < total; ++index) {
        if (options.pause_gate) options.pause_gate->wait(options.stop_token);
        if (options.stop_token.stop_requested()) {
            result.status = DeepScanStatus::Cancelled;
            reached_end = false;
            break;
        }
        if (block >= options.stop_offset) {
            result.status = DeepScanStatus::LimitReached;
            reached_end = false;
            break;
        }
        const SweptPiece& piece = pipeline.wait(index);
        if (piece.gone) {
            // Every later read would fail too: the rest is left unswept, for a later run.
            result.status = DeepScanStatus::Failed;
            result.source_gone = true;
            result.failure = "The source disappeared after " + std::to_string(resume) + " bytes (" +
                             os::error_text(piece.gone_error) + ")";
            reached_end = false;
            break;
        }
        if (piece.stopped) {
            result.status = DeepScanStatus::Cancelled;
            reached_end = false;
            break;
        }
        if (piece.clean) carve_clean_piece(piece);
        else carve_blocks(piece);
        if (cut_short) {
            // Swept up to the block the stopped carve began in; the rest of the piece is for the next run.
            result.status = DeepScanStatus::Cancelled;
            reached_end = false;
            block = resume / kBlockSize * kBlockSize;
            break;
        }
        block = piece.offset + piece.length;
        report(resume);
        pipeline.advance();
    }
    if (reached_end) {
        result.status = DeepScanStatus::Completed;
        block = total;
    }
    result.bytes_swept = block;
    checkpoint.write(result.bytes_swept, result);
    return result;
}

}  // namespace tarnvik::scan
