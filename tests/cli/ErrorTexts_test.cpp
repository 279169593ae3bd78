// What tarnvik says when it cannot do what it was asked, run as a user would: a command that
// does not exist, a source that cannot be opened (and why), a partition table that yields no
// partitions (and why), a --path that matches nothing; and the usage line names the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/Crc32.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using testkit::TempDir;
namespace fs = std::filesystem;

namespace {

std::string q(const fs::path& p) { return testkit::shell_quote(p.string()); }

// One run of the tool. args is a piece of shell command line, so a path in it must already be
// quoted with q(). In these tests exit_code is 2 for an unknown command, 1 for a source that
// cannot be used and 0 for help or a table without partitions.
struct Case {
    std::string args;
    int exit_code;
    std::string text;  // must appear in the output
};

// Uses EXPECT, not ASSERT, so one wrong case does not hide the ones after it. prefix goes straight
// in front of the command and must bring its own trailing space.
void run_cases(const std::vector<Case>& cases, const std::string& prefix = "") {
    for (const auto& c : cases) {
        // With standard input at its end, a command that tried to read an answer could not hang
        // the test.
        const auto r = testkit::run_command(prefix + testkit::tarnvik_command(c.args + " </dev/null"));
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.text), std::string::npos)
            << c.args << "\nwanted: " << c.text << "\ngot: " << r.output;
    }
}

// Reads four bytes, lowest first; at + 3 must lie inside b. The top byte is widened to unsigned
// before the shift, since a value of 0x80 or more would not fit a signed int.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
// The inverse of le32: 5000 is 0x1388 and is stored as 88 13 00 00.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Sets the 32-bit field at offset in the GPT header at byte header, and seals its CRC again.
void patch_gpt_header(std::vector<std::uint8_t>& image, std::size_t header, std::size_t offset, std::uint32_t value) {
    put32(image, header + offset, value);
    // The CRC covers as many bytes as the header itself says it has, so the length is read from
    // the image, not assumed.
    const std::uint32_t size = le32(image, header + 12);
    // A GPT header's CRC is computed with its own field taken as zero, so the field is cleared
    // before the sum and filled in after it.
    put32(image, header + 16, 0);
    put32(image, header + 16, common::crc32(std::span<const std::uint8_t>(&image[header], size)));
}

}  // namespace

TEST(ErrorTexts, CommandsAndSourcesThatCannotBeUsed) {
    TempDir dir;
    testkit::write_file_bytes(dir / "noise.img", testkit::pseudo_random_bytes(64 * 1024, 71));
    const std::string missing = q(dir / "missing.img"), folder = q(dir.path());
    std::vector<Case> cases = {
        {"frobnicate x.img", 2, "unknown command 'frobnicate'; the commands are devices, partitions, quick"},
        {"--help", 0, "Usage: tarnvik [OPTIONS] SUBCOMMAND"},
        {"quick --help", 0, "Usage: tarnvik quick [OPTIONS] SOURCE"},
    };
    // Every command that reads a source says why it cannot.
    const std::pair<std::string, std::string> reasons[] = {
        {missing, "(no such file or device)"},
        {folder, "(it is a folder; give a drive or a disk image)"},
#ifdef _WIN32
        {"NUL", "(it is a character device; give a block device or a disk image)"},
#else
        {"/dev/null", "(it is a character device; give a block device or a disk image)"},
#endif
    };
    for (const auto& [source, reason] : reasons) {
        // The sources are quoted for the shell but the message shows the bare path, so the first
        // and last characters are dropped when the source starts with a quote; /dev/null and NUL
        // stay as they are.
        const std::string text = "cannot open source: " +
                                 (source[0] == '\'' || source[0] == '"' ? source.substr(1, source.size() - 2) : source) +
                                 " " + reason;
        // recover and clone get a destination and the confirmation too, so that the source is the
        // only thing left to complain about. Three sources with five commands each add 15 cases to
        // the 3 above.
        for (const std::string& command : {"quick " + source, "partitions " + source, "deep " + source,
                                           "recover " + source + " --out " + q(dir / "out"),
                                           "clone " + source + " " + q(dir / "copy.img") + " --confirm ERASE"})
            cases.push_back({command, 1, text});
    }
    run_cases(cases);
}

// A volume whose boot sector holds an impossible field is named as damaged, with the field and
// its value, and the deep scan suggested: a damaged boot sector is not "no file system".
TEST(ErrorTexts, ADamagedBootSectorNamesItsField) {
    TARNVIK_REQUIRE_TOOLS("mkfs.vfat", "mkfs.exfat", "truncate");
    TempDir dir;
    // The image holds a bare file system without a partition table, so at counts from the start of
    // both the image and the boot sector. The %s in text is replaced by the image's path below.
    struct Damage {
        const char* mkfs;
        std::size_t at;
        std::vector<std::uint8_t> bytes;
        const char* text;
    };
    const Damage damages[] = {
        {"mkfs.vfat -F 32", 11, {0, 0}, "the FAT32 file system on %s is damaged: bytes per sector is 0"},
        {"mkfs.exfat", 96, {0, 0, 0, 0}, "the exFAT file system on %s is damaged: the root folder's cluster is 0"},
    };
    std::vector<Case> cases;
    int n = 0;
    for (const auto& d : damages) {
        const auto img = dir / ("damaged-" + std::to_string(n++) + ".img");
        ASSERT_TRUE(testkit::run_or_fail("truncate -s 40M " + q(img) + " && " + d.mkfs + " " + q(img) + " >/dev/null"));
        auto bytes = testkit::read_file_bytes(img);
        std::copy(d.bytes.begin(), d.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(d.at));
        testkit::write_file_bytes(img, bytes);
        std::string text = d.text;
        text.replace(text.find("%s"), 2, img.string());
        // The expected text stops after "deep " so that the way the tool writes the path there is
        // left open.
        cases.push_back({"quick " + q(img), 1, text + " (try 'tarnvik deep "});
    }
    run_cases(cases);
}

// A source this user may not read. As root that needs another user to run as.
TEST(ErrorTexts, SourceWithoutPermission) {
#ifdef _WIN32
    GTEST_SKIP() << "std::filesystem on Windows cannot take the right to read away (it only sets the read-only "
                    "attribute)";
#endif
    TempDir dir;
    const auto img = dir / "locked.img";
    testkit::write_file_bytes(img, std::vector<std::uint8_t>(4096));
    // Replaces all the permission bits, leaving nobody the right to read, not even the owner.
    fs::permissions(img, fs::perms::owner_write);
    std::string prefix;
    // Root reads files whatever their permission bits say, so the tool has to run under another
    // user id for the refusal to happen.
    if (testkit::running_as_root()) {
        if (!testkit::have_tool("setpriv")) GTEST_SKIP() << "as root, needs setpriv to run as another user";
        // The other user must be able to pass through the folder, or the lookup would already fail
        // there and not at the image.
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
        prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    run_cases({{"quick " + q(img), 1, "cannot open source: " + img.string() + " (permission denied"},
               {"partitions " + q(img), 1, "(permission denied"}},
              prefix);
}

// Why a table lists nothing, said in words; the JSON document carries the typed reason.
TEST(ErrorTexts, PartitionTablesWithoutPartitions) {
    TARNVIK_REQUIRE_TOOLS("sfdisk", "truncate");
    TempDir dir;
    const auto gpt = dir / "gpt.img";
    // The table starts out valid with one partition, so a missing partition later can only come
    // from the damage done to it.
    ASSERT_TRUE(testkit::run_or_fail("truncate -s 8M " + q(gpt) +
                                     " && printf 'label: gpt\\nstart=2048, size=4096\\n' | "
                                     "sfdisk -q " +
                                     q(gpt)));
    const auto image = testkit::read_file_bytes(gpt);
    // With 512-byte sectors the primary header is in the second sector and the backup in the last:
    // bytes 512 and 8388096 of this 8 MiB image.
    const std::size_t primary = 512, backup = image.size() - 512;
    struct Spoil {
        const char* file;
        // Gets the image's bytes, then the offsets of the primary and the backup header. Being a
        // plain function pointer, it takes only lambdas without captures.
        void (*spoil)(std::vector<std::uint8_t>&, std::size_t, std::size_t);
        const char* text;
        const char* outcome;
    };
    const Spoil spoils[] = {
        {"crc.img", [](auto& b, std::size_t p, std::size_t) { b[p + 40] ^= 1; },
         "Primary header valid: no (CRC mismatch); the backup header was used\n", "Read"},
        {"both.img",
         [](auto& b, std::size_t p, std::size_t k) {
             // Changes a byte the CRC covers without sealing it again, which is what makes the
             // mismatch.
             b[p + 40] ^= 1;
             // Breaks the first letter of the backup's "EFI PART" signature, so there is no header
             // to fall back on.
             b[k] = 'X';
         },
         "No partitions: neither GPT header is valid (primary: CRC mismatch", "NoValidGptHeader"},
        {"count.img",
         [](auto& b, std::size_t p, std::size_t k) {
             // Both headers are patched, since a sound backup would be used instead, and both are
             // sealed again, or the CRC would be reported and not the count. 5000 entries of 128
             // bytes are 640000 bytes, which would still fit the image, unlike the next case.
             patch_gpt_header(b, p, 80, 5000);
             patch_gpt_header(b, k, 80, 5000);
         },
         "No partitions: the GPT header asks for an entry array out of bounds", "EntryArrayOutOfBounds"},
        {"beyond.img",
         [](auto& b, std::size_t p, std::size_t k) {
             // Sector 1 << 30 is at 512 GiB, far past the end of the 8 MiB image.
             patch_gpt_header(b, p, 72, 1u << 30);
             patch_gpt_header(b, k, 72, 1u << 30);
         },
         "No partitions: the GPT entry array lies beyond the drive", "EntryArrayUnreadable"},
    };
    std::vector<Case> cases;
    for (const auto& s : spoils) {
        // Each damage starts from a fresh copy of the sound image, so they do not add up.
        auto bytes = image;
        s.spoil(bytes, primary, backup);
        testkit::write_file_bytes(dir / s.file, bytes);
        cases.push_back({"partitions " + q(dir / s.file), 0, s.text});
        // The match includes the space after the colon, so it depends on how the tool lays out its
        // JSON.
        cases.push_back(
            {"partitions --json " + q(dir / s.file), 0, std::string("\"table_outcome\": \"") + s.outcome + "\""});
    }
    const auto empty_gpt = dir / "empty-gpt.img", empty_mbr = dir / "empty-mbr.img";
    ASSERT_TRUE(
        testkit::run_or_fail("truncate -s 8M " + q(empty_gpt) + " && echo 'label: gpt' | sfdisk -q " + q(empty_gpt)));
    // All zeros but for the 55 AA signature: a valid MBR with four empty slots. blank.img below is
    // the same size and differs only in lacking those two bytes.
    auto mbr = std::vector<std::uint8_t>(64 * 512);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    testkit::write_file_bytes(empty_mbr, mbr);
    testkit::write_file_bytes(dir / "blank.img", std::vector<std::uint8_t>(64 * 512));
    cases.push_back({"partitions " + q(empty_gpt), 0, "No partitions: every entry of the GPT entry array is unused"});
    cases.push_back({"partitions " + q(empty_mbr), 0, "No partitions: the MBR has no used slot"});
    cases.push_back({"partitions " + q(dir / "blank.img"), 0, "No partitions: the first sector has no 55 AA boot"});
    run_cases(cases);
    // GPT-only lines and columns appear only for GPT.
    const auto text = testkit::run_command(testkit::tarnvik_command("partitions " + q(empty_mbr))).output;
    // The same words are expected for crc.img above, so a reworded line has to be changed in both
    // places, or this check would pass without testing anything.
    EXPECT_EQ(text.find("Primary header valid"), std::string::npos) << text;
}
