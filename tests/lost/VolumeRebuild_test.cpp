// Volumes rebuilt from their metadata alone, on volumes made by the real tools whose boot
// sectors (and more) are then gone: FAT32 from mkfs.vfat and mtools with a folder spread over
// clusters and a fragmented file, with its FAT surviving and without it; two FAT32 volumes back
// to back formatted again with other cluster sizes; NTFS from mkntfs and ntfscp with its file
// table's first records gone too; and, through FUSE, NTFS folders and exFAT folders at odd starts
// placed by their indexes and entry sets alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "dal/RawDeviceBlockSource.h"
#include "operations/SearchedQuickScan.h"
#include "os/IRawDevice.h"
#include "tests/support/FatImageBuilder.h"
#include "tests/support/ReadBack.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using testkit::shell_quote;
using testkit::TempDir;
namespace fs = std::filesystem;

namespace {

std::string q(const fs::path& p) { return shell_quote(p.string()); }

void zero(const fs::path& image, std::uint64_t offset, std::uint64_t length) {
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    const std::vector<char> zeros(static_cast<std::size_t>(length), 0);
    f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

std::uint64_t le(const std::vector<std::uint8_t>& b, std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

// The rebuilt volumes' entries of a search of image, with the volumes.
struct Rebuilt {
    scan::ScanResults all;
    std::vector<const scan::ScanVolume*> volumes;            // the rebuilt ones
    std::map<std::string, std::vector<std::uint8_t>> files;  // title + path -> bytes read back
};

Rebuilt rebuild(const fs::path& image) {
    auto opening = operations::open_scan_source(image.string(), std::nullopt);
    EXPECT_TRUE(opening.source);
    Rebuilt r;
    if (!opening.source) return r;
    const auto searched = operations::quick_scan_with_search(*opening.source, {}, true);
    r.all = searched.all_entries();
    for (const auto& v : r.all.volumes)
        if (v.rebuilt) r.volumes.push_back(&v);
    for (const auto& e : r.all.entries) {
        if (e.volume < 0 || !r.all.volumes[static_cast<std::size_t>(e.volume)].rebuilt || e.directory) continue;
        if (auto bytes = testkit::read_back(opening.source->scanned(), e))
            r.files[r.all.volumes[static_cast<std::size_t>(e.volume)].title + e.path] = std::move(*bytes);
    }
    return r;
}

// Every file written is in the rebuilt volume of that title with its bytes, at the path it
// was written at or, when at_paths is false, with every folder but its top one kept.
void expect_files(const Rebuilt& r, const std::string& title,
                  const std::map<std::string, std::vector<std::uint8_t>>& written, bool at_paths,
                  std::size_t may_differ = 0) {
    std::size_t wrong = 0;
    for (const auto& [path, bytes] : written) {
        const auto tail = path.substr(path.find('/', 1) == std::string::npos ? 0 : path.find('/', 1));
        bool found = false;
        for (const auto& [key, got] : r.files) {
            if (key.rfind(title + "/", 0) != 0) continue;
            const std::string p = key.substr(title.size());
            const bool place = at_paths ? p == path
                                        : p.size() >= tail.size() &&
                                              p.compare(p.size() - tail.size(), tail.size(), tail) == 0;
            if (place && got == bytes) found = true;
        }
        if (!found) ++wrong;
        if (!found && may_differ == 0) ADD_FAILURE() << title << ": " << path << " not rebuilt whole";
    }
    EXPECT_LE(wrong, may_differ);
}

// A FAT32 volume of 40 MiB at offset in image: a camera folder spread over clusters that are not
// one after the other (files written in between), a file written into the gaps deletions left,
// files in the root.
testkit::FatImageBuilder camera_volume(std::uint64_t offset, std::uint64_t image_bytes) {
    testkit::FatVolumeOptions options;
    options.offset = offset;
    options.image_bytes = image_bytes;
    testkit::FatImageBuilder b(options);
    b.write("/README.TXT", testkit::pseudo_random_bytes(3000, 1));
    for (int i = 0; i < 12; ++i)
        b.write("/GAP" + std::to_string(i) + ".BIN", testkit::pseudo_random_bytes(1500, 50 + i));
    for (int i = 0; i < 40; ++i)
        b.write("/DCIM/100CANON/IMG_" + std::to_string(1000 + i) + ".JPG",
                testkit::pseudo_random_bytes(2000 + 97 * i, 100 + i));
    for (int i = 0; i < 12; i += 2) b.remove("/GAP" + std::to_string(i) + ".BIN");
    b.write("/DCIM/Holiday pictures with a long name.jpg", testkit::pseudo_random_bytes(30000, 7));
    return b;
}

#define REQUIRE_FAT_TOOLS() TARNVIK_REQUIRE_TOOLS("mkfs.vfat", "mmd", "mcopy", "mdel", "mdeltree")

}  // namespace

// Boot sector, its copy and the FSInfo sectors gone, the FAT left: the clusters' place comes from
// the directories' "." entries, the FAT from the sectors that start it, and the tree, the root's
// files and the fragmented file come back whole at their paths.
TEST(VolumeRebuild, FatWithoutBootSectorsButWithItsFat) {
    REQUIRE_FAT_TOOLS();
    TempDir dir;
    const auto img = dir / "fat.img";
    const std::uint64_t offset = 777 * 512;
    const auto b = camera_volume(offset, offset + (48ull << 20));
    ASSERT_TRUE(b.build(img));
    zero(img, offset, 16 * 512);
    const auto r = rebuild(img);
    ASSERT_EQ(r.volumes.size(), 1u);
    EXPECT_EQ(r.volumes[0]->file_system, "FAT32");
    EXPECT_EQ(r.volumes[0]->found_by, "directory clusters");
    expect_files(r, r.volumes[0]->title, b.live_files(), true);
}

// The FAT gone as well: the folders keep their names below the root and the files theirs, and
// those that lie in consecutive clusters come back whole; the fragmented one cannot.
TEST(VolumeRebuild, FatWithoutBootSectorsOrFat) {
    REQUIRE_FAT_TOOLS();
    TempDir dir;
    const auto img = dir / "fat.img";
    const auto b = camera_volume(0, 48ull << 20);
    ASSERT_TRUE(b.build(img));
    // Reserved sectors, both FATs and the root's cluster: everything before the root's files.
    std::vector<std::uint8_t> boot = testkit::read_file_bytes(img);
    const std::uint64_t data = (le(boot, 0x0E, 2) + 2 * le(boot, 0x24, 4)) * 512;
    zero(img, 0, data + 512);
    auto written = b.live_files();
    written.erase("/README.TXT");  // its entry was in the root
    for (const auto& [path, bytes] : b.live_files())
        if (path.rfind("/GAP", 0) == 0) written.erase(path);
    const auto r = rebuild(img);
    ASSERT_EQ(r.volumes.size(), 1u);
    // The long-named file went into the gaps: not one run of clusters.
    expect_files(r, r.volumes[0]->title, written, false, 1);
    EXPECT_EQ(r.volumes[0]->start, 0u);
}

// Two FAT32 volumes back to back, each formatted again with another cluster size: each old
// tree comes back in a volume of its own, at its own start.
TEST(VolumeRebuild, TwoFatVolumesBackToBackFormattedAgain) {
    REQUIRE_FAT_TOOLS();
    TempDir dir;
    const auto img = dir / "two.img";
    const std::uint64_t second = 40ull << 20;
    const auto first_volume = camera_volume(0, 80ull << 20);
    ASSERT_TRUE(first_volume.build(img));
    testkit::FatVolumeOptions options;
    options.offset = second;
    options.image_bytes = 80ull << 20;
    testkit::FatImageBuilder other(options);
    for (int i = 0; i < 8; ++i)
        other.write("/MUSIC/ALBUM/TRACK" + std::to_string(i) + ".MP3", testkit::pseudo_random_bytes(9000, 300 + i));
    // FatImageBuilder makes the image afresh: the second volume is built alone and copied in.
    ASSERT_TRUE(other.build(dir / "second.img"));
    ASSERT_TRUE(testkit::run_or_fail("dd if=" + q(dir / "second.img") + " of=" + q(img) +
                                     " bs=1M skip=40 seek=40 conv=notrunc status=none"));
    for (const std::uint64_t at : {std::uint64_t{0}, second})
        ASSERT_TRUE(testkit::run_or_fail("mkfs.vfat -F 32 -s 2 --offset " + std::to_string(at / 512) + " " + q(img) +
                                         " 40960 >/dev/null 2>&1"));
    const auto r = rebuild(img);
    ASSERT_EQ(r.volumes.size(), 2u);
    EXPECT_EQ(r.volumes[0]->start + r.volumes[1]->start, second);
    for (const auto* v : r.volumes) {
        if (v->start == 0) {
            auto written = first_volume.live_files();
            for (const auto& [path, bytes] : first_volume.live_files())
                if (path.find('/', 1) == std::string::npos) written.erase(path);
            expect_files(r, v->title, written, false, 1);
        } else {
            expect_files(r, v->title, other.live_files(), false);
        }
    }
}

// NTFS whose boot sector, its copy and the first sixteen records of its file table and of the
// mirror are all gone: the other records still name every file and its runs.
TEST(VolumeRebuild, NtfsFromItsRecordsAlone) {
    TARNVIK_REQUIRE_TOOLS("mkntfs", "ntfscp", "truncate");
    TempDir dir;
    const auto img = dir / "ntfs.img";
    std::map<std::string, std::vector<std::uint8_t>> written;
    ASSERT_TRUE(
        testkit::run_or_fail("truncate -s 24M " + q(img) + " && mkntfs -F -Q -q " + q(img) + " >/dev/null 2>&1"));
    for (int i = 0; i < 6; ++i) {
        const std::string name = "file " + std::to_string(i) + ".bin";
        written["/" + name] = testkit::pseudo_random_bytes(i == 0 ? 300 : 5000 * i + 17, 400 + i);
        testkit::write_file_bytes(dir / name, written["/" + name]);
        ASSERT_TRUE(testkit::run_or_fail("ntfscp -q " + q(img) + " " + q(dir / name) + " " + shell_quote(name)));
    }
    const auto boot = testkit::read_file_bytes(img);
    const std::uint64_t cluster = le(boot, 0x0B, 2) * boot[0x0D];
    zero(img, le(boot, 0x30, 8) * cluster, 16 * 1024);
    zero(img, le(boot, 0x38, 8) * cluster, 4 * 1024);
    zero(img, 0, 512);
    zero(img, le(boot, 0x28, 8) * 512, 512);
    const auto r = rebuild(img);
    ASSERT_EQ(r.volumes.size(), 1u);
    EXPECT_EQ(r.volumes[0]->found_by, "file records");
    expect_files(r, r.volumes[0]->title, written, true);
}

// Through FUSE: NTFS folders at an odd start, the volume's first records gone, placed by the
// first blocks of its folders' indexes; exFAT folders with both boot regions gone, placed by
// their entry sets, its FAT found by its first sector.
TEST(VolumeRebuild, FoldersPlacedByTheirOwnMetadata) {
    TARNVIK_REQUIRE_ROOT();
    TARNVIK_REQUIRE_TOOLS("mkntfs", "ntfs-3g", "mkfs.exfat", "mount.exfat-fuse", "losetup", "truncate", "dd");
    if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "needs /dev/fuse";
    TempDir dir;
    const auto img = dir / "disk.img";
    const std::uint64_t ntfs_at = 3001 * 512ull, exfat_at = 70001 * 512ull;
    std::map<std::string, std::vector<std::uint8_t>> ntfs_files, exfat_files;
    for (int i = 0; i < 30; ++i) {
        ntfs_files["/Projects/Report drafts/draft " + std::to_string(i) + ".txt"] =
            testkit::pseudo_random_bytes(900 + 331 * i, 500 + i);
        exfat_files["/Bilder/Sommer/bilde " + std::to_string(i) + ".jpg"] = testkit::pseudo_random_bytes(7000 + 13 * i,
                                                                                                         600 + i);
    }
    const auto fill = [&](const fs::path& vol, const char* mounter, const auto& files) {
        const auto mnt = dir / "mnt";
        fs::create_directories(mnt);
        std::string device = vol.string();
        const bool loop = std::string(mounter) == "mount.exfat-fuse";
        if (loop) {
            const auto l = testkit::run_command_split("losetup -f --show " + q(vol));
            ASSERT_EQ(l.exit_code, 0) << l.err;
            device = l.out.substr(0, l.out.find('\n'));
        }
        ASSERT_TRUE(testkit::run_or_fail(std::string(mounter) + " " + shell_quote(device) + " " + q(mnt)));
        for (const auto& [path, bytes] : files) {
            fs::create_directories((mnt / path.substr(1)).parent_path());
            testkit::write_file_bytes(mnt / path.substr(1), bytes);
        }
        testkit::run_command("umount " + q(mnt));
        if (loop) testkit::run_command("losetup -d " + shell_quote(device));
    };
    ASSERT_TRUE(testkit::run_or_fail("truncate -s 80M " + q(img) + " && truncate -s 30M " + q(dir / "n.vol") +
                                     " && mkntfs -F -Q -q " + q(dir / "n.vol") +
                                     " >/dev/null 2>&1 && truncate -s 30M " + q(dir / "e.vol") + " && mkfs.exfat " +
                                     q(dir / "e.vol") + " >/dev/null"));
    fill(dir / "n.vol", "ntfs-3g", ntfs_files);
    fill(dir / "e.vol", "mount.exfat-fuse", exfat_files);
    const auto boot = testkit::read_file_bytes(dir / "n.vol");
    const std::uint64_t cluster = le(boot, 0x0B, 2) * boot[0x0D];
    zero(dir / "n.vol", le(boot, 0x30, 8) * cluster, 16 * 1024);
    zero(dir / "n.vol", le(boot, 0x38, 8) * cluster, 4 * 1024);
    zero(dir / "n.vol", 0, 512);
    zero(dir / "n.vol", le(boot, 0x28, 8) * 512, 512);
    zero(dir / "e.vol", 0, 24 * 512);
    for (const auto& [vol, at] : {std::pair{dir / "n.vol", ntfs_at}, std::pair{dir / "e.vol", exfat_at}})
        ASSERT_TRUE(testkit::run_or_fail("dd if=" + q(vol) + " of=" + q(img) + " bs=512 seek=" +
                                         std::to_string(at / 512) + " conv=notrunc,sparse status=none"));
    const auto r = rebuild(img);
    std::map<std::string, std::uint64_t> starts;
    for (const auto* v : r.volumes) starts[v->file_system] = v->start;
    EXPECT_EQ(starts["NTFS"], ntfs_at);
    for (const auto* v : r.volumes)
        expect_files(r, v->title, v->file_system == "NTFS" ? ntfs_files : exfat_files, v->file_system == "NTFS");
}
