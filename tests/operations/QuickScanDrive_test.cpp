// The quick scan of a whole drive on real tables and volumes: every recognised partition in
// table order with extents on the drive, the layout it read handed on with the volumes it names,
// cancel between partitions, and a drive without a table.
#include <gtest/gtest.h>

#include "dal/RawDeviceBlockSource.h"
#include "operations/QuickScanDrive.h"
#include "os/IRawDevice.h"
#include "scan/ParserSet.h"
#include "tests/operations/DriveImage.h"

using namespace tarnvik;
using testkit::FileMap;

namespace {

const FileMap kNtfsFiles = testkit::random_files({{"/report.bin", 300000}, {"/small.txt", 700}}, 11);
const FileMap kFatFiles = testkit::random_files({{"/PHOTO.JPG", 1500000}, {"/NOTE.TXT", 40}}, 13);

// GPT: NTFS (index 0), a partition without a file system (1), FAT32 (2).
class QuickScanDrive : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!testkit::missing_tool({"sfdisk", "mkfs.vfat", "mcopy", "mkntfs", "ntfscp", "dd"}).empty()) return;
        dir_ = new testkit::TempDir;
        const auto ntfs = *dir_ / "ntfs.vol", fat = *dir_ / "fat.vol";
        image_ = *dir_ / "drive.img";
        built_ = testkit::make_ntfs_volume(ntfs, 20, kNtfsFiles) &&
                 testkit::make_fat32_volume(fat, 34ULL << 20, kFatFiles) &&
                 testkit::make_table_image(image_, 64,
                                           "label: gpt\nstart=2048, size=40960\nstart=43008, size=8192\n"
                                           "start=51200, size=69632\n") &&
                 testkit::place_volume(image_, ntfs, 2048) && testkit::place_volume(image_, fat, 51200);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        TARNVIK_REQUIRE_TOOLS("sfdisk", "mkfs.vfat", "mcopy", "mkntfs", "ntfscp", "dd");
        ASSERT_TRUE(built_);
    }

    static scan::ScanResults scan(const std::filesystem::path& image, const std::function<bool()>& cancel = {}) {
        dal::RawDeviceBlockSource source(os::open_raw_device(image.string()));
        return operations::quick_scan_drive(source, scan::create_default_parsers(), cancel).results;
    }

    static inline testkit::TempDir* dir_ = nullptr;
    static inline std::filesystem::path image_;
    static inline bool built_ = false;
};

}  // namespace

TEST_F(QuickScanDrive, ScansEveryRecognisedPartitionInTableOrder) {
    int asked = 0;
    const auto results = scan(image_, [&] { return ++asked, false; });
    EXPECT_EQ(results.file_system, "NTFS + FAT32");
    EXPECT_EQ(asked, 1);  // between the two partitions with a file system, not before the first
    const auto bytes = testkit::read_file_bytes(image_);
    testkit::expect_files_on_drive(results, kNtfsFiles, 0, bytes);
    testkit::expect_files_on_drive(results, kFatFiles, 2, bytes);
    // Table order: every NTFS entry before the first FAT32 one, and nothing from elsewhere.
    bool fat_seen = false;
    for (const auto& e : results.entries) {
        ASSERT_TRUE(e.partition_index == 0 || e.partition_index == 2) << e.path;
        if (e.partition_index == 2) fat_seen = true;
        EXPECT_FALSE(fat_seen && e.partition_index == 0) << e.path;
    }
}

// The layout the scan read comes with its results, so that whoever shows them names the volumes
// (file system and size) without reading the table again.
TEST_F(QuickScanDrive, TheLayoutItReadNamesTheVolumes) {
    dal::RawDeviceBlockSource source(os::open_raw_device(image_.string()));
    const auto scanned = operations::quick_scan_drive(source);
    EXPECT_EQ(scanned.layout.scheme, partition::PartitionScheme::Gpt);
    ASSERT_EQ(scanned.layout.partitions.size(), 3u);
    EXPECT_EQ(scanned.layout.partitions[1].filesystem, "");
    EXPECT_EQ(scanned.size_bytes, std::filesystem::file_size(image_));
    const auto volumes = operations::scanned_volumes(scanned);
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0].partition_index, 0);
    EXPECT_EQ(volumes[0].file_system, "NTFS");
    EXPECT_EQ(volumes[0].size_bytes, 40960u * 512);
    EXPECT_EQ(volumes[1].partition_index, 2);
    EXPECT_EQ(volumes[1].file_system, "FAT32");
    EXPECT_EQ(volumes[1].size_bytes, 69632u * 512);
}

TEST_F(QuickScanDrive, CancelStopsBeforeTheNextPartition) {
    int asked = 0;
    const auto results = scan(image_, [&] { return ++asked, true; });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(results.file_system, "NTFS");
    testkit::expect_files_on_drive(results, kNtfsFiles, 0, testkit::read_file_bytes(image_));
    for (const auto& e : results.entries) EXPECT_EQ(e.partition_index, 0) << e.path;
}

TEST_F(QuickScanDrive, DriveWithoutTableIsScannedFromByteZero) {
    const auto volume = *dir_ / "whole.vol";
    ASSERT_TRUE(testkit::make_fat32_volume(volume, 34ULL << 20, kFatFiles));
    int asked = 0;
    const auto results = scan(volume, [&] { return ++asked, true; });
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(results.file_system, "FAT32");
    testkit::expect_files_on_drive(results, kFatFiles, -1, testkit::read_file_bytes(volume));
    // One volume, the whole drive.
    dal::RawDeviceBlockSource source(os::open_raw_device(volume.string()));
    const auto volumes = operations::scanned_volumes(operations::quick_scan_drive(source));
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].partition_index, -1);
    EXPECT_EQ(volumes[0].file_system, "FAT32");
    EXPECT_EQ(volumes[0].size_bytes, 34ULL << 20);
}

TEST_F(QuickScanDrive, TableWithoutRecognisedFileSystemGivesNothing) {
    const auto blank = *dir_ / "blank.img";
    ASSERT_TRUE(testkit::make_table_image(blank, 8, "label: dos\nstart=2048, size=4096, type=83\n"));
    const auto results = scan(blank);
    EXPECT_EQ(results.file_system, "");
    EXPECT_TRUE(results.entries.empty());
}
