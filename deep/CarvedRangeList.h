// The byte ranges [offset, offset + length) of the files carved so far, asked only whether a new
// candidate's start lies inside one of them.
#pragma once

#include <cstdint>
#include <map>

namespace tarnvik::scan {

// Kept as the union of the ranges (disjoint, merged on insertion): a position lies inside some
// carved range exactly when it lies inside the union, so the answer is that of a walk over every
// range in carving order, in logarithmic time.
class CarvedRangeList {
public:
    void add(std::uint64_t start, std::uint64_t length);
    bool contains(std::uint64_t position) const;
    std::size_t disjoint_count() const { return union_.size(); }

private:
    std::map<std::uint64_t, std::uint64_t> union_;  // start -> end (exclusive), disjoint, not touching
};

}  // namespace tarnvik::scan
