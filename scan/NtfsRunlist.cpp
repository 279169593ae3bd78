#include "scan/NtfsRunlist.h"

namespace tarnvik::scan {

std::vector<NtfsRun> NtfsRunlist::decode(const std::uint8_t* data, std::size_t size) {
    std::vector<NtfsRun> runs;
    std::uint64_t lcn = 0;
    std::size_t pos = 0;
    while (pos < size) {
        const std::uint8_t h = data[pos++];
        const unsigned l = h & 0x0F;
        const unsigned o = h >> 4;
        if (h == 0 || l == 0 || l > 8 || o > 8) break;
        if (size - pos < l) break;
        std::uint64_t length = 0;
        for (unsigned i = 0; i < l; ++i) length |= static_cast<std::uint64_t>(data[pos + i]) << (8 * i);
        pos += l;
        NtfsRun run;
        run.length = length;
        if (o == 0) {
            run.sparse = true;
        } else {
            if (size - pos < o) break;
            std::uint64_t delta = 0;
            for (unsigned i = 0; i < o; ++i) delta |= static_cast<std::uint64_t>(data[pos + i]) << (8 * i);
            pos += o;
            if (o < 8 && (data[pos - 1] & 0x80)) delta |= ~0ull << (8 * o);
            lcn += delta;  // two's-complement step, wraps like the on-disk signed delta
            run.lcn = lcn;
        }
        runs.push_back(run);
    }
    return runs;
}

bool NtfsRunlist::append_extents(const std::vector<NtfsRun>& runs, std::uint64_t cluster_size,
                                 std::vector<Extent>& extents) {
    if (cluster_size == 0) return false;
    const std::uint64_t max_clusters = UINT64_MAX / cluster_size;
    for (const NtfsRun& run : runs) {
        if (run.length == 0) continue;
        if (run.length > max_clusters || (!run.sparse && run.lcn > max_clusters)) return false;
        Extent e;
        e.length = run.length * cluster_size;
        e.sparse = run.sparse;
        e.offset = run.sparse ? 0 : run.lcn * cluster_size;
        extents.push_back(e);
    }
    return true;
}

}  // namespace tarnvik::scan
