// The block of the deep scan, in one place for every layer that reads, records or tests by it.
#pragma once

#include <cstdint>

namespace tarnvik {

// The unit the deep scan is laid out in: pieces are whole blocks, a piece that does not read
// whole is read again block by block, unreadable areas are recorded as whole blocks, and a stop
// offset ends the sweep at a block boundary, so that defect lists and checkpoints line up from
// one run to the next. 4096 bytes is a whole number of sectors for the logical sector sizes
// drives report (512 and 4096), so a block read is always sector-aligned, and it is one physical
// sector of an Advanced Format drive, so a bad sector there spoils one block and no more.
inline constexpr std::uint64_t kBlockSize = 4096;

}  // namespace tarnvik
