// Fields of a loaded NTFS file record beyond what its attribute scan summarises: a resident
// attribute's value (the volume's name) and the allocated size of its unnamed data, which is
// whole clusters and so gives the cluster size of a volume whose boot sector is gone.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "scan/NtfsRecord.h"

namespace tarnvik::lost {

// The value of the first resident attribute of that type; empty when there is none.
std::span<const std::uint8_t> resident_value(const scan::NtfsRecord& record, std::uint32_t type);

// The allocated size of the unnamed data attribute that maps the stream from its first cluster,
// when it is non-resident; 0 otherwise.
std::uint64_t data_allocated_size(const scan::NtfsRecord& record);

// The cluster of the first index block of a folder's index allocation (the $I30 index), when it
// has one; nothing otherwise.
std::optional<std::uint64_t> first_index_cluster(const scan::NtfsRecord& record);

}  // namespace tarnvik::lost
