// Placing recovered files in an output folder: safe names, folders merged with an earlier
// run's but never followed through a link, no replacement, and nothing outside the folder, for
// entries whose names come from a hostile disk.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "common/Utf8Path.h"
#include "output/FileTarget.h"
#include "recover/RecoveryFolder.h"
#include "tests/support/MemoryBlockSource.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TmpfsMount.h"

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

// A run over a folder that holds an earlier run's results: a file that is already there (same
// name, size and content) is recognised and not written again; a file that only shares the name
// (another size, or the same size and other bytes) is left alone and the entry takes "_1".
// Temporary files an interrupted run left are removed; one a running writer holds is not.
TEST(RecoveryFolder, ARerunRecognisesFilesAlreadyThereAndClearsLeftovers) {
    const auto disk = testkit::pseudo_random_bytes(16 * 512, 44);
    testkit::MemoryBlockSource src(disk);
    TempDir dir;
    const auto root = fs::canonical(dir.path());
    const auto bytes_of = [&](std::uint64_t offset, std::uint64_t size) {
        return std::vector<std::uint8_t>(disk.begin() + offset, disk.begin() + offset + size);
    };
    const std::vector<scan::ScanEntry> entries = {
        file("/SAME.BIN", "SAME.BIN", 0, 300),
        file("/SIZE.BIN", "SIZE.BIN", 512, 300),
        file("/BYTES.BIN", "BYTES.BIN", 1024, 300),
    };
    testkit::write_file_bytes(root / "SAME.BIN", bytes_of(0, 300));
    testkit::write_file_bytes(root / "SIZE.BIN", bytes_of(512, 299));
    auto other = bytes_of(1024, 300);
    other[150] ^= 1;
    testkit::write_file_bytes(root / "BYTES.BIN", other);
    testkit::write_file_bytes(root / ".tarnvik-3.part", {1, 2});  // left by a run that was killed
    target::FileTarget held((root / "held.bin").string(),
                            *safety::issue_confirmation_token({(root / "held.bin").string(), "y"}, "y"));
    ASSERT_TRUE(held.is_open());  // writes to a temporary file of its own until it finishes
    const auto temporary_files = [&] {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(root))
            if (target::is_temporary_name(e.path().filename().string())) names.insert(e.path().filename().string());
        return names;
    };
    const auto before = temporary_files();
    ASSERT_EQ(before.size(), 2u);

    recover::RecoveryFolder out(root.string(), folder_token(root));
    EXPECT_FALSE(fs::exists(root / ".tarnvik-3.part"));
    auto held_name = before;
    held_name.erase(".tarnvik-3.part");
    EXPECT_EQ(temporary_files(), held_name);
    std::map<std::string, recover::PlacedFile> placed;
    for (const auto& e : entries) placed[e.path] = out.recover(src, e);
    EXPECT_EQ(placed["/SAME.BIN"].result.code, recover::RecoverCode::AlreadyThere);
    EXPECT_EQ(placed["/SAME.BIN"].result.status(), OperationStatus::Success);
    EXPECT_EQ(placed["/SAME.BIN"].path, (root / "SAME.BIN").string());
    EXPECT_EQ(placed["/SIZE.BIN"].path, (root / "SIZE_1.BIN").string());
    EXPECT_EQ(placed["/BYTES.BIN"].path, (root / "BYTES_1.BIN").string());
    EXPECT_EQ(testkit::read_file_bytes(root / "SIZE_1.BIN"), bytes_of(512, 300));
    EXPECT_EQ(testkit::read_file_bytes(root / "BYTES.BIN"), other);
    EXPECT_EQ(testkit::read_file_bytes(root / "BYTES_1.BIN"), bytes_of(1024, 300));
    held.abandon();
}

// The desktop recovers each found file through a RecoveryFolder of its own, several at once into
// one folder: each one's cleanup of leftovers leaves the files the others are still writing
// (a cleanup once removed one, and the next recovery's temporary file took its name).
TEST(RecoveryFolder, RecoveriesIntoOneFolderAtOnceLeaveEachOthersFiles) {
    constexpr unsigned kThreads = 6, kFilesEach = 30, kSize = 20000;
    const auto disk = testkit::pseudo_random_bytes(kThreads * kFilesEach * kSize, 45);
    testkit::MemoryBlockSource src(disk);
    TempDir dir;
    const auto root = fs::canonical(dir.path());
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (unsigned i = 0; i < kFilesEach; ++i) {
                const std::uint64_t at = (t * kFilesEach + i) * std::uint64_t{kSize};
                auto e = file("/f", "f", at, kSize);
                e.extents = {{at, kSize}};
                recover::RecoveryFolder out(root.string(), folder_token(root));
                const auto placed = out.recover_as(src, e, "file_" + std::to_string(at) + ".bin");
                EXPECT_EQ(placed.result.status(), OperationStatus::Success) << placed.result.message;
            }
        });
    for (auto& t : threads) t.join();
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        ASSERT_EQ(name.rfind("file_", 0), 0u) << name;
        const std::uint64_t at = std::stoull(name.substr(5));
        EXPECT_EQ(testkit::read_file_bytes(entry.path()),
                  std::vector<std::uint8_t>(disk.begin() + at, disk.begin() + at + kSize))
            << name;
        ++files;
    }
    EXPECT_EQ(files, kThreads * kFilesEach);
}

// A file that fails part of the way (the disk fills up while it is written) is never left under
// its own name: it is removed, or kept as NAME.incomplete when the recovery keeps partial files.
TEST(RecoveryFolder, AFileThatFailsPartOfTheWayIsRemovedOrKeptAsIncomplete) {
    TARNVIK_REQUIRE_TMPFS(mnt, "1m");
    const auto disk = testkit::pseudo_random_bytes(1024 * 1024, 45);
    testkit::MemoryBlockSource src(disk);
    scan::ScanEntry big = file("/BIG.BIN", "BIG.BIN", 0, 600 * 1024);
    big.extents = {{0, 600 * 1024}};
    for (auto partial : {recover::PartialFile::Remove, recover::PartialFile::KeepIncomplete}) {
        SCOPED_TRACE(static_cast<int>(partial));
        recover::RecoveryFolder out(mnt.path().string(), folder_token(mnt.path()));
        out.set_partial_files(partial);
        // Once the first bytes are written, something else takes the rest of the disk.
        bool filled = false;
        const auto fill = [&](std::uint64_t, std::uint64_t) {
            if (filled) return;
            filled = true;
            std::ofstream filler(mnt.path() / "filler", std::ios::binary);
            const std::vector<char> chunk(4096, 'f');
            while (filler.write(chunk.data(), chunk.size())) {
            }
        };
        const auto placed = out.recover(src, big, fill);
        EXPECT_TRUE(filled);
        EXPECT_EQ(placed.result.status(), OperationStatus::Failed);
        EXPECT_EQ(placed.result.code, recover::RecoverCode::WriteFailed) << placed.result.message;
        EXPECT_NE(placed.result.message.find("No space left on device"), std::string::npos) << placed.result.message;
        EXPECT_FALSE(fs::exists(mnt.path() / "BIG.BIN"));
        auto left = testkit::files_below(mnt.path());
        left.erase("/filler");
        if (partial == recover::PartialFile::Remove) {
            EXPECT_EQ(placed.result.kept_as, "");
            EXPECT_TRUE(left.empty());
        } else {
            EXPECT_EQ(placed.result.kept_as, (mnt.path() / "BIG.BIN.incomplete").string());
            ASSERT_EQ(left.size(), 1u);
            const auto& kept = left["/BIG.BIN.incomplete"];
            EXPECT_GT(kept.size(), 0u);
            EXPECT_LT(kept.size(), 600u * 1024);
            EXPECT_TRUE(std::equal(kept.begin(), kept.end(), disk.begin()));
        }
        fs::remove(mnt.path() / "filler");
        fs::remove(mnt.path() / "BIG.BIN.incomplete");
    }
}

#ifndef _WIN32
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

// Someone who can write in the output folder swaps a folder the recovery made for a link to
// another folder and back, as fast as the kernel lets them (renameat2 with RENAME_EXCHANGE),
// while a few thousand files are recovered into it: nothing lands outside the output folder.
TEST(RecoveryFolder, ARacingSymlinkSwapperPutsNothingOutside) {
    const std::uint64_t files = 2000;
    const auto disk = testkit::pseudo_random_bytes(files * 512, 46);
    testkit::MemoryBlockSource src(disk);
    TempDir dir;
    const auto root = fs::canonical(dir.path());
    fs::create_directory(root / "out");
    fs::create_directory(root / "victim");
    fs::create_directory_symlink(root / "victim", root / "out" / "swap");
    std::vector<scan::ScanEntry> entries = {folder("/DIR", "DIR")};
    for (std::uint64_t i = 0; i < files; ++i)
        entries.push_back(file("/DIR/F" + std::to_string(i), "F" + std::to_string(i), i * 512, 100 + i % 400));

    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> swaps{0};
    std::thread swapper([&] {
        const int out_fd = ::open((root / "out").c_str(), O_RDONLY | O_DIRECTORY);
        while (!done.load()) {
            if (::syscall(SYS_renameat2, out_fd, "DIR", out_fd, "swap", 2 /* RENAME_EXCHANGE */) == 0) ++swaps;
        }
        ::close(out_fd);
    });
    std::uint64_t recovered = 0;
    for (int round = 0; round < 20 && swaps.load() < 10000; ++round) {
        recover::RecoveryFolder out((root / "out").string(), folder_token(root / "out"));
        out.add_directories(entries);
        for (const auto& e : entries)
            if (!e.directory && out.recover(src, e).result.status() == OperationStatus::Success) ++recovered;
    }
    done = true;
    swapper.join();
    EXPECT_GE(swaps.load(), 10000u);
    EXPECT_GT(recovered, 0u);
    EXPECT_TRUE(fs::is_empty(root / "victim")) << testkit::files_below(root / "victim").size() << " files outside";
    // Every file reported recovered is below the output folder, whatever name its folder has now.
    EXPECT_GE(testkit::files_below(root / "out").size(), recovered);
}
#endif
