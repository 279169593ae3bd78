// The byte ranges [offset, offset + length) of the files carved so far, asked only whether a new
// candidate's start lies inside one of them.
#pragma once

#include <cstdint>
#include <vector>

namespace tarnvik::scan {

// Kept as the union of the ranges (disjoint, merged on insertion): a position lies inside some
// carved range exactly when it lies inside the union, so the answer is that of a walk over every
// range in carving order, in logarithmic time. The union is one sorted array: a file carved
// after the ones before it (the usual order) is appended, without an allocation of its own.
class CarvedRangeList {
public:
    void add(std::uint64_t start, std::uint64_t length);
    bool contains(std::uint64_t position) const;
    std::size_t disjoint_count() const { return union_.size(); }

private:
    struct Range {
        std::uint64_t start, end;  // end exclusive
    };
    std::vector<Range> union_;  // by start; disjoint, not touching
};

}  // namespace tarnvik::scan
