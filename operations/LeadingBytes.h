// The first bytes of a found file, read for a preview: as much as a picture or a text needs, in
// pieces small enough that a request given up (the user moved on) stops soon.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "records/IBlockSource.h"
#include "scan/ScanEntry.h"

namespace tarnvik::operations {

// The first min(limit, entry.size) bytes of entry, in the order of its data extents. Reads cover
// whole sectors and go in pieces of at most 1 MiB; what cannot be read, sparse extents and bytes
// past the valid size are zeros. The result is shorter only when the extents cover less than
// that. stop, when set, is asked before every read, those of a failing piece's sectors too; once
// it answers true nothing more is read and what was read comes back.
std::vector<std::uint8_t> read_leading_bytes(dal::IBlockSource& source, const scan::ScanEntry& entry,
                                             std::uint64_t limit, const std::function<bool()>& stop = {});

}  // namespace tarnvik::operations
