// The scan service's quick scan of a drive image: every partition of an MBR or GPT table with
// FAT32, NTFS and exFAT volumes, and a whole-volume image on which pause and cancel change nothing.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "dal/RawDeviceBlockSource.h"
#include "desktop/services/ScanServiceInProcess.h"
#include "scan/ParserSet.h"
#include "tests/desktop/services/ScanLog.h"
#include "tests/desktop/services/SignalWait.h"
#include "tests/operations/DriveImage.h"

using namespace tarnvik;
using desktop::IScanService;
using desktop::ScanServiceInProcess;
using testkit::FileMap;
using testkit::ScanLog;

namespace {

const FileMap kFat = testkit::random_files({{"/DSC0001.JPG", 1200000}, {"/README.TXT", 90}}, 21);
const FileMap kNtfs = testkit::random_files({{"/ledger.xlsx", 250000}, {"/todo.txt", 500}}, 23);
const FileMap kExfat = testkit::random_files({{"/clip.mp4", 2100000}, {"/notes.md", 3000}}, 25);

// The start fields are in sectors of 512 bytes and must repeat the start= values of the script,
// since the volumes are copied to them while sfdisk reads only the script. The index fields are
// the partition_index expected for each volume, and file_system is the joined name, in index
// order.
struct TableCase {
    const char* name;
    unsigned size_mib;
    const char* script;  // "IMG" stands for the image's path (sfdisk names logical partitions by it)
    std::uint64_t fat_start, ntfs_start, exfat_start;
    int fat_index, ntfs_index, exfat_index;
    const char* file_system;
};

// The sizes fit the volumes: 69632 sectors are 34 MiB, the FAT32 volume, and 40960 are 20 MiB, the
// NTFS and exFAT ones. In the second table the expected indexes skip 1, the place of the extended
// partition, so the logical ones are 2 and 3. There FAT32 ends at 114688 and NTFS starts at
// 116736, which leaves a gap for the boot record of the second logical partition.
const TableCase kTables[] = {
    {"Gpt", 80, "label: gpt\nstart=2048, size=69632\nstart=71680, size=40960\nstart=112640, size=40960\n", 2048, 71680,
     112640, 0, 1, 2, "FAT32 + NTFS + exFAT"},
    // A primary exFAT partition, then an extended one holding FAT32 and NTFS logical partitions.
    {"MbrWithLogicalPartitions", 120,
     "label: dos\nstart=2048, size=40960, type=7\nstart=43008, size=180000, type=f\n"
     "IMG5 : start=45056, size=69632, type=c\nIMG6 : start=116736, size=40960, type=7\n",
     45056, 116736, 2048, 2, 3, 0, "exFAT + FAT32 + NTFS"},
};

// GoogleTest finds this through the argument's namespace, so it must stay beside TableCase;
// without it a failing case is printed as the raw bytes of the struct.
void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

class ScanServiceQuickDrive : public ::testing::TestWithParam<TableCase> {
protected:
    // The three volumes are made once and copied into each table's partitions.
    static void SetUpTestSuite() {
        // Leaves dir_ null when a tool is missing. Each TEST_P therefore names the same six tools
        // before it touches dir_, and the lists have to change together.
        if (!testkit::missing_tool({"sfdisk", "mkfs.vfat", "mcopy", "mkntfs", "ntfscp", "dd"}).empty()) return;
        dir_ = new testkit::TempDir;
        // An empty skip_ means the exFAT volume was made; otherwise it holds the reason the tests
        // pass to GTEST_SKIP. A failed FAT32 or NTFS volume leaves built_ false instead, which
        // fails the tests.
        skip_ = testkit::make_exfat_volume(*dir_ / "exfat.vol", 20, kExfat);
        built_ = skip_.empty() && testkit::make_fat32_volume(*dir_ / "fat.vol", 34ULL << 20, kFat) &&
                 testkit::make_ntfs_volume(*dir_ / "ntfs.vol", 20, kNtfs);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // The table of c written to image, with the three volumes in their partitions.
    static bool build_image(const TableCase& c, const std::filesystem::path& image) {
        std::string script = c.script;
        for (std::size_t at; (at = script.find("IMG")) != std::string::npos;) script.replace(at, 3, image.string());
        // The table comes first because the volumes are written into its image; && stops at the
        // first step that fails.
        return testkit::make_table_image(image, c.size_mib, script) &&
               testkit::place_volume(image, *dir_ / "fat.vol", c.fat_start) &&
               testkit::place_volume(image, *dir_ / "ntfs.vol", c.ntfs_start) &&
               testkit::place_volume(image, *dir_ / "exfat.vol", c.exfat_start);
    }

    // Static, like the two below, since GoogleTest makes a new fixture object for each test while
    // the volumes are shared by the whole suite.
    static inline testkit::TempDir* dir_ = nullptr;
    static inline std::string skip_;
    static inline bool built_ = false;
};

}  // namespace

TEST_P(ScanServiceQuickDrive, DeliversTheFilesOfEveryPartition) {
    TARNVIK_REQUIRE_TOOLS("sfdisk", "mkfs.vfat", "mcopy", "mkntfs", "ntfscp", "dd");
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_TRUE(built_);
    const auto& c = GetParam();
    const auto image = *dir_ / (std::string(c.name) + ".img");
    ASSERT_TRUE(build_image(c, image));

    ScanServiceInProcess service;
    ScanLog log(service);
    QSignalSpy finished(&service, &IScanService::quickScanFinished);
    service.startQuickScan(image.string());
    ASSERT_TRUE(testkit::wait_for_count(finished, 1));
    EXPECT_EQ(log.events, (std::vector<std::string>{"state:Scanning", "state:Completed", "quick"}));
    EXPECT_EQ(log.off_thread, 0);

    const auto& results = *log.quick;
    EXPECT_EQ(results.file_system, c.file_system);
    const auto bytes = testkit::read_file_bytes(image);
    testkit::expect_files_on_drive(results, kFat, c.fat_index, bytes);
    testkit::expect_files_on_drive(results, kNtfs, c.ntfs_index, bytes);
    testkit::expect_files_on_drive(results, kExfat, c.exfat_index, bytes);
}

// One partition chosen in the wizard: only its files come back, with its index and drive offsets.
TEST_P(ScanServiceQuickDrive, ScansOnlyTheChosenPartition) {
    TARNVIK_REQUIRE_TOOLS("sfdisk", "mkfs.vfat", "mcopy", "mkntfs", "ntfscp", "dd");
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_TRUE(built_);
    const auto& c = GetParam();
    const auto image = *dir_ / (std::string(c.name) + "-one.img");
    ASSERT_TRUE(build_image(c, image));

    ScanServiceInProcess service;
    ScanLog log(service);
    QSignalSpy finished(&service, &IScanService::quickScanFinished);
    service.startQuickScanOfPartition(image.string(), c.ntfs_index);
    ASSERT_TRUE(testkit::wait_for_count(finished, 1));
    const auto& results = *log.quick;
    EXPECT_EQ(results.file_system, "NTFS");
    // Catches entries from the other partitions; the chosen index is 1 in the GPT table and 3 in
    // the MBR one. An empty list would pass here, so the file check below is needed as well.
    for (const auto& e : results.entries) EXPECT_EQ(e.partition_index, c.ntfs_index) << e.path;
    testkit::expect_files_on_drive(results, kNtfs, c.ntfs_index, testkit::read_file_bytes(image));
}

// The returned text ends the test's name, as in DeliversTheFilesOfEveryPartition/Gpt, so it has to
// be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Tables, ScanServiceQuickDrive, ::testing::ValuesIn(kTables),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScanServiceQuick, PauseAndCancelChangeNothingOnAWholeVolume) {
    TARNVIK_REQUIRE_TOOLS("mkfs.vfat", "mcopy");
    testkit::TempDir dir;
    const auto volume = dir / "volume.img";
    ASSERT_TRUE(testkit::make_fat32_volume(volume, 34ULL << 20, kFat));

    ScanServiceInProcess service;
    ScanLog log(service);
    QSignalSpy finished(&service, &IScanService::quickScanFinished);
    service.startQuickScan(volume.string());
    service.pause();
    service.cancel();
    service.resume();
    ASSERT_TRUE(testkit::wait_for_count(finished, 1));
    EXPECT_EQ(log.events, (std::vector<std::string>{"state:Scanning", "state:Completed", "quick"}));

    // Parses the same image without the service, as the reference: the service must give the same
    // paths in the same order.
    dal::RawDeviceBlockSource source(os::open_raw_device(volume.string()));
    const auto direct = scan::parse_file_system(scan::create_default_parsers(), source);
    const auto& results = *log.quick;
    EXPECT_EQ(results.file_system, "FAT32");
    ASSERT_EQ(results.entries.size(), direct.entries.size());
    for (std::size_t i = 0; i < direct.entries.size(); ++i) EXPECT_EQ(results.entries[i].path, direct.entries[i].path);
    // The index is -1 because the volume fills the image, with no partition table around it.
    testkit::expect_files_on_drive(results, kFat, -1, testkit::read_file_bytes(volume));
}
