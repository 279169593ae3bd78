// Drive images for the tests of whole-drive scans: a partition table made by sfdisk with real
// volumes (mkfs.vfat with mtools, mkntfs with ntfscp, mkfs.exfat filled through exfat-fuse)
// copied into its partitions, and reading a found file back from the image by its extents.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "scan/ScanEntry.h"
#include "tests/support/FatImageBuilder.h"
#include "tests/support/LoopDevice.h"
#include "tests/support/ReadBack.h"
#include "tests/support/TestEnvironment.h"

namespace tarnvik::testkit {

using FileMap = std::map<std::string, std::vector<std::uint8_t>>;  // "/name" -> contents

// Files of the given sizes filled with pseudo-random bytes, each from its own seed (seed, seed + 1, ...).
inline FileMap random_files(std::initializer_list<std::pair<const char*, std::size_t>> sizes, std::uint64_t seed) {
    FileMap files;
    for (const auto& [path, size] : sizes) files[path] = pseudo_random_bytes(size, seed++);
    return files;
}

// Creates a sparse image of size_mib MiB holding the table that the sfdisk script describes.
inline bool make_table_image(const std::filesystem::path& image, unsigned size_mib, const std::string& script) {
    const std::string img = shell_quote(image.string());
    std::ofstream(image.string() + ".sfdisk") << script;
    return run_or_fail("rm -f " + img + " && truncate -s " + std::to_string(size_mib) + "M " + img + " && sfdisk -q " +
                       img + " < " + shell_quote(image.string() + ".sfdisk"));
}

// Copies a volume file into the image at start_sector (of 512 bytes).
inline bool place_volume(const std::filesystem::path& image, const std::filesystem::path& volume,
                         std::uint64_t start_sector) {
    return run_or_fail("dd if=" + shell_quote(volume.string()) + " of=" + shell_quote(image.string()) +
                       " bs=512 seek=" + std::to_string(start_sector) + " conv=notrunc,sparse status=none");
}

// A FAT32 volume of the given size holding files (in the root, in 8.3 upper-case names).
inline bool make_fat32_volume(const std::filesystem::path& volume, std::uint64_t bytes, const FileMap& files) {
    FatVolumeOptions options;
    options.volume_bytes = bytes;
    FatImageBuilder builder(options);
    for (const auto& [path, contents] : files) builder.write(path, contents);
    return builder.build(volume);
}

// An NTFS volume of size_mib MiB holding files in its root, written by ntfscp.
inline bool make_ntfs_volume(const std::filesystem::path& volume, unsigned size_mib, const FileMap& files) {
    const std::string vol = shell_quote(volume.string());
    if (!run_or_fail("rm -f " + vol + " && truncate -s " + std::to_string(size_mib) + "M " + vol +
                     " && mkntfs -F -Q -q " + vol + " >/dev/null 2>&1"))
        return false;
    TempDir scratch;
    for (const auto& [path, contents] : files) {
        const auto local = scratch / "file";
        write_file_bytes(local, contents);
        if (!run_or_fail("ntfscp -f -q " + vol + " " + shell_quote(local.string()) + " " + shell_quote(path)))
            return false;
    }
    return true;
}

// An exFAT volume of size_mib MiB holding files in its root, written through exfat-fuse on a
// loop device. Returns why it cannot be made here ("" when it was made; failures are reported).
inline std::string make_exfat_volume(const std::filesystem::path& volume, unsigned size_mib, const FileMap& files) {
    if (auto why = loop_devices_unavailable(); !why.empty()) return why;
    if (auto missing = missing_tool({"mkfs.exfat", "mount.exfat-fuse"}); !missing.empty())
        return "needs " + missing + " on PATH";
    if (!std::filesystem::exists("/dev/fuse")) return "needs FUSE (/dev/fuse)";
    const std::string vol = shell_quote(volume.string());
    if (!run_or_fail("rm -f " + vol + " && truncate -s " + std::to_string(size_mib) + "M " + vol + " && mkfs.exfat " +
                     vol + " >/dev/null"))
        return "";
    std::string error;
    auto loop = LoopDevice::attach(volume, error);
    if (!loop) {
        ADD_FAILURE() << error;
        return "";
    }
    TempDir mnt;
    if (!loop->mount("mount.exfat-fuse " + loop->node() + " " + shell_quote(mnt.path().string()), mnt.path(), error))
        return "exfat-fuse cannot mount here: " + error;
    for (const auto& [path, contents] : files) write_file_bytes(mnt.path().string() + path, contents);
    loop->detach();  // unmounts first, so everything is on the volume
    return "";
}

// Every file of files is listed exactly once in results, live, with the given partition index,
// and its extents read its bytes back from the drive image.
inline void expect_files_on_drive(const scan::ScanResults& results, const FileMap& files, int partition_index,
                                  const std::vector<std::uint8_t>& image) {
    for (const auto& [path, contents] : files) {
        int seen = 0;
        for (const auto& e : results.entries) {
            if (e.path != path) continue;
            ++seen;
            EXPECT_FALSE(e.deleted) << path;
            EXPECT_EQ(e.partition_index, partition_index) << path;
            EXPECT_TRUE(testkit::read_back(image, e) == contents) << path;
        }
        EXPECT_EQ(seen, 1) << path;
    }
}

}  // namespace tarnvik::testkit
