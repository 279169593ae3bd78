// Fuzz target: the lost-volume search's exFAT entry-set recogniser over arbitrary bytes as a small
// source of 512-byte sectors: the sweep that picks out sets by their checksum, and the exFAT
// rebuild that places them by the geometry boot sectors give or the sets vote for.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lost/LostSweep.h"
#include "lost/VolumeRebuild.h"
#include "tests/support/MemoryBlockSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnvik;
    std::vector<std::uint8_t> bytes(data, data + size);
    bytes.resize((bytes.size() + 511) / 512 * 512);
    testkit::MemoryBlockSource source(std::move(bytes));
    const auto findings = lost::sweep_for_volumes(source, {});
    lost::SourceClaims claims;
    claims.finish();
    for (auto& tree : lost::rebuild_exfat(findings, {}, claims, source)) {
        std::vector<scan::ScanEntry> out;
        tree.entries(0, tree.size(), 0, out);
    }
    return 0;
}
