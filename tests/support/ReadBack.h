// A scanned file's bytes read back from its extents, as a recovery reads them: what the parser
// and command-line tests compare with the bytes that were written.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "records/IBlockSource.h"
#include "scan/ScanEntry.h"

namespace tarnvik::testkit {

// The entry's data extents (zeros past its valid size) in order, cut to its size: sparse
// extents read as zeros without reading the source, and no byte past the size is read. Extents
// may start and end anywhere (resident NTFS data does); the reads cover them with whole sectors. Nothing when a byte that is needed
// lies past the end of the source or its read fails. Shorter than the size when the extents
// hold fewer bytes.
std::optional<std::vector<std::uint8_t>> read_back(dal::IBlockSource& source, const scan::ScanEntry& entry);

// The same from an image in memory, without copying it.
std::optional<std::vector<std::uint8_t>> read_back(const std::vector<std::uint8_t>& image,
                                                   const scan::ScanEntry& entry);

}  // namespace tarnvik::testkit
