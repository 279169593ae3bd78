// What a deep scan is asked to do, and the hooks through which it reports.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "dal/SourceIdentity.h"
#include "deep/CarvedFile.h"
#include "deep/FileSignature.h"
#include "deep/ScanProgress.h"

namespace tarnvik::scan {

class PauseGate;
class SweepMatchers;

struct DeepScanOptions {
    std::vector<FileSignature> signatures;  // empty: the built-in table
    // Built from exactly `signatures` by a caller that sweeps many sources with them; null: the
    // sweep builds its own.
    std::shared_ptr<const SweepMatchers> matchers;
    std::string checkpoint_path;                                            // empty: no checkpoint is read or written
    // What the checkpoint records of the source; unset: found from the source when there is a path.
    std::optional<dal::SourceIdentity> source_identity;
    // Called once, on the worker thread, with the files a checkpoint restored (before the sweep).
    std::function<void(const std::vector<CarvedFile>&)> on_files_restored;
    std::uint64_t stop_offset = std::numeric_limits<std::uint64_t>::max();  // no block starts at or beyond it
    std::int32_t retries = 2;                              // extra attempts for a failing block; negative counts as 0
    std::function<void(const CarvedFile&)> on_file_found;  // on the worker thread; may be empty
    std::stop_token stop_token;                            // set by the session for its run
    PauseGate* pause_gate = nullptr;                       // set by the session for its run
    std::function<void(const ScanProgress&)> on_progress;  // on the worker thread after every piece
    // On the worker thread once the sweep has ended, however it ended, before the session's
    // state tells so: for work the files found leave behind.
    std::function<void()> on_sweep_end;
    // How the sweep reads: the piece size (rounded down to whole blocks of kBlockSize; 0: the
    // source's sweep_read_plan, else 4 MiB), the reading threads (0: from the processor count, at
    // most 12), the pieces held in memory at once (0: a few more than the threads, at most 16 and
    // 64 MiB) and the reads in flight at once (0: the source's plan, else one per thread). One
    // block, 1 and 1 sweep one block after another without reading ahead.
    std::uint64_t piece_size = 0;
    std::size_t read_threads = 0;
    std::size_t pieces_in_memory = 0;
    std::size_t reads_in_flight = 0;
    // The sweep reads on the thread that carves, starting none (read_threads is then ignored):
    // for sweeps of small sources, where starting threads costs more than the sweep.
    bool read_on_calling_thread = false;
};

}  // namespace tarnvik::scan
