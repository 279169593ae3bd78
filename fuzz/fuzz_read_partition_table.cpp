// Fuzz target: partition-table reading and file-system naming over arbitrary bytes as an
// in-memory drive, and, for a drive of 512-byte sectors, the choice of the sector size an image's
// table counts in (the table read both ways). The first byte picks the sector size (so 4096-byte
// drives are covered) and whether the GPT header CRCs are made valid, which lets mutations of
// the header fields reach the entry-array code instead of stopping at the checksum.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/Crc32.h"
#include "partition/GptHeaderLayout.h"
#include "partition/PartitionTable.h"
#include "partition/TableSectorSize.h"
#include "scan/ParserSet.h"
#include "scan/VolumeLayout.h"
#include "tests/support/MemoryBlockSource.h"

namespace {

void seal_gpt_header(std::vector<std::uint8_t>& disk, std::size_t at, std::uint32_t sector_size) {
    namespace layout = tarnvik::partition::gpt_header;
    if (at + sector_size > disk.size() || std::memcmp(&disk[at + layout::signature], "EFI PART", 8) != 0) return;
    std::uint32_t header_size = 0;
    // Little-endian hosts only; fine for fuzzing.
    std::memcpy(&header_size, &disk[at + layout::header_size], 4);
    header_size = std::min(header_size, sector_size);
    std::memset(&disk[at + layout::header_crc], 0, 4);
    const std::uint32_t crc = tarnvik::common::crc32(std::span<const std::uint8_t>(&disk[at], header_size));
    std::memcpy(&disk[at + layout::header_crc], &crc, 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint32_t sector_size = (data[0] & 1) ? 4096 : 512;
    std::vector<std::uint8_t> disk(data + 1, data + size);
    if (data[0] & 2) {
        seal_gpt_header(disk, sector_size, sector_size);
        const std::size_t sectors = disk.size() / sector_size;
        if (sectors > 0) seal_gpt_header(disk, (sectors - 1) * sector_size, sector_size);
    }
    tarnvik::testkit::MemoryBlockSource source(std::move(disk), sector_size);
    auto parsers = tarnvik::scan::create_default_parsers();
    auto layout = tarnvik::scan::read_volume_layout(source, parsers);
    if (sector_size == 512) {
        const auto chosen = tarnvik::partition::find_image_sector_size(source, tarnvik::scan::file_system_probe(parsers));
        if (chosen.size != 512 && chosen.size != 4096) std::abort();
    }
    return 0;
}
