// Placing recovered files in an output folder: safe names, folders merged with an earlier
// run's but never followed through a link, no replacement, and nothing outside the folder, for
// entries whose names come from a hostile disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "common/Utf8Path.h"
#include "recover/RecoveryFolder.h"
#include "tests/support/MemoryBlockSource.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using safety::OperationStatus;
using testkit::TempDir;
namespace fs = std::filesystem;

namespace {

scan::ScanEntry file(const std::string& path, const std::string& name, std::uint64_t offset, std::uint64_t size) {
    scan::ScanEntry e;
    e.path = path;
    e.name = name;
    e.size = size;
    e.extents = {{offset, 512}};
    return e;
}

safety::ConfirmationToken folder_token(const fs::path& folder) {
    return *safety::issue_confirmation_token({folder.string(), "yes", safety::ConfirmationScope::Folder}, "yes");
}

scan::ScanEntry folder(const std::string& path, const std::string& name) {
    scan::ScanEntry e;
    e.path = path;
    e.name = name;
    e.directory = true;
    return e;
}

}  // namespace

TEST(RecoveryFolder, MapsDiskPathsToSafeFreshFolders) {
    const auto disk = testkit::pseudo_random_bytes(64 * 512, 41);
    testkit::MemoryBlockSource src(disk);
    TempDir dir;
    const auto root = fs::canonical(dir.path());
    fs::create_directory(root / "out");
    fs::create_directory(root / "elsewhere");
    // Already in the output folder: a link named like a disk folder, and a file.
    fs::create_directory_symlink(root / "elsewhere", root / "out" / "DCIM");
    testkit::write_file_bytes(root / "out" / "NOTE.TXT", {'o', 'l', 'd'});

    const std::vector<scan::ScanEntry> entries = {
        folder("/DCIM", "DCIM"),
        file("/DCIM/IMG.JPG", "IMG.JPG", 0, 100),
        folder("/a/b", "a/b"),  // a name holding a separator: one folder, not two
        file("/a/b/x", "x", 512, 10),
        folder("/..", ".."),
        file("/../../escape", "../escape", 1024, 10),
        file("/NOTE.TXT", "NOTE.TXT", 1536, 5),
        file("/CON", "CON", 2048, 5),
        file("/p?q", "p?q", 2560, 5),
        file("/p*q", "p*q", 3072, 5),
        file("/Orphaned/LOST.DAT", "LOST.DAT", 3584, 7),  // its folder has no entry of its own
    };
    recover::RecoveryFolder out((root / "out").string(), folder_token(root / "out"));
    ASSERT_TRUE(out.valid());
    out.add_directories(entries);
    std::map<std::string, std::string> placed;
    for (const auto& e : entries) {
        if (e.directory) continue;
        auto p = out.recover(src, e);
        EXPECT_EQ(p.result.status(), OperationStatus::Success) << e.path << ": " << p.result.message;
        placed[e.path] = fs::path(p.path).lexically_relative(root / "out").string();
        EXPECT_EQ(testkit::read_file_bytes(p.path),
                  std::vector<std::uint8_t>(disk.begin() + e.extents[0].offset,
                                            disk.begin() + e.extents[0].offset + e.size));
    }
    EXPECT_EQ(placed["/DCIM/IMG.JPG"], "DCIM_1/IMG.JPG");
    EXPECT_EQ(placed["/a/b/x"], "a_b/x");
    EXPECT_EQ(placed["/../../escape"], "__/.._escape");
    EXPECT_EQ(placed["/NOTE.TXT"], "NOTE_1.TXT");
    EXPECT_EQ(placed["/CON"], "_CON");
    EXPECT_EQ(placed["/p?q"], "p_q");
    EXPECT_EQ(placed["/p*q"], "p_q_1");
    EXPECT_EQ(placed["/Orphaned/LOST.DAT"], "Orphaned/LOST.DAT");
    EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
    EXPECT_EQ(testkit::read_file_bytes(root / "out" / "NOTE.TXT"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}

// A real folder left by an earlier run is merged into; within one run two disk folders whose
// safe names collide stay apart.
TEST(RecoveryFolder, MergesFoldersOfAnEarlierRunOnly) {
    const auto disk = testkit::pseudo_random_bytes(8 * 512, 42);
    testkit::MemoryBlockSource src(disk);
    TempDir dir;
    const auto root = fs::canonical(dir.path());
    fs::create_directories(root / "DCIM" / "100CANON");
    testkit::write_file_bytes(root / "DCIM" / "100CANON" / "IMG.JPG", {'o', 'l', 'd'});

    const std::vector<scan::ScanEntry> entries = {
        folder("/DCIM", "DCIM"),
        folder("/DCIM/100CANON", "100CANON"),
        file("/DCIM/100CANON/IMG.JPG", "IMG.JPG", 0, 100),
        file("/DCIM/NEW.JPG", "NEW.JPG", 512, 100),
        folder("/a?b", "a?b"),
        folder("/a*b", "a*b"),
        file("/a?b/x", "x", 1024, 10),
        file("/a*b/x", "x", 1536, 10),
    };
    recover::RecoveryFolder out(root.string(), folder_token(root));
    out.add_directories(entries);
    std::map<std::string, std::string> placed;
    for (const auto& e : entries)
        if (!e.directory) placed[e.path] = fs::path(out.recover(src, e).path).lexically_relative(root).generic_string();
    EXPECT_EQ(placed["/DCIM/100CANON/IMG.JPG"], "DCIM/100CANON/IMG_1.JPG");
    EXPECT_EQ(placed["/DCIM/NEW.JPG"], "DCIM/NEW.JPG");
    EXPECT_EQ(placed["/a?b/x"], "a_b/x");
    EXPECT_EQ(placed["/a*b/x"], "a_b_1/x");
    EXPECT_EQ(testkit::read_file_bytes(root / "DCIM" / "100CANON" / "IMG.JPG"),
              (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    EXPECT_FALSE(fs::exists(root / "DCIM_1"));
}

TEST(RecoveryFolder, RecoversUnderAGivenNameWithoutReplacing) {
    testkit::MemoryBlockSource src(testkit::pseudo_random_bytes(8192, 42));
    TempDir dir;
    recover::RecoveryFolder out(dir.path().string(), folder_token(dir.path()));
    const auto entry = file("", "", 0, 300);
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        auto p = out.recover_as(src, entry, "jpg_12345.jpg");
        ASSERT_EQ(p.result.status(), OperationStatus::Success) << p.result.message;
        names.push_back(fs::path(p.path).filename().string());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"jpg_12345.jpg", "jpg_12345_1.jpg", "jpg_12345_2.jpg"}));
    EXPECT_EQ(fs::path(out.recover_as(src, entry, "../up.bin").path).filename().string(), ".._up.bin");
    EXPECT_FALSE(recover::RecoveryFolder((dir / "missing").string(), folder_token(dir / "missing")).valid());
}

// The folder's own token is the only confirmation: without it, or with a token for another
// folder (even one whose name starts the same), nothing is written, not even a folder.
TEST(RecoveryFolder, WritesOnlyWithATokenForThisFolder) {
    testkit::MemoryBlockSource src(testkit::pseudo_random_bytes(8192, 43));
    TempDir dir;
    const auto root = fs::canonical(dir.path());
    fs::create_directory(root / "out");
    const auto file_token = safety::issue_confirmation_token({(root / "out").string(), "yes"}, "yes");
    const std::vector<std::pair<const char*, safety::ConfirmationToken>> tokens = {
        {"no token", safety::ConfirmationToken{}},
        {"a sibling with the same prefix", folder_token(root / "ou")},
        {"a folder inside", folder_token(root / "out" / "sub")},
        {"the folder as a file", *file_token},
    };
    for (const auto& [what, token] : tokens) {
        recover::RecoveryFolder out((root / "out").string(), token);
        ASSERT_TRUE(out.valid()) << what;
        const auto placed = out.recover_as(src, file("", "", 0, 300), "x.bin");
        EXPECT_EQ(placed.result.status(), OperationStatus::Denied) << what;
        EXPECT_EQ(placed.result.code, recover::RecoverCode::Denied) << what;
        EXPECT_EQ(out.recover(src, file("/D/y.bin", "y.bin", 0, 10)).result.code, recover::RecoverCode::FolderFailed)
            << what;
        EXPECT_TRUE(fs::is_empty(root / "out")) << what;
    }
}

// A 255-byte name is kept whole; the second file of that name is numbered within the limit
// instead of failing on a name too long for the folder.
TEST(RecoveryFolder, NumbersNamesOfTheFullLength) {
    testkit::MemoryBlockSource src(testkit::pseudo_random_bytes(8192, 43));
    TempDir dir;
    recover::RecoveryFolder out(dir.path().string(), folder_token(dir.path()));
    std::string name;
    for (int i = 0; i < 125; ++i) name += "\xc3\xa9";
    name += ".jpeg";
    const auto entry = file("/" + name, name, 0, 300);
    const auto first = out.recover(src, entry);
    const auto second = out.recover(src, entry);
    ASSERT_EQ(first.result.status(), OperationStatus::Success) << first.result.message;
    ASSERT_EQ(second.result.status(), OperationStatus::Success) << second.result.message;
    // The paths are UTF-8, which the platform's narrow strings are not on Windows.
    EXPECT_EQ(path_to_utf8(utf8_path(first.path).filename()), name);
    const std::string numbered = path_to_utf8(utf8_path(second.path).filename());
    EXPECT_LE(numbered.size(), 255u);
    EXPECT_TRUE(numbered.ends_with("_1.jpeg")) << numbered;
}
