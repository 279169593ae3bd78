// Target path validation: every rule with its text, in order.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/Utf8Path.h"
#include "output/TargetPathValidation.h"
#include "tests/support/TestEnvironment.h"

using tarnvik::target::validate_target_path;
using tarnvik::testkit::TempDir;
namespace fs = std::filesystem;

TEST(TargetPathValidation, EmptyAndNul) {
    auto v = validate_target_path("");
    EXPECT_FALSE(v.ok);
    EXPECT_EQ(v.error, "target path is empty");
    EXPECT_EQ(v.resolved_path, "");
    // A NUL in the middle of an otherwise valid path; the NUL check comes before the device names.
    v = validate_target_path(std::string("/tmp/a\0CON", 10));
    EXPECT_FALSE(v.ok);
    EXPECT_EQ(v.error, "target path contains an embedded NUL byte");
}

// Matched as Windows matches them, on every platform.
TEST(TargetPathValidation, ReservedDeviceNames) {
    TempDir dir;
    const std::string base = dir.path().string() + "/";
    const std::pair<const char*, bool> cases[] = {
        {"CON", true},       {"con.txt", true},    {"Aux.tar", true},  {"nul:stream", true}, {"COM1.log", true},
        {"lpt9", true},      {"nul.tar.gz", true}, {"CON ", true},     {"CON .txt", true},   {"prn.", true},
        {"COM10", false},    {"LPT0", false},      {"CONSOLE", false}, {".con", false},      {"COM", false},
        {"icon.png", false}, {"", false},
    };
    for (const auto& [name, refused] : cases) {
        auto v = validate_target_path(base + name);
        if (refused) {
            EXPECT_FALSE(v.ok) << name;
            EXPECT_EQ(v.error, std::string("target path uses a reserved device name: ") + name);
        } else {
            EXPECT_TRUE(v.ok) << name << ": " << v.error;
        }
    }
    // Only the final component counts; both separators end a component.
    EXPECT_TRUE(validate_target_path(base + "CON/photo.jpg").ok);
    EXPECT_EQ(validate_target_path(base + "dir\\AUX.txt").error, "target path uses a reserved device name: AUX.txt");
    EXPECT_EQ(validate_target_path("C:NUL").error, "target path uses a reserved device name: NUL");
}

TEST(TargetPathValidation, RelativePathsMustNotClimb) {
    const std::pair<const char*, bool> cases[] = {
        {"../x", true},    {"a/../../x", true}, {"..", true}, {"./../x", true},
        {"a/../x", false}, {"./x", false},      {"x", false}, {"C:file.txt", false},
    };
    for (const auto& [path, refused] : cases) {
        auto v = validate_target_path(path);
        if (refused) {
            EXPECT_EQ(v.error, std::string("target path escapes its starting directory: ") + path);
        } else {
            EXPECT_TRUE(v.ok) << path << ": " << v.error;
            EXPECT_TRUE(fs::path(v.resolved_path).is_absolute()) << v.resolved_path;
        }
    }
    // Absolute paths pass the rule and come out normalised.
    TempDir dir;
    fs::create_directory(dir / "a");
    auto v = validate_target_path((dir / "a" / ".." / "b" / "." / "x.bin").string());
    ASSERT_TRUE(v.ok) << v.error;
    EXPECT_EQ(v.resolved_path, (fs::canonical(dir.path()) / "b" / "x.bin").string());
}

TEST(TargetPathValidation, ResolvesDirectoriesButNotAFinalLink) {
    TempDir dir;
    const auto real = fs::canonical(dir.path());
    fs::create_directory(real / "real");
    fs::create_directory_symlink(real / "real", real / "link");
    auto v = validate_target_path((real / "link" / "new" / "f.jpg").string());
    ASSERT_TRUE(v.ok) << v.error;
    EXPECT_EQ(v.resolved_path, (real / "real" / "new" / "f.jpg").string());

    // A link planted at the file name stays in the resolved path, so the writer opening it
    // without following a final link refuses it instead of writing to the link's target.
    tarnvik::testkit::write_file_bytes(real / "victim", {1});
    fs::create_symlink(real / "victim", real / "real" / "planted.jpg");
    v = validate_target_path((real / "link" / "planted.jpg").string());
    ASSERT_TRUE(v.ok) << v.error;
    EXPECT_EQ(v.resolved_path, (real / "real" / "planted.jpg").string());
}

TEST(TargetPathValidation, UnresolvablePaths) {
    TempDir dir;
    fs::create_directory_symlink(dir / "loop", dir / "loop");
    const auto path = (dir / "loop" / "x").string();
    auto v = validate_target_path(path);
    EXPECT_FALSE(v.ok);
    EXPECT_EQ(v.error, "target path could not be resolved: " + path);
}

TEST(TargetPathValidation, DevicesAreRefused) {
    TempDir dir;
    fs::create_symlink("/dev/null", dir / "looks-like-a-file");
    for (const std::string& path : {std::string("/dev/null"), std::string("/dev/zero"), std::string("/dev/../dev/full"),
                                    (dir / "looks-like-a-file").string()}) {
        auto v = validate_target_path(path);
        EXPECT_FALSE(v.ok) << path;
        EXPECT_EQ(v.error, "target path names a device: " + path);
    }
    // A block device, when the machine has one we can name.
    for (const char* blk : {"/dev/loop0", "/dev/sda", "/dev/vda", "/dev/nvme0n1"}) {
        std::error_code ec;
        if (fs::is_block_file(blk, ec)) {
            EXPECT_EQ(validate_target_path(blk).error, std::string("target path names a device: ") + blk);
            break;
        }
    }
}

TEST(TargetPathValidation, AllowedRootComparedByWholeComponents) {
    TempDir dir;
    const auto base = fs::canonical(dir.path());
    fs::create_directory(base / "root");
    fs::create_directory(base / "root2");
    fs::create_directory_symlink(base / "root2", base / "root" / "out");
    const std::string root = (base / "root").string();
    struct Case {
        std::string path;
        bool ok;
    };
    const std::vector<Case> cases = {
        {root + "/a/b.jpg", true},
        {root, true},
        {root + "/", true},
        {(base / "root2" / "x").string(), false},  // a sibling sharing a prefix
        {root + "/../root2/x", false},             // climbs out
        {root + "/out/x", false},                  // a link inside leads out
    };
    for (const auto& c : cases) {
        auto v = validate_target_path(c.path, root);
        if (c.ok) {
            EXPECT_TRUE(v.ok) << c.path << ": " << v.error;
        } else {
            EXPECT_EQ(v.error, "target path escapes the allowed root: " + c.path);
        }
    }
    // The root given with a trailing separator and through a link means the same folder.
    fs::create_directory_symlink(base / "root", base / "rootlink");
    EXPECT_TRUE(validate_target_path(root + "/a", (base / "rootlink").string() + "/").ok);

    fs::create_directory_symlink(base / "loop", base / "loop");
    const auto bad_root = (base / "loop" / "r").string();
    EXPECT_EQ(validate_target_path(root + "/a", bad_root).error,
              "configured allowed root could not be resolved: " + bad_root);
}

TEST(TargetPathValidation, Utf8NamesSurviveResolution) {
    TempDir dir;
    const auto base = fs::canonical(dir.path()).string();
    const std::string folder = base + "/Fotos f\xc3\xbcr Oma";
    fs::create_directory(tarnvik::utf8_path(folder));
    auto v = validate_target_path(folder + "/IMG.JPG");
    ASSERT_TRUE(v.ok) << v.error;
    // Compared as paths: Windows resolves to its own separators.
    EXPECT_EQ(tarnvik::utf8_path(v.resolved_path), tarnvik::utf8_path(folder + "/IMG.JPG"));
}
