// An area of a source where a metadata read failed: the partition-table reader and the parsers
// list them with their results, so that what lay there is reported missing, not silently absent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnvik::dal {

// A read that failed with a read error (not merely ended at the end of the source): what lay
// there (a boot sector, a directory, a file table, a partition table) is missing from the results.
struct ReadFailure {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    bool operator==(const ReadFailure&) const = default;
};

// At most this many areas are kept in one list: a failing drive may fail every read.
inline constexpr std::size_t kMaxReadFailures = 1024;

// Adds failure to a list kept in offset order, merged with the areas it overlaps or touches, so
// that one bad area read many times is one item. Once the list is full a new separate area is
// not listed.
void add_read_failure(std::vector<ReadFailure>& failures, ReadFailure failure);

// Takes read off the areas of a list kept by add_read_failure: those bytes were read after all
// (a later, smaller read of a failed area gave them), so they are not lost. An area that read
// cuts in two is split only while the list has room; a full list keeps it whole.
void remove_read_area(std::vector<ReadFailure>& failures, ReadFailure read);

}  // namespace tarnvik::dal
