// Fuzz target: the lost-volume search's record recognisers over arbitrary bytes as a small source
// of 512-byte sectors: the sweep that picks out NTFS file records, FAT directory sectors and boot
// sectors, the volume search over what it found, and the NTFS and FAT rebuilds from it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lost/LostSweep.h"
#include "lost/VolumeRebuild.h"
#include "lost/VolumeSearch.h"
#include "tests/support/MemoryBlockSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnvik;
    std::vector<std::uint8_t> bytes(data, data + size);
    bytes.resize((bytes.size() + 511) / 512 * 512);
    testkit::MemoryBlockSource source(std::move(bytes));
    const auto findings = lost::sweep_for_volumes(source, {});
    (void)lost::find_volumes(findings, source, {});
    lost::SourceClaims claims;
    claims.finish();
    lost::RebuildHints hints;
    hints.starts = {0, 4096};
    for (auto& tree : lost::rebuild_ntfs(findings, hints, claims, source)) {
        std::vector<scan::ScanEntry> out;
        tree.entries(0, tree.size(), 0, out);
    }
    for (auto& tree : lost::rebuild_fat(findings, hints, claims, source)) {
        std::vector<scan::ScanEntry> out;
        tree.entries(0, tree.size(), 0, out);
    }
    return 0;
}
