// Fuzz target: the reader of clone maps (this program's, with its source and check lines, and
// GNU ddrescue's) over arbitrary file contents. A map it takes tiles the source exactly, and one
// with this program's lines is taken only when its check line matches.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "output/MapFile.h"

namespace {

void check(const std::string& text, std::uint64_t size) {
    const auto loaded = tarnvik::target::parse_map_text(text, size);
    if (loaded.state == tarnvik::target::MapLoad::Damaged && loaded.detail.empty()) std::abort();
    if (loaded.state != tarnvik::target::MapLoad::Loaded) return;
    if (!loaded.map || loaded.map->size() != size) std::abort();
    std::uint64_t at = 0;
    for (const auto& b : loaded.map->blocks()) {
        if (b.pos != at || b.size == 0) std::abort();
        at += b.size;
    }
    if (at != size) std::abort();
    // A map with this program's lines is written back to the same map and record.
    if (loaded.record) {
        const auto again = tarnvik::target::parse_map_text(tarnvik::target::map_text(*loaded.map, *loaded.record), size);
        if (again.state != tarnvik::target::MapLoad::Loaded || !again.record ||
            again.record->generation != loaded.record->generation || again.map->blocks().size() != loaded.map->blocks().size())
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    check(text, 0x100000);
    check(text, 512);
    check(text, 0);
    return 0;
}
