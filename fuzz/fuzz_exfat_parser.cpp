// Fuzz target: the exFAT parser's probe and parse over arbitrary bytes as an in-memory drive.
// The first byte (the boot sector's jump code, which the parser ignores) also picks the drive's
// sector size, so reads that must be widened to whole 4096-byte sectors are exercised too.
// When the input's last byte has its top bit set, one area of the volume fails to read, as on
// a failing drive: the three bytes before it give its first sector, the byte's other bits its
// length in sectors. The parse reads through a recorder of failed reads, as a quick scan does.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dal/ReadFailureRecorder.h"
#include "scan/ExfatParser.h"
#include "tests/support/FaultInjectingBlockSource.h"
#include "tests/support/MemoryBlockSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint32_t sector = size > 0 && (data[0] & 1) ? 4096 : 512;
    tarnvik::testkit::MemoryBlockSource memory(std::vector<std::uint8_t>(data, data + size), sector);
    tarnvik::testkit::FaultInjectingBlockSource faulty(memory);
    if (size >= 4 && (data[size - 1] & 0x80)) {
        const std::uint64_t first = data[size - 4] | (data[size - 3] << 8) | (data[size - 2] << 16);
        faulty.fail_range(first * 512, ((data[size - 1] & 0x7F) + 1ull) * 512);
    }
    tarnvik::dal::ReadFailureRecorder source(faulty);
    tarnvik::scan::ExfatParser parser;
    (void)parser.probe(source);
    (void)parser.parse(source);
    return 0;
}
