// Fuzz target: the whole parser set over arbitrary bytes as an in-memory drive.
#include <cstddef>
#include <cstdint>

#include "scan/ParserSet.h"
#include "tests/support/MemoryBlockSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tarnvik::testkit::MemoryBlockSource source(std::vector<std::uint8_t>(data, data + size));
    auto parsers = tarnvik::scan::create_default_parsers();
    (void)tarnvik::scan::detect_file_system(parsers, source);
    (void)tarnvik::scan::parse_file_system(parsers, source);
    return 0;
}
