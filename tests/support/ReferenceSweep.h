// The block-by-block deep-scan sweep with the table-driven matcher, one lookup per byte: the
// oracle the engine's sweep must match in results, callbacks and checkpoints.
#pragma once

#include "deep/DeepScanOptions.h"
#include "deep/DeepScanResult.h"
#include "records/IBlockSource.h"

namespace tarnvik::testkit {

// Same contract as scan::sweep_source.
scan::DeepScanResult reference_sweep_source(const scan::DeepScanOptions& options, dal::IBlockSource& source);

}  // namespace tarnvik::testkit
