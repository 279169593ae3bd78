// Fuzz target: every structure walk over arbitrary bytes (the first byte picks the walk, the
// rest is the file), asserting what every outcome must satisfy: an end only inside the window,
// above zero, and no more reads than the budget allows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "scan/deep/StructureWalk.h"
#include "tests/support/MemoryBlockSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnvik::scan;
    if (size < 1) return 0;
    constexpr int kKinds = static_cast<int>(StructureKind::IsoMediaOtherBrands) + 1;
    const auto kind = static_cast<StructureKind>(data[0] % kKinds);
    // ISO 9660 and tar read far into a file: a sparse copy puts the input at the descriptor too.
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    if (kind == StructureKind::Iso9660) bytes.insert(bytes.begin(), 32768, 0);
    tarnvik::testkit::MemoryBlockSource source(bytes, 512);
    ReadBudget budget;
    budget.reads = 64;
    StructureReader in(source, 512, 0, bytes.size(), budget);
    const StructureOutcome outcome = walk_structure(kind, in);
    if (outcome.result == WalkResult::Ended && (outcome.length == 0 || outcome.length > bytes.size())) std::abort();
    if (in.reads() > budget.reads) std::abort();
    return 0;
}
