/*
 * Makes a partitioned image and works out which of its bytes are to fail. A FAT volume is built
 * and copied in behind the partition table, then parsed to learn where each file landed, and four
 * boundaries between neighbouring files become the areas. These go into a map file, while the
 * image itself stays readable.
 */
#include "tests/support/FailingDrive.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "scan/ParserSet.h"
#include "tests/support/FatImageBuilder.h"
#include "tests/support/MemoryBlockSource.h"

namespace tarnvik::testkit {
namespace {

constexpr std::uint64_t kPage = 4096;
// Must agree with start=2048 and seek=2048 below, or the areas miss the files.
constexpr std::uint64_t kVolumeStart = 2048 * 512;
constexpr std::uint64_t kVolumeBytes = 40ULL << 20;

std::string q(const std::filesystem::path& p) { return shell_quote(p.string()); }

}  // namespace

// The drive must come in empty, since areas already in it would count towards the four.
bool make_failing_drive(const TempDir& dir, FailingDrive& drive) {
    FatVolumeOptions options;
    options.volume_bytes = kVolumeBytes;
    FatImageBuilder builder(options);
    for (int i = 1; i <= 60; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/F%02d.BIN", i);
        drive.files[name] = pseudo_random_bytes(20000 + 997 * i, 500 + i);
        builder.write(name, drive.files[name]);
    }
    const auto volume = dir / "failing-drive.vol";
    if (!builder.build(volume)) return false;
    drive.image = dir / "failing-drive.img";
    std::ofstream(dir / "failing-drive.sfdisk") << "label: dos\nstart=2048, size=" << kVolumeBytes / 512
                                                << ", type=c\n";
    // notrunc keeps the 48 MiB length; sparse may skip zero blocks because truncate left zeros
    // there.
    if (!run_or_fail("truncate -s 48M " + q(drive.image) + " && sfdisk -q " + q(drive.image) + " < " +
                     q(dir / "failing-drive.sfdisk") + " && dd if=" + q(volume) + " of=" + q(drive.image) +
                     " bs=512 seek=2048 conv=notrunc,sparse status=none"))
        return false;

    // Where each file's data lies on the drive, in the order of its clusters.
    MemoryBlockSource source(read_file_bytes(volume));
    const auto results = scan::parse_file_system(scan::create_default_parsers(), source);
    struct Placed {
        std::string path;
        std::uint64_t start = 0, end = 0;  // of its clusters, contiguous
    };
    std::vector<Placed> placed;
    for (const auto& e : results.entries) {
        if (e.directory || !drive.files.count(e.path)) continue;
        // One start and end can describe a file only when it is a single run.
        if (e.extents.size() != 1) {
            ADD_FAILURE() << e.path << " is not contiguous";
            return false;
        }
        placed.push_back({e.path, kVolumeStart + e.extents[0].offset, kVolumeStart + e.extents[0].offset + e.extents[0].length});
    }
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.start < b.start; });
    // Four pairs of files whose clusters follow each other (the root folder's own clusters sit
    // between some), far apart.
    for (std::size_t k = 5; k + 1 < placed.size() && drive.areas.size() < 4; ++k) {
        if (placed[k].end != placed[k + 1].start) continue;
        const std::uint64_t boundary = placed[k + 1].start;
        // Rounds outwards to whole pages, with at least one byte on each side: boundary 0x201200
        // gives 0x201000 to 0x202000, while the aligned 0x201000 gives two pages, 0x200000 to
        // 0x202000.
        const std::uint64_t from = (boundary - 1) / kPage * kPage, to = (boundary + kPage) / kPage * kPage;
        drive.areas.push_back({from, to - from});
        drive.damaged.insert(placed[k].path);
        drive.damaged.insert(placed[k + 1].path);
        // With the loop's own step the search resumes 13 files on, so no file is in two pairs.
        k += 12;
    }
    if (drive.areas.size() != 4) {
        ADD_FAILURE() << "no four pairs of files in a row";
        return false;
    }
    const auto hex = [](std::uint64_t v) {
        char text[24];
        std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
        return std::string(text);
    };
    std::string map = "0 + 1\n";
    std::uint64_t at = 0;
    // The areas ascend without overlap, which keeps the unsigned gap a.offset - at from wrapping.
    for (const auto& a : drive.areas) {
        map += hex(at) + " " + hex(a.offset - at) + " +\n" + hex(a.offset) + " " + hex(a.length) + " -\n";
        at = a.offset + a.length;
    }
    // The last readable run reaches the end of the image, so the map covers every byte.
    map += hex(at) + " " + hex(std::filesystem::file_size(drive.image) - at) + " +\n";
    drive.bad_map = dir / "failing-drive.bad.map";
    write_file_bytes(drive.bad_map, std::vector<std::uint8_t>(map.begin(), map.end()));
    return true;
}

}  // namespace tarnvik::testkit
