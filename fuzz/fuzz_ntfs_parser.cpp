// Fuzz target: NtfsParser probe and parse over arbitrary bytes as an in-memory volume. The
// first input byte picks the sector size (512 or 4096) so both read paths are exercised.
// When the input's last byte has its top bit set, one area of the volume fails to read, as on
// a failing drive: the three bytes before it give its first sector, the byte's other bits its
// length in sectors. The parse reads through a recorder of failed reads, as a quick scan does.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dal/ReadFailureRecorder.h"
#include "scan/NtfsParser.h"
#include "tests/support/FaultInjectingBlockSource.h"
#include "tests/support/MemoryBlockSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint32_t sector = (data[0] & 1) ? 4096 : 512;
    tarnvik::testkit::MemoryBlockSource memory(std::vector<std::uint8_t>(data + 1, data + size), sector);
    tarnvik::testkit::FaultInjectingBlockSource faulty(memory);
    if (size >= 5 && (data[size - 1] & 0x80)) {
        const std::uint64_t first = data[size - 4] | (data[size - 3] << 8) | (data[size - 2] << 16);
        faulty.fail_range(first * 512, ((data[size - 1] & 0x7F) + 1ull) * 512);
    }
    tarnvik::dal::ReadFailureRecorder source(faulty);
    tarnvik::scan::NtfsParser parser;
    (void)parser.probe(source);
    (void)parser.parse(source);
    return 0;
}
