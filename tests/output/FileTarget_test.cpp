// The file target writer: gate, validation, the open that cannot be redirected, writes,
// finish, and its log lines.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "common/EventLog.h"
#include "output/FileTarget.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TmpfsMount.h"

using namespace tarnvik;
using target::FileTarget;
using target::FileTargetError;
using target::WriteMode;
using testkit::LogLine;
using testkit::TempDir;
namespace fs = std::filesystem;

namespace {

// One path fills all three arguments, so the token covers exactly that path. The result is
// dereferenced unchecked, so call this only with paths for which a token is issued; "/dev/null"
// and NUL.txt are among them, which lets those cases get past the token to the path checks.
safety::ConfirmationToken token_for(const std::string& path) {
    return *safety::issue_confirmation_token({path, path}, path);
}

// `dir` and `lines` come from the base class: the folder the tests write in and the log lines
// captured so far.
class FileTargetTest : public testkit::LogCapturingTest {};

// Five bytes long; the byte counts expected below are worked out from this.
const std::vector<std::uint8_t> kData = {'h', 'e', 'l', 'l', 'o'};

}  // namespace

// The constructor does all the refusing and logging. The later write() and finish() just return
// false, which is why one line is still the total after all three calls.
TEST_F(FileTargetTest, RefusalsLeaveNothingOnDiskAndLogOneLine) {
    const auto victim = (dir / "real.bin").string();
    struct Case {
        const char* what;
        std::string path;
        safety::ConfirmationToken token;
        std::string error;
        FileTargetError code;
        // Security for a refused token or path, Error when a permitted open fails.
        int level;
        // Differs from `error` in the two token cases only, where the log line also carries the
        // path.
        std::string logged;
    };
    // A path that is acceptable in itself, so in the first two cases only the token can cause the
    // refusal.
    const auto plain = (dir / "a.bin").string();
    // Given a matching token below, so the name alone is refused; the .txt extension does not make
    // it acceptable.
    const auto nul = (dir / "NUL.txt").string();
    const auto missing = (dir / "no" / "such" / "dir.bin").string();
    const std::vector<Case> cases = {
        {"default token",
         plain,
         {},
         "Safety Gate: no valid confirmation token; write denied.",
         FileTargetError::Denied,
         Security,
         "Safety Gate: no valid confirmation token; write denied. path=" + plain},
        {"token for another path", plain, token_for(victim), "Safety Gate: no valid confirmation token; write denied.",
         FileTargetError::Denied, Security, "Safety Gate: no valid confirmation token; write denied. path=" + plain},
        {"reserved name", nul, token_for(nul), "Target path rejected: target path uses a reserved device name: NUL.txt",
         FileTargetError::InvalidTarget, Security,
         "Target path rejected: target path uses a reserved device name: NUL.txt"},
        {"device", "/dev/null", token_for("/dev/null"), "Target path rejected: target path names a device: /dev/null",
         FileTargetError::InvalidTarget, Security, "Target path rejected: target path names a device: /dev/null"},
        {"missing folder", missing, token_for(missing), "Failed to open target file: " + missing,
         FileTargetError::OpenFailed, Error, "Failed to open target file: " + missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The capture runs on through the whole test, so without this the second case would count
        // two lines.
        lines.clear();
        FileTarget t(c.path, c.token);
        EXPECT_FALSE(t.is_open());
        EXPECT_EQ(t.error(), c.error);
        EXPECT_EQ(t.error_code(), c.code);
        EXPECT_FALSE(t.write(kData.data(), kData.size()));
        EXPECT_EQ(t.error(), c.error) << "a write on a closed target keeps the error";
        EXPECT_FALSE(t.finish());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, c.level);
        EXPECT_EQ(lines[0].component, "FileTarget");
        EXPECT_EQ(lines[0].message, c.logged);
    }
    // Also shows that the missing folder "no" was not created on the way to the failed open.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(FileTargetTest, ReplacesAnExistingFileOnlyOnceTheNewOneIsComplete) {
    const auto path = (dir / "old.bin").string();
    // Far longer than the seven bytes that replace it, so an overwrite in place that kept the old
    // tail would show in the final comparison.
    const std::vector<std::uint8_t> old(10000, 7);
    testkit::write_file_bytes(path, old);
    FileTarget t(path, token_for(path));
    ASSERT_TRUE(t.is_open()) << t.error();
    EXPECT_TRUE(t.write(kData.data(), kData.size()));
    // Writes append: 5 bytes and then 2 give the 7 counted below and the content "hellohe".
    EXPECT_TRUE(t.write(kData.data(), 2));
    EXPECT_EQ(testkit::read_file_bytes(path), old) << "the old file stays whole while the new one is written";
    EXPECT_EQ(t.bytes_written(), 7u);
    EXPECT_TRUE(t.finish());
    EXPECT_TRUE(t.finish()) << "finishing twice reports the same outcome";
    EXPECT_EQ(testkit::read_file_bytes(path), (std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o', 'h', 'e'}));
    EXPECT_EQ(testkit::files_below(dir.path()).size(), 1u) << "no temporary file is left";
    EXPECT_TRUE(lines.empty());

    // A finished target takes no more data. Unlike a refused target, which keeps its first error,
    // this one had none, so the failed write sets it; the count stays at 7.
    EXPECT_FALSE(t.write(kData.data(), kData.size()));
    EXPECT_EQ(t.error(), "Write to target file failed: " + path);
    EXPECT_EQ(t.error_code(), FileTargetError::WriteFailed);
    EXPECT_EQ(t.bytes_written(), 7u);
}

// finish() is not called here; leaving the scope has to give the file its name and content.
TEST_F(FileTargetTest, DestructionFinishesTheFile) {
    const auto path = (dir / "d.bin").string();
    {
        FileTarget t(path, token_for(path));
        ASSERT_TRUE(t.write(kData.data(), kData.size()));
    }
    EXPECT_EQ(testkit::read_file_bytes(path), kData);
}

// The times given are the finished file's, however it was written; none given leaves it now.
TEST_F(FileTargetTest, TheFinishedFileHasTheTimesItWasGiven) {
    // The file clock may count from another epoch than Unix time, so to_sys() is needed before the
    // count can be compared with Unix nanoseconds.
    const auto modified_at = [](const std::string& path) {
        const auto since_epoch = std::chrono::file_clock::to_sys(fs::last_write_time(path)).time_since_epoch();
        return std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    };
    // Seconds and nanoseconds: 1'500'000'000 s plus 123'456'700 ns is the
    // 1'500'000'000'123'456'700 expected below.
    const FileTime taken = FileTime::from_unix(1'500'000'000, 123'456'700);
    const auto dated = (dir / "dated.bin").string(), plain = (dir / "plain.bin").string();
    {
        FileTarget t(dated, token_for(dated));
        // Given before the writes on purpose: each write moves the modification time, so the given
        // one survives only if it is applied after the last of them.
        t.set_times({taken, {}, {}});
        ASSERT_TRUE(t.write(kData.data(), kData.size()));
        ASSERT_TRUE(t.write(kData.data(), kData.size()));  // a write after the times were given
        ASSERT_TRUE(t.finish());
    }
#ifdef _WIN32
    // mingw's standard library reads a file's time to the second only.
    EXPECT_EQ(modified_at(dated) / 1'000'000'000, 1'500'000'000LL);
#else
    EXPECT_EQ(modified_at(dated), 1'500'000'000'123'456'700LL);
#endif
    const auto before = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    {
        FileTarget t(plain, token_for(plain));
        ASSERT_TRUE(t.write(kData.data(), kData.size()));
    }
    // Two seconds of slack, since a file system's timestamps can be coarser than the system clock
    // and read slightly earlier than `before`.
    EXPECT_GE(modified_at(plain), before - 2'000'000'000LL);
}

// A link planted at the target name must not redirect the write to the file it points at,
// in either mode; nor may a folder or a pipe be opened as the file.
TEST_F(FileTargetTest, PlantedLinksAndNonFilesAreNeverWritten) {
    const auto victim = dir / "victim.txt";
    testkit::write_file_bytes(victim, {1, 2, 3});
    const auto link = (dir / "recovered.jpg").string();
    fs::create_symlink(victim, link);
    const auto folder = (dir / "folder").string();
    fs::create_directory(folder);
    const auto fifo = (dir / "pipe").string();
    // Opening a pipe for writing normally blocks until a reader appears, so a target that simply
    // opened it would hang here instead of failing.
    ASSERT_TRUE(testkit::run_or_fail("mkfifo " + testkit::shell_quote(fifo)));

    // CreateOrTruncate may replace an ordinary file, yet it has to refuse these three just as
    // NoReplace does.
    for (auto mode : {WriteMode::CreateOrTruncate, WriteMode::NoReplace}) {
        for (const auto& path : {link, folder, fifo}) {
            FileTarget t(path, token_for(path), mode);
            EXPECT_FALSE(t.is_open()) << path;
            EXPECT_FALSE(t.write(kData.data(), kData.size()));
        }
    }
    EXPECT_EQ(testkit::read_file_bytes(victim), (std::vector<std::uint8_t>{1, 2, 3}));
    // The link itself must survive too: renaming a finished file over it would spare the victim
    // but destroy the link.
    EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(FileTargetTest, NoReplaceNeverTouchesAnExistingFile) {
    const auto path = (dir / "card1.jpg").string();
    testkit::write_file_bytes(path, {4, 5, 6});
    FileTarget t(path, token_for(path), WriteMode::NoReplace);
    EXPECT_FALSE(t.is_open());
    // Tells a taken name apart from other failed opens.
    EXPECT_TRUE(t.target_existed());
    EXPECT_EQ(t.error(), FileTarget::exists_message(path));
    EXPECT_EQ(t.error_code(), FileTargetError::NameTaken);
    EXPECT_EQ(testkit::read_file_bytes(path), (std::vector<std::uint8_t>{4, 5, 6}));

    // The other half of the rule: with a free name the same mode writes normally.
    const auto fresh = (dir / "card2.jpg").string();
    FileTarget n(fresh, token_for(fresh), WriteMode::NoReplace);
    ASSERT_TRUE(n.is_open()) << n.error();
    EXPECT_FALSE(n.target_existed());
    EXPECT_TRUE(n.write(kData.data(), kData.size()));
    EXPECT_TRUE(n.finish());
    EXPECT_EQ(testkit::read_file_bytes(fresh), kData);
}

// Until finish() the data has a temporary name of its own in the folder; the target's name
// appears only with the whole file, and a file given up leaves nothing under any name.
TEST_F(FileTargetTest, TheTargetNameOnlyEverHoldsTheCompleteFile) {
    for (auto mode : {WriteMode::CreateOrTruncate, WriteMode::NoReplace}) {
        const auto path = (dir / "card.jpg").string();
        {
            FileTarget t(path, token_for(path), mode);
            ASSERT_TRUE(t.is_open()) << t.error();
            ASSERT_TRUE(t.write(kData.data(), kData.size()));
            EXPECT_FALSE(fs::exists(path));
            // Maps each file's path below the folder, with a leading slash, to its bytes. The size
            // is asserted first because begin() is dereferenced next.
            const auto partial = testkit::files_below(dir.path());
            ASSERT_EQ(partial.size(), 1u);
            EXPECT_EQ(partial.begin()->second, kData);
            // rfind() with position 0 matches at the start only, so this is a starts-with test.
            EXPECT_EQ(partial.begin()->first.rfind("/.", 0), 0u) << "a hidden name: " << partial.begin()->first;
            ASSERT_TRUE(t.finish()) << t.error();
        }
        EXPECT_EQ(testkit::files_below(dir.path()),
                  (std::map<std::string, std::vector<std::uint8_t>>{{"/card.jpg", kData}}));
        // Frees the name again; otherwise the NoReplace pass would refuse to open `given_up`.
        fs::remove(path);

        FileTarget given_up(path, token_for(path), mode);
        ASSERT_TRUE(given_up.write(kData.data(), kData.size()));
        given_up.abandon();
        // After abandon() there is nothing to publish, so finish() has to report failure, not an
        // empty success.
        EXPECT_FALSE(given_up.finish());
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
}

// Another program takes the name while the file is written: NoReplace leaves its file alone
// and reports the name taken, so the caller can choose another one.
TEST_F(FileTargetTest, NoReplaceLeavesANameTakenMeanwhileAlone) {
    const auto path = (dir / "card.jpg").string();
    FileTarget t(path, token_for(path), WriteMode::NoReplace);
    // The name is still free here, so the check at opening passes and only the one made in
    // finish() can notice the file created below.
    ASSERT_TRUE(t.is_open()) << t.error();
    ASSERT_TRUE(t.write(kData.data(), kData.size()));
    testkit::write_file_bytes(path, {4, 5, 6});
    EXPECT_FALSE(t.finish());
    EXPECT_TRUE(t.target_existed());
    EXPECT_EQ(t.error_code(), FileTargetError::NameTaken);
    EXPECT_EQ(t.error(), FileTarget::exists_message(path));
    // The other program's file is the only one left, so the failed finish() also removed the
    // temporary file.
    EXPECT_EQ(testkit::files_below(dir.path()),
              (std::map<std::string, std::vector<std::uint8_t>>{{"/card.jpg", {4, 5, 6}}}));
}

TEST_F(FileTargetTest, FullDiskIsReportedByWriteOrFinish) {
    TARNVIK_REQUIRE_TMPFS(mnt, "256k");
    const auto path = (mnt.path() / "big.bin").string();
    FileTarget t(path, token_for(path));
    ASSERT_TRUE(t.is_open()) << t.error();
    const std::vector<std::uint8_t> chunk(64 * 1024, 0x5A);
    bool all = true;
    // write() stands left of && so that all eight chunks are tried; the other way round, the first
    // failure would skip the rest. This also checks that later calls do not overwrite the
    // disk-full error.
    for (int i = 0; i < 8; ++i) all = t.write(chunk.data(), chunk.size()) && all;
    const bool finished = t.finish();
    EXPECT_FALSE(all && finished) << "512 KiB cannot fit in 256 KiB";
    // Stricter than the line above: even when a write has already reported the failure, finish()
    // must not claim success.
    EXPECT_FALSE(finished);
    EXPECT_EQ(t.error(), "Write to target file failed: " + path + " (No space left on device)");
    EXPECT_EQ(t.error_code(), FileTargetError::WriteFailed);
    EXPECT_LT(t.bytes_written(), 8u * chunk.size());
    EXPECT_TRUE(fs::is_empty(mnt.path())) << "nothing of the cut-short file is left";
}

TEST(NumberedName, PutsTheNumberBeforeTheExtension) {
    // Number 0 leaves the name unchanged. Otherwise the number goes before the last dot of the
    // final path component, so a.tar.gz gives a.tar_1.gz. A dot that starts the name (.bashrc) or
    // belongs to a folder (/o.ut/README) does not begin an extension, and the number goes at the
    // end.
    const std::pair<std::pair<const char*, unsigned>, const char*> cases[] = {
        {{"/out/photo.jpg", 0}, "/out/photo.jpg"},     {{"/out/photo.jpg", 1}, "/out/photo_1.jpg"},
        {{"/out/photo.jpg", 12}, "/out/photo_12.jpg"}, {{"/out/README", 2}, "/out/README_2"},
        {{"/out/.bashrc", 1}, "/out/.bashrc_1"},       {{"/out/a.tar.gz", 1}, "/out/a.tar_1.gz"},
        {{"/o.ut/README", 1}, "/o.ut/README_1"},       {{"DCIM", 3}, "DCIM_3"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(target::numbered_name(in.first, in.second), out);
}
