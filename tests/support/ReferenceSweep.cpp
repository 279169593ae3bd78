#include "tests/support/ReferenceSweep.h"

#include <algorithm>

#include "common/BlockSize.h"
#include "deep/AlignedRead.h"
#include "deep/CarvedRangeList.h"
#include "deep/CarvingEngine.h"
#include "deep/CheckpointWriter.h"
#include "deep/DeepScanCheckpoint.h"
#include "deep/PauseGate.h"
#include "deep/SignatureMatcher.h"

namespace tarnvik::testkit {

using namespace scan;

DeepScanResult reference_sweep_source(const DeepScanOptions& options, dal::IBlockSource& source) {
    const dal::DeviceGeometry& geometry = source.geometry();
    const std::uint64_t total = geometry.size_bytes;
    const std::uint32_t sector = geometry.logical_sector_size ? geometry.logical_sector_size : 512;
    const std::int32_t retries = std::max<std::int32_t>(0, options.retries);

    DeepScanResult result;
    result.status = DeepScanStatus::Failed;
    result.bytes_total = total;
    std::uint64_t resume = 0;  // R: everything before it has been swept
    const dal::SourceIdentity identity = options.source_identity ? *options.source_identity
                                         : options.checkpoint_path.empty() ? dal::SourceIdentity{}
                                                                           : dal::identify_source(source);
    if (!options.checkpoint_path.empty()) {
        auto restored = load_checkpoint(options.checkpoint_path, identity);
        if (restored.refused()) return result;
        if (restored.state == CheckpointState::Loaded) {
            resume = restored.data.resume_point;
            result.carved = std::move(restored.data.carved);
            result.defects = std::move(restored.data.defects);
        }
    }

    const SignatureMatcher matcher(options.signatures);
    CarvedRangeList ranges;
    for (const auto& f : result.carved) ranges.add(f.offset, f.length);

    CheckpointWriter checkpoint(options, identity);
    CarveContext context{options.signatures,
                         matcher,
                         ranges,
                         total,
                         source,
                         sector,
                         result,
                         options.on_file_found,
                         [&] { checkpoint.write_after_carve(resume, result); },
                         nullptr};
    const auto report = [&](std::uint64_t done) {
        if (options.on_progress) options.on_progress(ScanProgress{done, total, 0, 0, 0, false});
    };

    std::uint64_t block = resume / kBlockSize * kBlockSize;
    std::int32_t state = SignatureMatcher::kRoot;
    AlignedRead buf;

    // After a resume, run the matcher over the blocks before the first one, far enough back
    // that a header straddling the resume point is completed as in an uninterrupted run. These
    // bytes lie before the resume point, so they report no hit. One attempt each; if one fails,
    // start fresh at the first block, with no defect recorded for it.
    if (resume > 0 && block < total && matcher.longest_header() > 1) {
        const std::uint64_t back = std::min(resume, matcher.longest_header() - 1);
        for (std::uint64_t lead = (resume - back) / kBlockSize * kBlockSize; lead < block; lead += kBlockSize) {
            read_aligned(source, lead, kBlockSize, sector, buf);
            if (buf.failed) {
                state = SignatureMatcher::kRoot;
                break;
            }
            for (std::uint8_t b : buf.bytes) state = matcher.next(state, b);
        }
    }

    bool reached_end = true;
    while (block < total) {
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
        const std::uint64_t n = std::min(kBlockSize, total - block);
        read_aligned_with_retries(source, block, n, sector, retries, buf);
        if (buf.failed) {
            result.defects.push_back({block, n, buf.error_code});
            state = SignatureMatcher::kRoot;  // a header cannot span an unreadable block
            resume = block + n;
            checkpoint.write(resume, result);
            report(resume);
        } else {
            // The buffer is not touched by carving (it reads through buffers of its own).
            for (std::size_t i = 0; i < buf.bytes.size(); ++i) {
                const std::uint64_t position = block + i;
                state = matcher.next(state, buf.bytes[i]);
                if (position < resume) continue;  // hits ending before the resume point were reported before
                for (std::uint32_t row : matcher.outputs(state)) carve_at(context, row, position);
            }
            resume = block + buf.bytes.size();
            report(resume);
        }
        block += kBlockSize;
    }
    if (reached_end) {
        result.status = DeepScanStatus::Completed;
        block = total;
    }
    result.bytes_swept = block;
    checkpoint.write(result.bytes_swept, result);
    return result;
}

}  // namespace tarnvik::testkit
