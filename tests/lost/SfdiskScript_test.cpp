// The sizes of the sfdisk script for volumes found by their boot sectors: a partition holds its
// volume whole, taken on to the next MiB only where that space is free.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lost/SfdiskScript.h"

namespace tarnvik::lost {
namespace {

constexpr std::uint64_t kMiB = 1 << 20;

FoundVolume fat32(std::uint64_t start, std::uint64_t length) {
    FoundVolume v;
    v.start = start;
    v.length = length;
    v.file_system = "FAT32";
    return v;
}

// The "start=..., size=..." of each line, in order.
std::vector<std::string> extents(const std::string& script) {
    std::vector<std::string> out;
    for (std::size_t at = script.find("start="); at != std::string::npos; at = script.find("start=", at + 1)) {
        const std::size_t end = script.find(", type=", at);
        out.push_back(script.substr(at, end - at));
    }
    return out;
}

TEST(SfdiskScript, SizesReachTheNextMebibyteOnlyWhereItIsFree) {
    struct Case {
        const char* what;
        std::vector<FoundVolume> volumes;
        std::uint64_t source_size;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // mkfs.vfat left 22 sectors out; the next volume starts on the next MiB.
        {"short of the next volume's MiB",
         {fat32(kMiB, 170 * kMiB - 22 * 512), fat32(171 * kMiB, 10 * kMiB)},
         512 * kMiB,
         {"start=2048, size=348160", "start=350208, size=20480"}},
        // A volume starting inside that MiB keeps the space for itself.
        {"next volume inside the MiB",
         {fat32(kMiB, 10 * kMiB - 4096), fat32(11 * kMiB - 2048, 10 * kMiB)},
         512 * kMiB,
         {"start=2048, size=20472", "start=22524, size=20480"}},
        // The last volume: up to the MiB that still lies inside the source, not past its end.
        {"last volume, room to the source's end",
         {fat32(kMiB, 10 * kMiB - 512)},
         11 * kMiB,
         {"start=2048, size=20480"}},
        {"last volume at the source's end",
         {fat32(kMiB, 10 * kMiB - 512)},
         11 * kMiB - 512,
         {"start=2048, size=20479"}},
        // A start no partitioning tool chose: the file system's own size.
        {"unaligned start", {fat32(63 * 512, 10 * kMiB - 512)}, 512 * kMiB, {"start=63, size=20479"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(extents(sfdisk_script(c.volumes, 512, c.source_size)), c.expected);
    }
}

// A GPT's last 33 sectors hold its backup entries and header: the last partition stops before.
TEST(SfdiskScript, TheLastGptPartitionLeavesTheBackupTableRoom) {
    FoundVolume v = fat32(kMiB, 10 * kMiB - 512);
    v.type_guid = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
    EXPECT_EQ(extents(sfdisk_script({v}, 512, 11 * kMiB)), std::vector<std::string>{"start=2048, size=20479"});
    EXPECT_EQ(extents(sfdisk_script({v}, 512, 12 * kMiB)), std::vector<std::string>{"start=2048, size=20480"});
}

}  // namespace
}  // namespace tarnvik::lost
