// One place where a signature row's header occurs in swept data, and the order in which the
// sweep carves such hits.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "deep/FileSignature.h"

namespace tarnvik::scan {

struct HeaderHit {
    std::uint64_t end = 0;  // absolute position of the header's last byte
    std::uint32_t row = 0;  // index into the signature list

    bool operator==(const HeaderHit&) const = default;
};

// The order of a byte-by-byte sweep with the table-driven matcher: end position ascending; at
// one end position the longer header first, then row order.
inline void sort_hits(std::vector<HeaderHit>& hits, const std::vector<FileSignature>& signatures) {
    std::sort(hits.begin(), hits.end(), [&](const HeaderHit& a, const HeaderHit& b) {
        if (a.end != b.end) return a.end < b.end;
        const std::size_t la = signatures[a.row].header.size(), lb = signatures[b.row].header.size();
        if (la != lb) return la > lb;
        return a.row < b.row;
    });
}

}  // namespace tarnvik::scan
