// tarnvik clone: confirmation, the digests it prints, refusals, and a target that fills up.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include <nlohmann/json.hpp>

#include "tests/support/LoopDevice.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TmpfsMount.h"

using namespace tarnvik::testkit;
namespace fs = std::filesystem;

namespace {

// Drives the built command line program through a shell and judges it by exit code, printed text
// and the files it leaves behind. Only the program path is quoted here; args is pasted in as shell
// text, so a caller can add redirections such as </dev/null but must quote paths itself with q().
// The tests clone a small FAT image made afresh in a temporary directory, then compare the result
// with the source bytes and with digests from the separate sha256sum tool.
CommandResult run_tarnvik(const std::string& args) { return run_command(shell_quote(tarnvik_cli_path()) + " " + args); }

std::string q(const fs::path& p) { return shell_quote(p.string()); }

// The first 64-digit hex value after label in the output.
std::string digest_after(const std::string& output, const std::string& label) {
    // The label goes into the pattern unescaped, so it must hold no characters special to a
    // regular expression. When nothing matches the result is an empty string, so comparing two
    // extracted digests proves nothing unless one of them is also checked against a known value.
    std::smatch m;
    if (std::regex_search(output, m, std::regex(label + " *([0-9a-f]{64})"))) return m[1];
    return "";
}

std::string sha256sum(const fs::path& p) {
    auto r = run_command("sha256sum " + q(p));
    // sha256sum prints the 64 hex digits first and the file name after them, so the cut leaves the
    // bare digest.
    return r.output.substr(0, 64);
}

// A real FAT volume with a few files on it, as the source.
fs::path make_volume(const TempDir& dir) {
    const auto img = dir / "card.img";
    // The size fixed here, 4 * 1024 * 1024 = 4194304 bytes, is the count the tests expect in the
    // program's messages and JSON. Change one and the others must follow.
    run_or_fail("truncate -s 4M " + q(img) + " && mkfs.vfat " + q(img) + " >/dev/null");
    write_file_bytes(dir / "data.bin", pseudo_random_bytes(700 * 1024, 21));
    // With -i naming the image, "::" is mtools' name for its root directory, so the file gets in
    // without mounting anything or needing privileges.
    run_or_fail("mcopy -i " + q(img) + " " + q(dir / "data.bin") + " ::DATA.BIN");
    return img;
}

}  // namespace

TEST(CloneCommand, ClonesARealImageAndPrintsMatchingDigests) {
    TARNVIK_REQUIRE_TOOLS("mkfs.vfat", "mcopy", "sha256sum", "truncate");
    TempDir dir;
    const auto src = make_volume(dir);
    const auto image = dir / "out" / "clone.img";
    fs::create_directory(dir / "out");
    auto r = run_tarnvik("clone " + q(src) + " " + q(image) + " --confirm ERASE </dev/null");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const auto source_digest = digest_after(r.output, "Source SHA-256:");
    // Ties the printed digest to an independent one. Without this the next comparison would also
    // pass if both labels were missing, as two empty strings.
    EXPECT_EQ(source_digest, sha256sum(src)) << r.output;
    EXPECT_EQ(digest_after(r.output, "Image SHA-256:"), source_digest);
    EXPECT_EQ(sha256sum(image), source_digest);
    EXPECT_NE(r.output.find("Status: Success"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Clone completed: 4194304 bytes verified."), std::string::npos) << r.output;
    EXPECT_EQ(read_file_bytes(image), read_file_bytes(src));
    // Standard error is not a terminal here: no progress lines.
    EXPECT_EQ(r.output.find("Copying:"), std::string::npos) << r.output;

    // Run again, the clone has nothing left to read: the image is verified block by block
    // against what the first run read, told as one JSON object for scripts. No whole-source
    // digest is claimed for a run that read nothing.
    r = run_tarnvik("clone " + q(src) + " " + q(image) + " --confirm ERASE --json </dev/null 2>/dev/null");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    // The false turns off exceptions: bad JSON gives a discarded value, and the assertion below
    // can then show the raw output.
    const auto doc = nlohmann::json::parse(r.output, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.output;
    EXPECT_EQ(doc["status"], "Success");
    EXPECT_EQ(doc["completed"], true);
    EXPECT_EQ(doc["bytes_copied"], 4194304);
    EXPECT_EQ(doc["source_sha256"], "");
    EXPECT_EQ(doc["image_sha256"], source_digest);
    EXPECT_EQ(doc["runs"], 1);  // the run that read nothing adds none
    EXPECT_EQ(doc["verified_blocks"], 4);
    EXPECT_EQ(doc["differing_blocks"], nlohmann::json::array());
    EXPECT_EQ(doc["digests"], (image.string() + ".digests"));
    EXPECT_EQ(doc["outcome"], "Clone completed: 4194304 bytes verified block by block against what was read in one run.");
    EXPECT_EQ(doc["message"], "");
    r = run_tarnvik("clone " + q(src) + " " + q(image) + " --confirm NO --json </dev/null 2>/dev/null");
    EXPECT_EQ(r.exit_code, 1) << r.output;
    // The fallback is true, so an object that lacks the key fails the check instead of passing as
    // not completed.
    EXPECT_EQ(nlohmann::json::parse(r.output, nullptr, false).value("completed", true), false) << r.output;
}

TEST(CloneCommand, ConfirmationIsRequired) {
    TARNVIK_REQUIRE_TOOLS("mkfs.vfat", "mcopy", "truncate");
    TempDir dir;
    const auto src = make_volume(dir);
    const auto image = dir / "clone.img";
    struct Case {
        std::string args;
        int exit_code;
        std::string text;
    };
    // With no --confirm the answer would have to come from a terminal, and the exit code is 2. A
    // given but wrong word exits with 1: the match is exact, so lower case, a trailing space and
    // an empty argument are all turned down.
    const Case cases[] = {
        {"", 2, "standard input is not a terminal"},
        {"--confirm erase", 1, "Clone not started: type ERASE to confirm."},
        {"--confirm 'ERASE '", 1, "Clone not started: type ERASE to confirm."},
        {"--confirm ''", 1, "Clone not started: type ERASE to confirm."},
    };
    for (const auto& c : cases) {
        // The redirection keeps the first case true even when the tests themselves are started
        // from a terminal.
        auto r = run_tarnvik("clone " + q(src) + " " + q(image) + " " + c.args + " </dev/null");
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.text), std::string::npos) << c.args << "\n" << r.output;
        // Said to the user, not logged.
        EXPECT_EQ(r.output.find("Safety Gate"), std::string::npos) << c.args << "\n" << r.output;
        EXPECT_FALSE(fs::exists(image)) << c.args;
    }
}

// Typed on a terminal (a pseudo-terminal made by script(1)): the prompt, progress on
// standard error, and the clone.
TEST(CloneCommand, AsksOnTheTerminal) {
    TARNVIK_REQUIRE_TOOLS("mkfs.vfat", "mcopy", "truncate", "script");
    TempDir dir;
    const auto src = make_volume(dir);
    const auto image = dir / "typed.img";
    const std::string cmd = shell_quote(tarnvik_cli_path()) + " clone " + q(src) + " " + q(image);
    // The command is quoted a second time because script takes it as the single argument of -c.
    // The -e passes on the command's own exit code, which the check below needs, and /dev/null
    // takes the typescript file.
    auto r = run_command("printf 'ERASE\\n' | script -qec " + shell_quote(cmd) + " /dev/null");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("Type ERASE to continue:"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Copying, pass 1: "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("4194304 bytes rescued, 0 unreadable"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Verifying: 100%"), std::string::npos) << r.output;
    EXPECT_EQ(read_file_bytes(image), read_file_bytes(src));

    const auto declined = dir / "declined.img";
    const std::string cmd2 = shell_quote(tarnvik_cli_path()) + " clone " + q(src) + " " + q(declined);
    r = run_command("printf 'erase\\n' | script -qec " + shell_quote(cmd2) + " /dev/null");
    // A wrong word typed at the prompt ends with 130, unlike a wrong --confirm value, which ends
    // with 1.
    EXPECT_EQ(r.exit_code, 130) << r.output;
    EXPECT_FALSE(fs::exists(declined));
}

TEST(CloneCommand, RefusesTheSourceItselfAndDevices) {
    TARNVIK_REQUIRE_TOOLS("mkfs.vfat", "mcopy", "truncate");
    TempDir dir;
    const auto src = make_volume(dir);
    const auto before = read_file_bytes(src);
    fs::create_symlink(src, dir / "link.img");
    fs::create_hard_link(src, dir / "hard.img");
    fs::create_directory(dir / "sub");
    // Four names for one file. The symbolic link and the hard link have paths that differ from the
    // source's, so comparing path text would miss them; the last name resolves only because "sub"
    // exists.
    for (const auto& image : {src, dir / "link.img", dir / "hard.img", dir / "sub" / ".." / "card.img"}) {
        auto r = run_tarnvik("clone " + q(src) + " " + q(image) + " --confirm ERASE");
        EXPECT_EQ(r.exit_code, 2) << image << "\n" << r.output;
        EXPECT_NE(r.output.find("the image is the source itself"), std::string::npos) << r.output;
    }
    EXPECT_EQ(read_file_bytes(src), before);

    auto r = run_tarnvik("clone " + q(src) + " /dev/null --confirm ERASE");
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(r.output.find("Target path rejected: target path names a device: /dev/null"), std::string::npos)
        << r.output;

    // A source that cannot be opened must not leave an empty image behind.
    r = run_tarnvik("clone " + q(dir / "missing.img") + " " + q(dir / "x.img") + " --confirm ERASE");
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(r.output.find("cannot open source"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dir / "x.img"));
}

TEST(CloneCommand, FullTargetFileSystemFails) {
    TARNVIK_REQUIRE_TOOLS("mkfs.vfat", "mcopy", "truncate");
    // The mount holds 1 MiB against a 4 MiB source. The file on the volume is just 700 KiB, so the
    // failure depends on the zero-filled rest taking up room in the target too.
    TARNVIK_REQUIRE_TMPFS(mnt, "1m");
    TempDir dir;
    const auto src = make_volume(dir);
    auto r = run_tarnvik("clone " + q(src) + " " + q(mnt.path() / "clone.img") + " --confirm ERASE");
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_EQ(r.output.find("Status: Success"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Clone did not complete: Write to target file failed: "), std::string::npos) << r.output;
}

// A real block device: a loop device over a FAT image clones byte for byte, and the command
// refuses to write the image over the loop device's own backing file.
TEST(CloneCommand, ClonesALoopDeviceButNotOntoItsBackingFile) {
    TARNVIK_REQUIRE_TOOLS("mkfs.vfat", "mcopy", "truncate");
    TARNVIK_REQUIRE_LOOP_DEVICES();
    TempDir dir;
    const auto src = make_volume(dir);
    std::string error;
    auto loop = LoopDevice::attach(src, error);
    ASSERT_TRUE(loop) << error;
    // Serves twice: as proof that the refused clone changed nothing, and as the expected content
    // of the copy.
    const auto before = read_file_bytes(src);

    // The device node and its backing file are different file system objects, so the refusal needs
    // the link between a loop device and the file under it.
    auto r = run_tarnvik("clone " + shell_quote(loop->node()) + " " + q(src) + " --confirm ERASE");
    EXPECT_EQ(r.exit_code, 2) << r.output;
    EXPECT_NE(r.output.find("would lie on the drive being read"), std::string::npos) << r.output;
    EXPECT_EQ(read_file_bytes(src), before);

    // The copy goes into the same directory as the backing file and is accepted, so the refusal
    // above concerns that file, not its surroundings.
    r = run_tarnvik("clone " + shell_quote(loop->node()) + " " + q(dir / "copy.img") + " --confirm ERASE");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(read_file_bytes(dir / "copy.img"), before);
    EXPECT_EQ(digest_after(r.output, "Image SHA-256:"), sha256sum(src));
}
