// Byte offsets of the two slots an extended boot record uses; both have the mbr_slot layout,
// and the record ends in the master boot record's signature.
#pragma once

#include <cstddef>

namespace tarnvik::partition::ebr {

inline constexpr std::size_t logical_slot = 0x1BE;  // the partition; its first LBA counts from this record
// The next record of the chain, or an unused slot at its end; its first LBA counts from the
// start of the extended partition.
inline constexpr std::size_t next_slot = 0x1CE;

}  // namespace tarnvik::partition::ebr
