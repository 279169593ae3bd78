// Fuzz target: NtfsParser probe and parse over arbitrary bytes as an in-memory volume. The
// first input byte picks the sector size (512 or 4096) so both read paths are exercised.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "scan/NtfsParser.h"
#include "tests/support/MemoryBlockSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint32_t sector = (data[0] & 1) ? 4096 : 512;
    tarnvik::testkit::MemoryBlockSource source(std::vector<std::uint8_t>(data + 1, data + size), sector);
    tarnvik::scan::NtfsParser parser;
    (void)parser.probe(source);
    (void)parser.parse(source);
    return 0;
}
