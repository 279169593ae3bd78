// Fuzz target: the whole parser set over arbitrary bytes as an in-memory drive, once with
// 512-byte and once with 4096-byte logical sectors. Besides crashes, hangs and leaks it
// catches detection and parsing disagreeing about which file system the bytes hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "scan/ParserSet.h"
#include "tests/support/MemoryBlockSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parsers = tarnvik::scan::create_default_parsers();
    for (std::uint32_t sector : {512U, 4096U}) {
        tarnvik::testkit::MemoryBlockSource source(std::vector<std::uint8_t>(data, data + size), sector);
        const std::string detected = tarnvik::scan::detect_file_system(parsers, source);
        const auto results = tarnvik::scan::parse_file_system(parsers, source);
        if (results.file_system != detected) std::abort();
    }
    return 0;
}
