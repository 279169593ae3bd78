// The disasters beyond a delete, on a disk made by the real tools (sfdisk, mkfs.vfat + mtools,
// mkntfs + ntfs-3g, mkfs.exfat + exfat-fuse): its table wiped, each volume's boot sector zeroed,
// each volume quick-formatted again, and formatted then partly written over. partitions --search
// finds the volumes, --sfdisk gives back the table, and recover --search gives back the files: at
// their own paths while the volumes stand, under their own names in their folders once formatted.
// TARNVIK_LOST_DISK_MIB sets the disk's size (128 by default; 512 is the size of the disk users
// reported).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/support/LostDisk.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using testkit::LostDisk;
using testkit::shell_quote;
namespace fs = std::filesystem;

namespace {

std::string q(const fs::path& p) { return shell_quote(p.string()); }

testkit::SplitCommandResult run_tarnvik(const std::string& args) {
    return testkit::run_command_split(testkit::tarnvik_command(args));
}

nlohmann::json parse(const std::string& text) { return nlohmann::json::parse(text, nullptr, false); }

struct Damage {
    const char* how;
    const char* found_by;  // how partitions --search finds each volume
    bool in_table;
    const char* labels[3];  // FAT32, NTFS, exFAT, as the search reads them
    const char* folder;     // what recover --search makes of each: "volume", "partition" or "lost"
    bool every_file_at_its_path;
};

const Damage kDamages[] = {
    {"wipe-table", "boot sector", false, {"CAMERA", "Profile", "Papers"}, "volume", true},
    {"zero-boot", "backup boot sector", true, {"CAMERA", "Profile", "Papers"}, "partition", true},
    {"quick-format", "boot sector", true, {"NEW", "New", "New"}, "lost", false},
    {"overwrite", "boot sector", true, {"NEW", "New", "New"}, "lost", false},
};

// The test's name in ctest's list.
void PrintTo(const Damage& d, std::ostream* os) { *os << d.how; }

const char* const kNames[] = {"fat", "ntfs", "exfat"};
const char* const kFileSystems[] = {"FAT32", "NTFS", "exFAT"};

// The disk, made once per test program; each test damages a copy of it.
class LostDiskTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!LostDisk::unavailable().empty() || original_) return;
        original_ = std::make_unique<testkit::TempDir>();
        const char* size = std::getenv("TARNVIK_LOST_DISK_MIB");
        made_ = LostDisk::make(original_->path(), size ? static_cast<unsigned>(std::atoi(size)) : 128);
    }

    void damage(const char* how) {
        if (const auto why = LostDisk::unavailable(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(made_);
        ASSERT_TRUE(LostDisk::damaged_copy(original_->path(), dir_.path(), how));
        layout_ = LostDisk::layout(dir_.path());
    }

    fs::path written(int k) const { return original_->path() / "files" / kNames[k]; }
    std::uint64_t start(int k) { return layout_[kNames[k]].first * 512; }
    // The volume's own length: the partition's, but for FAT32 the sector count its boot sector
    // gives (mkfs.vfat leaves the sectors short of a whole cluster out).
    std::uint64_t volume_length(int k) {
        if (k != 0) return layout_[kNames[k]].second * 512;
        std::ifstream disk(original_->path() / "disk.img", std::ios::binary);
        disk.seekg(static_cast<std::streamoff>(start(k) + 0x20));
        std::uint8_t count[4] = {};
        disk.read(reinterpret_cast<char*>(count), 4);
        return (count[0] | count[1] << 8 | count[2] << 16 | std::uint64_t{count[3]} << 24) * 512;
    }

    static std::unique_ptr<testkit::TempDir> original_;
    static bool made_;
    testkit::TempDir dir_;
    const fs::path img_ = dir_ / "disk.img";
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> layout_;
};

class LostVolumes : public LostDiskTest, public ::testing::WithParamInterface<Damage> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(damage(GetParam().how)); }
};

std::unique_ptr<testkit::TempDir> LostDiskTest::original_;
bool LostDiskTest::made_ = false;

}  // namespace

INSTANTIATE_TEST_SUITE_P(Damages, LostVolumes, ::testing::ValuesIn(kDamages), [](const auto& info) {
    std::string name = info.param.how;
    for (auto& c : name)
        if (c == '-') c = '_';
    return name;
});

// Each volume once, where it starts, with its file system and label, found as the damage leaves
// it findable, held by the table or not; the copy of each boot sector still matches unless it
// had to be used.
TEST_P(LostVolumes, PartitionsSearchFindsEveryVolume) {
    const auto r = run_tarnvik("partitions --search --json " + q(img_));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto doc = parse(r.out);
    ASSERT_TRUE(doc.contains("search")) << r.out;
    const auto& volumes = doc["search"]["volumes"];
    ASSERT_EQ(volumes.size(), 3u) << volumes.dump(1);
    for (int k = 0; k < 3; ++k) {
        const auto& v = volumes[k];
        EXPECT_EQ(v["start"], start(k)) << v.dump();
        EXPECT_EQ(v["file_system"], kFileSystems[k]) << v.dump();
        EXPECT_EQ(v["found_by"], GetParam().found_by) << v.dump();
        EXPECT_EQ(v["in_table"], GetParam().in_table) << v.dump();
        EXPECT_EQ(v["label"], GetParam().labels[k]) << v.dump();
        EXPECT_EQ(v["length"], volume_length(k)) << v.dump();
        const bool copy_used = std::string(GetParam().found_by) == "backup boot sector";
        EXPECT_EQ(v["backup_matches"], !copy_used) << v.dump();
        EXPECT_EQ(v["boot_sector_damaged"], copy_used) << v.dump();
    }
}

// The files come back: at their own paths while the volumes stand; after a format under their
// own names with the folders below the root (the root's own entries went with the format: the
// root's files are lost, its folders get made-up names). What was written over is never passed
// off as recovered.
TEST_P(LostVolumes, RecoverSearchGivesTheFilesBack) {
    const fs::path out = dir_ / "out";
    const auto r = run_tarnvik("recover --search --json --out " + q(out) + " " + q(img_));
    ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 3) << r.err;
    std::size_t exact_name = 0, total = 0;
    for (int k = 0; k < 3; ++k) {
        const std::string folder = GetParam().folder == std::string("partition")
                                       ? "partition-" + std::to_string(k)
                                       : std::string(GetParam().folder) + "-" + std::to_string(start(k)) + "-" +
                                             kFileSystems[k];
        const auto score = testkit::score_recovery(written(k), out / folder);
        SCOPED_TRACE(folder);
        if (GetParam().every_file_at_its_path) {
            EXPECT_EQ(score.exact_path, score.total);
        } else if (std::string(GetParam().how) == "quick-format") {
            // NTFS names every record's folder in the record itself.
            if (k == 1) {
                EXPECT_EQ(score.exact_path, score.total);
            }
            exact_name += score.exact_name;
            total += score.total;
        }
    }
    if (std::string(GetParam().how) == "quick-format") {
        RecordProperty("files_back_under_their_names", std::to_string(exact_name) + " of " + std::to_string(total));
        EXPECT_GE(exact_name * 100, total * 95) << exact_name << " of " << total;
    }

    // Every file reported recovered whole holds the bytes of the file of that name once written.
    std::map<std::string, std::vector<std::uint8_t>> by_name;
    for (int k = 0; k < 3; ++k)
        for (const auto& [path, bytes] : testkit::files_below(written(k)))
            by_name[fs::path(path).filename().string()] = bytes;
    std::size_t overwritten = 0, checked = 0;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const auto record = parse(line);
        ASSERT_FALSE(record.is_discarded()) << line;
        if (record["record"] == "overwritten") ++overwritten;
        if (record["record"] != "recovered" || !record.contains("volume")) continue;
        const std::string name = fs::path(record["path"].get<std::string>()).filename().string();
        if (!by_name.count(name)) continue;  // files written after the damage
        EXPECT_EQ(testkit::read_file_bytes(record["output"].get<std::string>()), by_name[name]) << line;
        ++checked;
    }
    EXPECT_GT(checked, 0u);
    // The files the new ones were written over are told apart.
    if (std::string(GetParam().how) == "overwrite") EXPECT_GT(overwritten, 0u) << r.out;
    else EXPECT_EQ(overwritten, 0u) << r.out;
}

// With the table wiped, the script --sfdisk prints writes the table the disk had, on a copy.
TEST_F(LostDiskTest, SfdiskScriptRestoresAWipedTable) {
    ASSERT_NO_FATAL_FAILURE(damage("wipe-table"));
    if (IsSkipped()) return;
    const auto r = run_tarnvik("partitions --sfdisk " + q(img_));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    testkit::write_file_bytes(dir_ / "table.sfdisk", std::vector<std::uint8_t>(r.out.begin(), r.out.end()));
    ASSERT_TRUE(testkit::run_or_fail("sfdisk -q " + q(img_) + " < " + q(dir_ / "table.sfdisk")));
    const auto listed = testkit::run_command_split("sfdisk -d " + q(img_) + " | grep start= | sed 's/^[^:]*: *//'");
    const auto expected = testkit::run_command_split("sfdisk -d " + q(original_->path() / "disk.img") +
                                                     " | grep start= | sed 's/^[^:]*: *//'");
    EXPECT_EQ(listed.out, expected.out) << r.out;
    EXPECT_FALSE(listed.out.empty());
}

// After a format, quick --search lists the new volumes as the table holds them and each rebuilt
// one under its own title; every entry names its volume, and the rebuilt files keep the times
// the intact disk's scan gave them (some set years back when they were written).
TEST_F(LostDiskTest, QuickSearchNamesTheVolumeOfEveryEntry) {
    ASSERT_NO_FATAL_FAILURE(damage("quick-format"));
    if (IsSkipped()) return;
    auto r = run_tarnvik("quick --search --json " + q(img_));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto doc = parse(r.out);
    std::map<std::string, std::string> found_by;  // file system -> how its rebuilt volume was found
    for (const auto& v : doc["search"]["volumes"])
        if (v["rebuilt"] == true) found_by[v["file_system"]] = v["found_by"];
    EXPECT_EQ(found_by, (std::map<std::string, std::string>{{"FAT32", "directory clusters"},
                                                            {"NTFS", "file records"},
                                                            {"exFAT", "entry sets"}}));
    for (const auto& e : doc["entries"]) ASSERT_TRUE(e.contains("volume")) << e.dump();
    std::map<std::string, std::string> modified;  // name -> modification time on the intact disk
    const auto intact = parse(run_tarnvik("quick --json " + q(original_->path() / "disk.img")).out);
    for (const auto& e : intact["entries"])
        if (e["directory"] == false && e.contains("modified")) modified[e["name"]] = e["modified"];
    std::size_t timed = 0;
    for (const auto& e : doc["entries"]) {
        const std::string by = e["volume"]["found_by"];
        const bool rebuilt = by == "file records" || by == "directory clusters" || by == "entry sets";
        if (!rebuilt || e["directory"] == true || !modified.count(e["name"])) continue;
        EXPECT_EQ(e.value("modified", ""), modified[e["name"]]) << e.dump();
        ++timed;
    }
    EXPECT_GT(timed, 50u);
    for (const char* name : {"notes.txt", "ファイル.txt", "IMG_101.JPG"}) EXPECT_LT(modified[name], "2021") << name;
    bool rebuilt_note = false;
    for (const auto& e : doc["entries"])
        if (e["path"] == "/Users/alice/Desktop/notes.txt") {
            EXPECT_EQ(e["volume"]["start"], start(1));
            EXPECT_EQ(e["volume"]["found_by"], "file records");
            rebuilt_note = true;
        }
    EXPECT_TRUE(rebuilt_note) << r.out;

    r = run_tarnvik("quick --search " + q(img_));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("Lost NTFS volume at " + std::to_string(start(1)) + ": NTFS, found by file records"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("/Folder "), std::string::npos) << r.out;

    // One partition searched: the volumes are named by where they lie on the drive.
    r = run_tarnvik("quick --search --partition 1 " + q(img_));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("Partition #1: NTFS, found by partition table"), std::string::npos) << r.out;
    const fs::path out = dir_ / "out";
    ASSERT_EQ(run_tarnvik("recover --search --partition 1 --out " + q(out) + " " + q(img_)).exit_code, 0);
    const auto score = testkit::score_recovery(written(1), out / ("lost-" + std::to_string(start(1)) + "-NTFS"));
    EXPECT_EQ(score.exact_path, score.total);
}

// With each boot sector zeroed, the quick scan alone reads each volume through its copy and says
// so, and recover gives every file back at its path.
TEST_F(LostDiskTest, QuickReadsEachDamagedBootSectorFromItsCopy) {
    ASSERT_NO_FATAL_FAILURE(damage("zero-boot"));
    if (IsSkipped()) return;
    const auto r = run_tarnvik("quick " + q(img_));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string last_ntfs_sector = std::to_string(layout_["ntfs"].second - 1);
    for (const std::string& line :
         {std::string("Partition #0: boot sector damaged; read from its backup at sector 6"),
          "Partition #1: boot sector damaged; read from its backup at sector " + last_ntfs_sector,
          std::string("Partition #2: boot sector damaged; read from its backup at sector 12")})
        EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << line << "\n" << r.out;
    const auto json = parse(run_tarnvik("quick --json " + q(img_)).out);
    EXPECT_EQ(json["boot_sector_backups"].size(), 3u) << json["boot_sector_backups"].dump();

    const fs::path out = dir_ / "out";
    ASSERT_EQ(run_tarnvik("recover --out " + q(out) + " " + q(img_)).exit_code, 0);
    for (int k = 0; k < 3; ++k) {
        const auto score = testkit::score_recovery(written(k), out / ("partition-" + std::to_string(k)));
        EXPECT_EQ(score.exact_path, score.total) << kNames[k];
    }
}
