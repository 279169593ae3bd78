// Fuzz target: the exFAT parser's probe and parse over arbitrary bytes as an in-memory drive.
// The first byte (the boot sector's jump code, which the parser ignores) also picks the drive's
// sector size, so reads that must be widened to whole 4096-byte sectors are exercised too.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "scan/ExfatParser.h"
#include "tests/support/MemoryBlockSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint32_t sector = size > 0 && (data[0] & 1) ? 4096 : 512;
    tarnvik::testkit::MemoryBlockSource source(std::vector<std::uint8_t>(data, data + size), sector);
    tarnvik::scan::ExfatParser parser;
    (void)parser.probe(source);
    (void)parser.parse(source);
    return 0;
}
