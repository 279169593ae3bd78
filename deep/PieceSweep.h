// The deep-scan sweep on the calling thread: the source read in large pieces on worker threads
// while the calling thread carves, with the results, callbacks and checkpoints of a sweep that
// reads and matches one block after another with the table-driven matcher.
#pragma once

#include "deep/DeepScanOptions.h"
#include "deep/DeepScanResult.h"
#include "records/IBlockSource.h"

namespace tarnvik::scan {

// Honours options.stop_token and options.pause_gate (when set) before each piece, so a pause or
// a stop takes effect within one piece; options.signatures must not be empty to find anything.
DeepScanResult sweep_source(const DeepScanOptions& options, dal::IBlockSource& source);

}  // namespace tarnvik::scan
