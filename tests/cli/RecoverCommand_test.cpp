// tarnvik recover on real FAT32 volumes made by mkfs.vfat and mtools: every file back byte
// for byte in its tree, the filters, hostile names from crafted entries kept inside the
// output folder, and recovering twice into one folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "dal/RawDeviceBlockSource.h"
#include "os/IRawDevice.h"
#include "recover/SafeFileName.h"
#include "scan/ParserSet.h"
#include "tests/support/LoopDevice.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik::testkit;
namespace fs = std::filesystem;

namespace {

CommandResult run_tarnvik(const std::string& args) { return run_command(shell_quote(tarnvik_cli_path()) + " " + args); }

std::string q(const fs::path& p) { return shell_quote(p.string()); }

// Relative path -> contents of every regular file below root; folders map to "<dir>".
std::map<std::string, std::vector<std::uint8_t>> tree_of(const fs::path& root) {
    std::map<std::string, std::vector<std::uint8_t>> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const auto rel = e.path().lexically_relative(root).string();
        if (e.is_symlink()) out[rel] = {'<', 'l', 'n', 'k', '>'};
        else if (e.is_directory()) out[rel] = {'<', 'd', 'i', 'r', '>'};
        else out[rel] = read_file_bytes(e.path());
    }
    return out;
}

// A FAT32 volume (512-byte clusters) holding a copy of the folder src.
void make_fat32(const fs::path& img, const fs::path& src) {
    ASSERT_TRUE(run_or_fail("truncate -s 40M " + q(img) + " && mkfs.vfat -F 32 -S 512 -s 1 " + q(img) + " >/dev/null"));
    for (const auto& e : fs::directory_iterator(src))
        ASSERT_TRUE(run_or_fail("mcopy -s -i " + q(img) + " " + q(e.path()) + " ::/"));
}

// Writes a folder tree with 8.3 upper-case names (so mtools writes no long names), a
// real JPEG, an empty file, an empty folder and a file larger than one read chunk.
void make_source_tree(const fs::path& src) {
    fs::create_directories(src / "DCIM" / "100CANON");
    fs::create_directories(src / "DOCS");
    fs::create_directories(src / "EMPTYDIR");
    fs::create_directories(src / "A" / "B" / "C");
    ASSERT_TRUE(run_or_fail("convert -size 200x150 plasma:fractal " + q(src / "DCIM" / "100CANON" / "IMG_0001.JPG")));
    write_file_bytes(src / "DOCS" / "README.TXT", std::vector<std::uint8_t>(1500, 'r'));
    write_file_bytes(src / "DOCS" / "EMPTY.TXT", {});
    write_file_bytes(src / "A" / "B" / "C" / "DEEP.BIN", pseudo_random_bytes(777, 31));
    write_file_bytes(src / "BIG.BIN", pseudo_random_bytes(1536 * 1024 + 13, 32));
}

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Overwrites the 11 short-name bytes of the one entry stored as each old name ("FOO     TXT").
void patch_short_names(const fs::path& img, const std::vector<std::pair<std::string, std::string>>& renames) {
    auto bytes = read_file_bytes(img);
    for (const auto& [old_name, new_name] : renames) {
        ASSERT_EQ(old_name.size(), 11u);
        ASSERT_EQ(new_name.size(), 11u);
        auto at = std::search(bytes.begin(), bytes.end(), old_name.begin(), old_name.end());
        ASSERT_NE(at, bytes.end()) << old_name;
        ASSERT_EQ(std::search(at + 1, bytes.end(), old_name.begin(), old_name.end()), bytes.end()) << old_name;
        std::copy(new_name.begin(), new_name.end(), at);
    }
    write_file_bytes(img, bytes);
}

#define REQUIRE_FAT_TOOLS() TARNVIK_REQUIRE_TOOLS("mkfs.vfat", "mcopy", "mmd", "mdel", "truncate", "convert")

}  // namespace

TEST(RecoverCommand, ReproducesEveryFileAndItsTree) {
    REQUIRE_FAT_TOOLS();
    TempDir dir;
    make_source_tree(dir / "src");
    // A fragmented file: it fills the hole a deleted file left and continues after the next
    // file. FSInfo's next-free hint is cleared so that mtools allocates from the start.
    const auto img = dir / "card.img";
    make_fat32(img, dir / "src");
    write_file_bytes(dir / "HOLE.BIN", pseudo_random_bytes(10 * 1024, 33));
    write_file_bytes(dir / "src" / "SPACER.TXT", bytes_of("spacer"));
    write_file_bytes(dir / "src" / "FRAG.BIN", pseudo_random_bytes(100 * 1024, 34));
    const std::string mcopy = "mcopy -i " + q(img) + " ";
    ASSERT_TRUE(run_or_fail(mcopy + q(dir / "HOLE.BIN") + " ::HOLE.BIN && " + mcopy + q(dir / "src" / "SPACER.TXT") +
                            " ::SPACER.TXT && mdel -i " + q(img) + " ::HOLE.BIN"));
    auto bytes = read_file_bytes(img);
    std::fill(bytes.begin() + 512 + 492, bytes.begin() + 512 + 496, 0xFF);
    write_file_bytes(img, bytes);
    ASSERT_TRUE(run_or_fail(mcopy + q(dir / "src" / "FRAG.BIN") + " ::FRAG.BIN"));
    {
        // The fixture must really be fragmented (mtools reuses HOLE.BIN's slot and clusters).
        auto parsers = tarnvik::scan::create_default_parsers();
        tarnvik::dal::RawDeviceBlockSource src(tarnvik::os::open_raw_device(img.string()));
        const auto results = tarnvik::scan::parse_file_system(parsers, src);
        auto frag = std::find_if(results.entries.begin(), results.entries.end(),
                                 [](const auto& e) { return e.path == "/FRAG.BIN"; });
        ASSERT_NE(frag, results.entries.end());
        ASSERT_GE(frag->extents.size(), 2u);
    }

    auto r = run_tarnvik("recover " + q(img) + " --out " + q(dir / "out"));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    const auto expected = tree_of(dir / "src");
    const auto got = tree_of(dir / "out");
    EXPECT_EQ(got.size(), expected.size()) << r.output;
    for (const auto& [rel, bytes] : expected) {
        auto it = got.find(rel);
        ASSERT_NE(it, got.end()) << rel << " missing\n" << r.output;
        EXPECT_TRUE(it->second == bytes) << rel << " differs";
    }
    EXPECT_NE(r.output.find("File system: FAT32"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Recovered 7 files ("), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("failed 0, skipped 0."), std::string::npos) << r.output;
}

TEST(RecoverCommand, FiltersByDeletionAndPath) {
    REQUIRE_FAT_TOOLS();
    TempDir dir;
    make_source_tree(dir / "src");
    const auto img = dir / "card.img";
    make_fat32(img, dir / "src");
    ASSERT_TRUE(run_or_fail("mdel -i " + q(img) + " ::DOCS/README.TXT"));

    auto r = run_tarnvik("recover " + q(img) + " --out " + q(dir / "deleted") + " --deleted-only");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    auto got = tree_of(dir / "deleted");
    EXPECT_EQ(got.size(), 2u) << r.output;
    EXPECT_TRUE(got["DOCS/_EADME.TXT"] == read_file_bytes(dir / "src" / "DOCS" / "README.TXT")) << r.output;

    // A folder's pattern takes its contents; letters match in any case.
    r = run_tarnvik("recover " + q(img) + " --out " + q(dir / "dcim") + " --path '/dcim'");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    got = tree_of(dir / "dcim");
    EXPECT_EQ(got.size(), 3u) << r.output;
    EXPECT_TRUE(got["DCIM/100CANON/IMG_0001.JPG"] ==
                read_file_bytes(dir / "src" / "DCIM" / "100CANON" / "IMG_0001.JPG"));

    r = run_tarnvik("recover " + q(img) + " --out " + q(dir / "bins") + " --path '*.BIN'");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    got = tree_of(dir / "bins");
    EXPECT_TRUE(got["BIG.BIN"] == read_file_bytes(dir / "src" / "BIG.BIN"));
    EXPECT_TRUE(got["A/B/C/DEEP.BIN"] == read_file_bytes(dir / "src" / "A" / "B" / "C" / "DEEP.BIN"));
    EXPECT_EQ(got.count("DOCS"), 0u);
}

// Names and folder names from crafted directory entries: separators, "..", NUL, device
// names, control characters, and two names that become the same safe name.
TEST(RecoverCommand, HostileNamesStayInsideTheOutputFolder) {
    REQUIRE_FAT_TOOLS();
    TempDir dir;
    fs::create_directories(dir / "src" / "DIRX");
    fs::create_directories(dir / "src" / "DIRY");
    const std::vector<std::pair<std::string, std::string>> files = {
        {"HOSTILE1.TXT", std::string("A/../../ETC", 11)},
        {"HOSTILE2.TXT", std::string("AB\0CD   TXT", 11)},
        {"HOSTILE3.TXT", "CON        "},
        {"HOSTILE4.TXT", "NUL     TXT"},
        {"HOSTILE5.TXT", "X\\..\\.. TXT"},
        {"HOSTILE6.TXT", "A?B     TXT"},
        {"HOSTILE7.TXT", "A*B     TXT"},
        {"HOSTILE8.TXT", "\x1b[2J    TXT"},
        {"DIRX/INNER1.TXT", ""},
        {"DIRY/INNER2.TXT", ""},
    };
    std::vector<std::vector<std::uint8_t>> contents;
    for (std::size_t i = 0; i < files.size(); ++i) {
        contents.push_back(bytes_of("content of file " + std::to_string(i)));
        write_file_bytes(dir / "src" / files[i].first, contents.back());
    }
    const auto img = dir / "card.img";
    make_fat32(img, dir / "src");
    std::vector<std::pair<std::string, std::string>> renames = {{"DIRX       ", "CON        "},
                                                                {"DIRY       ", "X/../..    "}};
    for (const auto& [name, hostile] : files) {
        if (hostile.empty()) continue;
        const auto dot = name.find('.');
        renames.emplace_back(name.substr(0, dot) + std::string(8 - dot, ' ') + name.substr(dot + 1), hostile);
    }
    patch_short_names(img, renames);
    // A link planted in the output folder must not be followed.
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", dir / "out" / "_CON");

    auto r = run_tarnvik("recover " + q(img) + " --out " + q(dir / "out"));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << "control characters reached the terminal";
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    // Nothing beside the output folder was created.
    std::vector<std::string> top;
    for (const auto& e : fs::directory_iterator(dir.path())) top.push_back(e.path().filename().string());
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{"card.img", "elsewhere", "out", "src"}));

    std::vector<std::vector<std::uint8_t>> found;
    for (const auto& e : fs::recursive_directory_iterator(dir / "out")) {
        for (const auto& part : e.path().lexically_relative(dir / "out"))
            EXPECT_EQ(tarnvik::recover::safe_file_name(part.string()), part.string()) << e.path();
        if (e.is_regular_file()) found.push_back(read_file_bytes(e.path()));
    }
    std::sort(found.begin(), found.end());
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(found, contents) << r.output;
    // The two names that both became A_B.TXT both survive.
    EXPECT_TRUE(fs::exists(dir / "out" / "A_B.TXT"));
    EXPECT_TRUE(fs::exists(dir / "out" / "A_B_1.TXT"));
}

// Long names whose bidirectional controls would make "gpj.exe" read as "exe.jpg" (U+202E) or
// reorder a path (the isolates U+2066 to U+2069): escaped wherever they are shown, replaced in
// the names of the files recovered, kept as they are in JSON, which shows nothing.
TEST(RecoverCommand, BidirectionalControlsAreEscapedInListingsAndReplacedInNames) {
    REQUIRE_FAT_TOOLS();
    TempDir dir;
    const std::string override_name = "holiday\xe2\x80\xaegpj.exe", isolate_name = "a\xe2\x81\xa6" "b\xe2\x81\xa9.txt";
    const auto img = dir / "card.img";
    write_file_bytes(dir / "x.bin", bytes_of("MZ not a picture"));
    // mtools takes long names in the locale's character set.
    ASSERT_TRUE(run_or_fail("truncate -s 40M " + q(img) + " && mkfs.vfat -F 32 " + q(img) + " >/dev/null && " +
                            "LC_ALL=C.UTF-8 mcopy -i " + q(img) + " " + q(dir / "x.bin") + " " +
                            shell_quote("::" + override_name) + " && LC_ALL=C.UTF-8 mcopy -i " + q(img) + " " +
                            q(dir / "x.bin") + " " + shell_quote("::" + isolate_name)));

    auto r = run_tarnvik("quick " + q(img));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("/holiday\\xe2\\x80\\xaegpj.exe\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("/a\\xe2\\x81\\xa6b\\xe2\\x81\\xa9.txt\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("\xe2\x80\xae"), std::string::npos) << "an override reached the terminal";
    r = run_tarnvik("quick --json " + q(img));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find(override_name), std::string::npos) << r.output;

    r = run_tarnvik("recover " + q(img) + " --out " + q(dir / "out"));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output.find("\xe2\x80\xae"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("/holiday\\xe2\\x80\\xaegpj.exe -> "), std::string::npos) << r.output;
    EXPECT_EQ(read_file_bytes(dir / "out" / "holiday_gpj.exe"), bytes_of("MZ not a picture"));
    EXPECT_EQ(read_file_bytes(dir / "out" / "a_b_.txt"), bytes_of("MZ not a picture"));
}

// A second card recovered into the same folder keeps the first card's files; its folders are
// merged into the first card's, its files numbered beside theirs.
TEST(RecoverCommand, RecoveringTwiceKeepsTheFirstFiles) {
    REQUIRE_FAT_TOOLS();
    TempDir dir;
    fs::create_directories(dir / "src" / "DCIM");
    write_file_bytes(dir / "src" / "DCIM" / "IMG_0001.JPG", bytes_of("first card"));
    write_file_bytes(dir / "src" / "NOTE.TXT", bytes_of("note one"));
    make_fat32(dir / "one.img", dir / "src");
    write_file_bytes(dir / "src" / "DCIM" / "IMG_0001.JPG", bytes_of("second card"));
    write_file_bytes(dir / "src" / "NOTE.TXT", bytes_of("note two"));
    make_fat32(dir / "two.img", dir / "src");

    ASSERT_EQ(run_tarnvik("recover " + q(dir / "one.img") + " --out " + q(dir / "out")).exit_code, 0);
    auto r = run_tarnvik("recover " + q(dir / "two.img") + " --out " + q(dir / "out"));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    auto got = tree_of(dir / "out");
    EXPECT_EQ(got["DCIM/IMG_0001.JPG"], bytes_of("first card"));
    EXPECT_EQ(got["NOTE.TXT"], bytes_of("note one"));
    EXPECT_EQ(got["DCIM/IMG_0001_1.JPG"], bytes_of("second card"));
    EXPECT_EQ(got["NOTE_1.TXT"], bytes_of("note two"));
    EXPECT_FALSE(fs::exists(dir / "out" / "DCIM_1")) << r.output;
}

TEST(RecoverCommand, BadArgumentsAndSources) {
    TempDir dir;
    write_file_bytes(dir / "noise.img", pseudo_random_bytes(64 * 1024, 35));
    write_file_bytes(dir / "afile", {1});
    struct Case {
        std::string args;
        int exit_code;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"recover " + q(dir / "noise.img"), 2, "--out"},
        {"recover " + q(dir / "missing.img") + " --out " + q(dir / "o1"), 1, "cannot open source"},
        {"recover " + q(dir / "noise.img") + " --out " + q(dir / "noise.img"), 2,
         "the output folder is the source itself"},
        {"recover " + q(dir / "noise.img") + " --out " + q(dir / "afile"), 2, "the output is not a folder"},
        {"recover " + q(dir / "noise.img") + " --out " + q(dir / "o2"), 1, "no FAT, NTFS or exFAT file system"},
        {"recover " + q(dir / "noise.img") + " --out " + q(dir / "o3") + " --partition -1", 2, ""},
    };
    for (const auto& c : cases) {
        auto r = run_tarnvik(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.text), std::string::npos) << c.args << "\n" << r.output;
    }
    EXPECT_EQ(read_file_bytes(dir / "afile"), (std::vector<std::uint8_t>{1}));
}

// A real block device: the same volume read through a loop device comes back the same.
TEST(RecoverCommand, RecoversFromALoopDevice) {
    REQUIRE_FAT_TOOLS();
    TARNVIK_REQUIRE_LOOP_DEVICES();
    TempDir dir;
    make_source_tree(dir / "src");
    const auto img = dir / "card.img";
    make_fat32(img, dir / "src");
    std::string error;
    auto loop = LoopDevice::attach(img, error);
    ASSERT_TRUE(loop) << error;
    auto r = run_tarnvik("recover " + shell_quote(loop->node()) + " --out " + q(dir / "out"));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(tree_of(dir / "out"), tree_of(dir / "src")) << r.output;
}

// exFAT made by mkfs.exfat and filled through an exfat-fuse mount: every live file back byte
// for byte in its tree, long names and fragmented files included; names folded to 7-bit
// ASCII by the scan have their "?" made safe.
TEST(RecoverCommand, ReproducesAnExfatVolume) {
    TARNVIK_REQUIRE_LOOP_DEVICES();
    TARNVIK_REQUIRE_TOOLS("mkfs.exfat", "mount.exfat-fuse");
    if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "needs FUSE (/dev/fuse)";
    TempDir dir;
    const auto img = dir / "exfat.img", mnt = dir / "mnt";
    ASSERT_TRUE(run_or_fail("truncate -s 16M " + q(img)));
    std::map<std::string, std::vector<std::uint8_t>> expected;  // relative path in the output
    {
        std::string error;
        auto loop = LoopDevice::attach(img, error);
        ASSERT_TRUE(loop) << error;
        ASSERT_TRUE(run_or_fail("mkfs.exfat -c 4096 " + shell_quote(loop->node()) + " >/dev/null"));
        if (!loop->mount("mount.exfat-fuse " + shell_quote(loop->node()) + " " + q(mnt), mnt, error))
            GTEST_SKIP() << "exfat-fuse cannot mount here: " << error;
        fs::create_directories(mnt / "Photos" / "2026");
        fs::create_directories(mnt / "Empty folder");
        auto put = [&](const std::string& rel, const std::string& out_rel, std::vector<std::uint8_t> bytes) {
            write_file_bytes(mnt / rel, bytes);
            expected[out_rel] = std::move(bytes);
        };
        put("Photos/2026/holiday photo.jpg", "Photos/2026/holiday photo.jpg", pseudo_random_bytes(300000, 61));
        put("notes.txt", "notes.txt", bytes_of("short"));
        put(std::string(200, 'n') + ".dat", std::string(200, 'n') + ".dat", pseudo_random_bytes(5000, 62));
        put("Fotos f\xc3\xbcr Oma.txt", "Fotos f\xc3\xbcr Oma.txt", pseudo_random_bytes(3000, 63));
        // Grown in turn, the two files interleave their clusters.
        std::vector<std::uint8_t> a, b;
        for (int i = 0; i < 4; ++i) {
            auto pa = pseudo_random_bytes(4096, 70 + i), pb = pseudo_random_bytes(4096, 80 + i);
            a.insert(a.end(), pa.begin(), pa.end());
            b.insert(b.end(), pb.begin(), pb.end());
            write_file_bytes(mnt / "frag1.bin", a);
            write_file_bytes(mnt / "frag2.bin", b);
        }
        expected["frag1.bin"] = a;
        expected["frag2.bin"] = b;
        loop->detach();
    }
    for (const auto& folder : {"Photos", "Photos/2026", "Empty folder"}) expected[folder] = bytes_of("<dir>");

    auto r = run_tarnvik("recover " + q(img) + " --out " + q(dir / "out"));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("File system: exFAT"), std::string::npos) << r.output;
    const auto got = tree_of(dir / "out");
    EXPECT_EQ(got.size(), expected.size()) << r.output;
    for (const auto& [rel, bytes] : expected) {
        auto it = got.find(rel);
        ASSERT_NE(it, got.end()) << rel << " missing\n" << r.output;
        EXPECT_TRUE(it->second == bytes) << rel << " differs";
    }
}

// NTFS made by mkntfs and filled through an ntfs-3g mount: resident values (which start
// inside an MFT record, off any sector boundary), a sparse file, a large file and folders
// come back byte for byte. NTFS's own system files may be listed beside them.
TEST(RecoverCommand, ReproducesAnNtfsVolume) {
    TARNVIK_REQUIRE_TOOLS("mkntfs", "ntfs-3g", "fusermount", "truncate");
    if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "needs FUSE (/dev/fuse)";
    TempDir dir;
    const auto img = dir / "ntfs.img", mnt = dir / "mnt";
    ASSERT_TRUE(run_or_fail("truncate -s 16M " + q(img) + " && mkntfs -F -Q " + q(img) + " >/dev/null 2>&1"));
    fs::create_directories(mnt);
    auto mounted = run_command("ntfs-3g " + q(img) + " " + q(mnt));
    if (mounted.exit_code != 0) GTEST_SKIP() << "ntfs-3g cannot mount here: " << mounted.output;
    std::map<std::string, std::vector<std::uint8_t>> expected;
    auto put = [&](const std::string& rel, const std::string& out_rel, std::vector<std::uint8_t> bytes) {
        write_file_bytes(mnt / rel, bytes);
        expected[out_rel] = std::move(bytes);
    };
    fs::create_directories(mnt / "Docs" / "Deep");
    put("tiny.txt", "tiny.txt", bytes_of("hi\n"));
    put("Docs/resident700.bin", "Docs/resident700.bin", pseudo_random_bytes(700, 91));
    put("Docs/Deep/random.bin", "Docs/Deep/random.bin", pseudo_random_bytes(1200 * 1024, 92));
    put("Docs/f\xc3\xbcr Oma.txt", "Docs/f\xc3\xbcr Oma.txt", pseudo_random_bytes(40, 93));
    const bool sparse_made = run_or_fail("truncate -s 3M " + q(mnt / "sparse.img") + " && printf middle | dd of=" +
                                         q(mnt / "sparse.img") + " bs=1 seek=1500000 conv=notrunc status=none");
    std::vector<std::uint8_t> sparse(3u << 20, 0);
    std::copy_n("middle", 6, sparse.begin() + 1500000);
    expected["sparse.img"] = sparse;
    run_or_fail("fusermount -u " + q(mnt));
    ASSERT_TRUE(sparse_made);

    auto r = run_tarnvik("recover " + q(img) + " --out " + q(dir / "out"));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("File system: NTFS"), std::string::npos) << r.output;
    const auto got = tree_of(dir / "out");
    for (const auto& [rel, bytes] : expected) {
        auto it = got.find(rel);
        ASSERT_NE(it, got.end()) << rel << " missing\n" << r.output;
        EXPECT_TRUE(it->second == bytes) << rel << " differs";
    }
    for (const auto& [rel, bytes] : got) {
        // NTFS's own newer files ($ObjId, $Quota, $Reparse) come out in their $Extend folder.
        const bool known = expected.count(rel) || rel == "Docs" || rel == "Docs/Deep" || rel.rfind("$Extend", 0) == 0;
        EXPECT_TRUE(known) << "unexpected " << rel;
    }
}

// tarnvik deep --out: every carved file recovered as it is found, named type, "_", offset and
// extension, byte for byte; a second run into the same folder keeps the first files.
TEST(DeepRecover, RecoversCarvedFilesAsFound) {
    TARNVIK_REQUIRE_TOOLS("convert");
    TempDir dir;
    ASSERT_TRUE(run_or_fail("convert -size 160x120 plasma:fractal " + q(dir / "a.jpg")));
    ASSERT_TRUE(run_or_fail("convert -size 90x60 gradient:red-blue " + q(dir / "b.png")));
    const auto jpeg = read_file_bytes(dir / "a.jpg");
    const auto png = read_file_bytes(dir / "b.png");
    std::vector<std::uint8_t> disk(1024 * 1024, 0);
    std::copy(jpeg.begin(), jpeg.end(), disk.begin() + 12345);
    std::copy(png.begin(), png.end(), disk.begin() + 600001);
    write_file_bytes(dir / "disk.img", disk);

    auto r = run_tarnvik("deep " + q(dir / "disk.img") + " --out " + q(dir / "out"));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(read_file_bytes(dir / "out" / "jpeg_12345.jpg"), jpeg) << r.output;
    EXPECT_EQ(read_file_bytes(dir / "out" / "png_600001.png"), png) << r.output;

    // Run again into the same folder: the files already there are recognised, not copied again;
    // a different file under a carved file's name is left alone and the carved one takes the next.
    write_file_bytes(dir / "out" / "png_600001.png", {1, 2, 3});
    r = run_tarnvik("deep " + q(dir / "disk.img") + " --out " + q(dir / "out"));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("already there " + (dir / "out" / "jpeg_12345.jpg").string() + " (" +
                            std::to_string(jpeg.size()) + " bytes)"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(read_file_bytes(dir / "out" / "jpeg_12345.jpg"), jpeg);
    EXPECT_EQ(read_file_bytes(dir / "out" / "png_600001.png"), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(read_file_bytes(dir / "out" / "png_600001_1.png"), png) << r.output;
    EXPECT_EQ(files_below(dir / "out").size(), 3u) << r.output;

    r = run_tarnvik("deep " + q(dir / "disk.img") + " --out " + q(dir / "disk.img"));
    EXPECT_EQ(r.exit_code, 2) << r.output;
    EXPECT_EQ(read_file_bytes(dir / "disk.img"), disk);
}

// --partition: the files of the chosen partition of an sfdisk-made drive, read from there.
TEST(RecoverCommand, RecoversFromOnePartition) {
    TARNVIK_REQUIRE_TOOLS("sfdisk", "mkfs.fat", "mcopy", "truncate");
    TempDir dir;
    const auto img = dir / "drive.img";
    std::ofstream(dir / "layout.sfdisk") << "label: dos\nstart=2048, size=69632, type=c\n"
                                            "start=71680, size=69632, type=c\n";
    ASSERT_TRUE(run_or_fail("truncate -s 72M " + q(img) + " && sfdisk -q " + q(img) + " < " + q(dir / "layout.sfdisk") +
                            " && mkfs.fat -F 32 -s 1 --offset 2048 " + q(img) + " 34816 >/dev/null 2>&1" +
                            " && mkfs.fat -F 32 -s 1 --offset 71680 " + q(img) + " 34816 >/dev/null 2>&1"));
    const auto first = pseudo_random_bytes(5000, 51), second = pseudo_random_bytes(7000, 52);
    write_file_bytes(dir / "ONE.BIN", first);
    write_file_bytes(dir / "TWO.BIN", second);
    ASSERT_TRUE(run_or_fail("mcopy -i " + q(img) + "@@" + std::to_string(2048 * 512) + " " + q(dir / "ONE.BIN") +
                            " ::ONE.BIN && mcopy -i " + q(img) + "@@" + std::to_string(71680 * 512) + " " +
                            q(dir / "TWO.BIN") + " ::TWO.BIN"));

    auto r = run_tarnvik("recover " + q(img) + " --partition 1 --out " + q(dir / "p1"));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    auto got = tree_of(dir / "p1");
    EXPECT_EQ(got.size(), 1u) << r.output;
    EXPECT_TRUE(got["TWO.BIN"] == second);

    r = run_tarnvik("recover " + q(img) + " --partition 0 --out " + q(dir / "p0"));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    got = tree_of(dir / "p0");
    EXPECT_EQ(got.size(), 1u) << r.output;
    EXPECT_TRUE(got["ONE.BIN"] == first);

    r = run_tarnvik("recover " + q(img) + " --partition 7 --out " + q(dir / "p7"));
    EXPECT_EQ(r.exit_code, 1) << r.output;
}

// A folder tree deleted with mdeltree comes back by its path, long names and folders included.
TEST(RecoverCommand, RestoresADeletedTreeByItsPath) {
    REQUIRE_FAT_TOOLS();
    TARNVIK_REQUIRE_TOOLS("mdeltree");
    TempDir dir;
    const fs::path trash = dir / "src" / "Trash";
    fs::create_directories(trash / "Holiday 2023" / "Day two");
    fs::create_directories(trash / "Заметки");
    write_file_bytes(trash / "Holiday 2023" / "Beach day.jpg", pseudo_random_bytes(40'000, 41));
    write_file_bytes(trash / "Holiday 2023" / "Day two" / "Harbour at night.jpg", pseudo_random_bytes(9'000, 42));
    write_file_bytes(trash / "Заметки" / "Café crème.txt", pseudo_random_bytes(700, 43));
    write_file_bytes(trash / "Top notes.txt", pseudo_random_bytes(1'300, 44));
    write_file_bytes(dir / "src" / "Keep me.txt", bytes_of("live"));
    const auto img = dir / "card.img";
    const std::string utf8 = "LC_ALL=C.UTF-8 ";
    ASSERT_TRUE(run_or_fail("truncate -s 40M " + q(img) + " && mkfs.vfat -F 32 -S 512 -s 1 " + q(img) + " >/dev/null"));
    for (const char* top : {"Keep me.txt", "Trash"})
        ASSERT_TRUE(run_or_fail(utf8 + "mcopy -s -i " + q(img) + " " + q(dir / "src" / top) + " ::/"));
    ASSERT_TRUE(run_or_fail(utf8 + "mdeltree -i " + q(img) + " ::Trash"));

    auto r = run_tarnvik("recover " + q(img) + " --out " + q(dir / "out") + " --deleted-only --path '/Trash/*'");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    auto expected = tree_of(trash);
    auto got = tree_of(dir / "out" / "Trash");
    EXPECT_EQ(got, expected) << r.output;
    EXPECT_FALSE(fs::exists(dir / "out" / "Keep me.txt"));
    EXPECT_NE(r.output.find("Recovered 4 files ("), std::string::npos) << r.output;
}

// --path names a folder's whole tree, with or without its trailing "/"; a pattern matching
// nothing says so and fails; --json gives one record per entry and a summary, each line JSON.
TEST(RecoverCommand, PathTakesAFoldersTreeAndJsonRecordsEachEntry) {
    REQUIRE_FAT_TOOLS();
    TempDir dir;
    fs::create_directories(dir / "src" / "DOCS" / "TAXES" / "2023");
    write_file_bytes(dir / "src" / "DOCS" / "TAXES" / "A.PDF", bytes_of("taxes a"));
    write_file_bytes(dir / "src" / "DOCS" / "TAXES" / "2023" / "B.PDF", bytes_of("taxes b"));
    write_file_bytes(dir / "src" / "DOCS" / "OTHER.TXT", bytes_of("other"));
    const auto img = dir / "card.img";
    make_fat32(img, dir / "src");

    int run = 0;
    for (const char* pattern : {"/Docs/Taxes", "/DOCS/TAXES/"}) {
        const auto out = dir / ("out" + std::to_string(run++));
        auto r = run_tarnvik("recover " + q(img) + " --out " + q(out) + " --path " + shell_quote(pattern));
        EXPECT_EQ(r.exit_code, 0) << pattern << "\n" << r.output;
        const std::map<std::string, std::vector<std::uint8_t>> expected = {{"DOCS", bytes_of("<dir>")},
                                                                           {"DOCS/TAXES", bytes_of("<dir>")},
                                                                           {"DOCS/TAXES/2023", bytes_of("<dir>")},
                                                                           {"DOCS/TAXES/A.PDF", bytes_of("taxes a")},
                                                                           {"DOCS/TAXES/2023/B.PDF",
                                                                            bytes_of("taxes b")}};
        EXPECT_EQ(tree_of(out), expected) << pattern << "\n" << r.output;
    }

    auto r = run_tarnvik("recover " + q(img) + " --out " + q(dir / "none") + " --path /DOCS/NOPE");
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(r.output.find("no entry matches --path /DOCS/NOPE"), std::string::npos) << r.output;

    r = run_tarnvik("recover " + q(img) + " --out " + q(dir / "json") + " --json 2>/dev/null");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    std::vector<nlohmann::json> lines;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(nlohmann::json::parse(line, nullptr, false));
        ASSERT_FALSE(lines.back().is_discarded()) << line;
    }
    ASSERT_EQ(lines.size(), 4u) << r.output;  // three files, then the summary
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[i]["record"], "recovered") << lines[i];
        EXPECT_TRUE(lines[i]["partition"].is_null()) << lines[i];
        const std::string rel = lines[i]["path"].get<std::string>().substr(1);
        EXPECT_EQ(read_file_bytes(lines[i]["output"].get<std::string>()), read_file_bytes(dir / "src" / rel)) << rel;
        EXPECT_EQ(lines[i]["bytes_written"], read_file_bytes(dir / "src" / rel).size()) << rel;
    }
    EXPECT_EQ(lines[3], nlohmann::json::parse(R"({"record":"summary","file_system":"FAT32","matched":6,
        "recovered":3,"bytes":19,"unreadable":0,"overwritten":0,"cross_linked":0,"failed":0,"skipped":0,
        "skipped_repeated":0,"system_files_left_out":0,"already_there":0})"));
}

// The first MiB of a volume, as an image cut short: files whose clusters lie past its end are
// graded damaged by quick, and recover writes them only as far as the image holds them,
// reports the rest as unreadable, and exits 3 instead of reporting plain successes.
TEST(RecoverCommand, AnImageCutShortGivesDamagedEntriesAndUnreadableFiles) {
    REQUIRE_FAT_TOOLS();
    TempDir dir;
    const auto img = dir / "cut.img";
    make_source_tree(dir / "files");
    make_fat32(img, dir / "files");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(run_or_fail("truncate -s 1M " + q(img)));

    auto quick = run_tarnvik("quick " + q(img) + " --json");
    ASSERT_EQ(quick.exit_code, 0) << quick.output;
    EXPECT_NE(quick.output.find("\"Damaged\""), std::string::npos) << quick.output;

    auto r = run_tarnvik("recover " + q(img) + " --out " + q(dir / "out"));
    EXPECT_EQ(r.exit_code, 3) << r.output;
    EXPECT_NE(r.output.find("unreadable /BIG.BIN -> "), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("recovered  /BIG.BIN"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(", with unreadable bytes "), std::string::npos) << r.output;
    // Nothing is padded with zeros beyond what the image holds.
    std::uintmax_t written = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir / "out"))
        if (e.is_regular_file()) written += e.file_size();
    EXPECT_LE(written, 1024u * 1024u);
}

// Ctrl-C while a large file is being written: the recovery stops within that file, prints its
// summary so far and exits 130, and every name in the output folder holds a whole file (the
// one being written is given up, its temporary file removed).
TEST(RecoverCommand, CtrlCGivesUpTheFileBeingWrittenAndSumsUpTheRest) {
    REQUIRE_FAT_TOOLS();
    TempDir dir;
    const auto src = dir / "files";
    fs::create_directories(src);
    for (const char* name : {"A.BIN", "B.BIN", "C.BIN", "D.BIN"})
        ASSERT_TRUE(run_or_fail("head -c 48M /dev/urandom >" + q(src / name)));
    const auto img = dir / "big.img";
    ASSERT_TRUE(run_or_fail("truncate -s 256M " + q(img) + " && mkfs.vfat -F 32 " + q(img) +
                            " >/dev/null && mcopy -i " + q(img) + " " + q(src) + "/*.BIN ::/"));
    const auto out = dir / "out";
    // Interrupted as soon as the first file is being written under its temporary name.
    auto r = run_command(shell_quote(tarnvik_cli_path()) + " recover " + q(img) + " --out " + q(out) + " >" +
                         q(dir / "log.txt") + " 2>&1 & p=$!; i=0; while ! ls -A " + q(out) +
                         " 2>/dev/null | grep -q '^\\.tarnvik-' && [ $i -lt 1000 ]; do sleep 0.005; i=$((i+1)); done; "
                         "kill -INT $p; wait $p; echo exit=$?; cat " +
                         q(dir / "log.txt"));
    EXPECT_NE(r.output.find("exit=130"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Interrupted: the files above are all that was recovered."), std::string::npos) << r.output;
    const auto summary = r.output.find("Recovered ");
    ASSERT_NE(summary, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Recovered 4 files"), std::string::npos) << "stopped before the end: " << r.output;

    std::size_t whole = 0;
    for (const auto& [name, bytes] : files_below(out)) {
        EXPECT_EQ(name.find("/.tarnvik-"), std::string::npos) << "a temporary file was left: " << name;
        EXPECT_EQ(bytes, read_file_bytes(src / fs::path(name).filename())) << name << " is not whole";
        EXPECT_NE(r.output.find("recovered  " + name + " -> "), std::string::npos) << name << ": " << r.output;
        ++whole;
    }
    EXPECT_LT(whole, 4u);
}
