// Fuzz target: every structure walk over arbitrary bytes (the first byte picks the walk, the
// rest is the file; with FUZZ_WALK=N in the environment every input goes to walk N whole, so each
// walk can be given its own run), asserting what every outcome must satisfy: an end only inside the window,
// above zero, and no more reads than the budget allows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "deep/StructureWalk.h"
#include "tests/support/MemoryBlockSource.h"

namespace {

constexpr int kKinds = static_cast<int>(tarnvik::scan::StructureKind::IsoMediaOtherBrands) + 1;

// The walk FUZZ_WALK names, or -1 when it names none.
int chosen_walk() {
    const char* text = std::getenv("FUZZ_WALK");
    if (!text || !*text) return -1;
    const int n = std::atoi(text);
    return n >= 0 && n < kKinds ? n : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnvik::scan;
    static const int chosen = chosen_walk();
    const std::size_t skip = chosen < 0 ? 1 : 0;
    if (size < skip) return 0;
    const auto kind = static_cast<StructureKind>(chosen < 0 ? data[0] % kKinds : chosen);
    // ISO 9660 and tar read far into a file: a sparse copy puts the input at the descriptor too.
    std::vector<std::uint8_t> bytes(data + skip, data + size);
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
