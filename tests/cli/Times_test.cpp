// The times of tarnvik quick, recover and deep on real volumes and files: what the JSON and the
// table list, --newer, --older and --fat-timezone, the times recovered files and folders are
// given back, the content dates of carved files, and the owner of what a run for a sudo or
// pkexec user creates.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "common/FileTime.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using namespace tarnvik::testkit;
namespace fs = std::filesystem;

namespace {

std::string q(const fs::path& p) { return shell_quote(p.string()); }

SplitCommandResult tarnvik_run(const std::string& args, const std::string& env = "") {
    return run_command_split(env + (env.empty() ? "" : " ") + shell_quote(tarnvik_cli_path()) + " " + args);
}

nlohmann::json quick_json(const fs::path& image, const std::string& options = "") {
    const auto r = tarnvik_run("quick --json " + options + " " + q(image));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return nlohmann::json::parse(r.out, nullptr, false);
}

std::map<std::string, nlohmann::json> by_path(const nlohmann::json& doc) {
    std::map<std::string, nlohmann::json> out;
    for (const auto& e : doc["entries"]) out[e["path"].get<std::string>()] = e;
    return out;
}

// The modification and access times of a recovered file or folder, as RFC 3339 UTC.
std::pair<std::string, std::string> stat_times(const fs::path& p) {
#ifdef _WIN32
    // Whole seconds on Windows (the tests that read them need mtools or mkntfs, which wine lacks).
    struct _stat64 st {};
    EXPECT_EQ(::_wstat64(p.c_str(), &st), 0) << p;
    return {rfc3339_utc(FileTime::from_unix(st.st_mtime, 0)), rfc3339_utc(FileTime::from_unix(st.st_atime, 0))};
#else
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return {rfc3339_utc(FileTime::from_unix(st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec))),
            rfc3339_utc(FileTime::from_unix(st.st_atim.tv_sec, static_cast<std::uint32_t>(st.st_atim.tv_nsec)))};
#endif
}

// A FAT32 volume written by mtools in UTC, so that its local times are the UTC ones set:
//   /OLD.TXT 2019-01-02 03:04:04, /NEW.TXT 2023-07-14 10:22:32, /DIR (2020-02-02 02:02:02)
//   holding /DIR/MID.TXT 2021-05-06 07:08:10, and /DIR/GONE.TXT 2022-02-02 02:02:02, deleted.
void make_dated_fat(const fs::path& dir, const fs::path& image) {
    const fs::path src = dir / "src";
    fs::create_directories(src / "DIR");
    const std::pair<const char*, const char*> files[] = {{"OLD.TXT", "2019-01-02 03:04:04"},
                                                         {"NEW.TXT", "2023-07-14 10:22:33"},
                                                         {"DIR/MID.TXT", "2021-05-06 07:08:10"},
                                                         {"DIR/GONE.TXT", "2022-02-02 02:02:02"}};
    std::string script = "truncate -s 40M " + q(image) + " && mkfs.vfat -F 32 " + q(image) + " >/dev/null";
    for (const auto& [name, when] : files) {
        write_file_bytes(src / name, pseudo_random_bytes(3000, 7));
        script += " && touch -d '" + std::string(when) + " UTC' " + q(src / name);
    }
    script += " && touch -d '2020-02-02 02:02:02 UTC' " + q(src / "DIR") + " && TZ=UTC mcopy -m -i " + q(image) + " " +
              q(src / "OLD.TXT") + " " + q(src / "NEW.TXT") + " ::/ && TZ=UTC mcopy -s -m -i " + q(image) + " " +
              q(src / "DIR") + " ::/ && mdel -i " + q(image) + " ::/DIR/GONE.TXT";
    ASSERT_TRUE(run_or_fail(script));
}

#define REQUIRE_MTOOLS() TARNVIK_REQUIRE_TOOLS("mkfs.vfat", "mcopy", "mdel")

}  // namespace

TEST(CommandTimes, QuickListsTimesAndFiltersByModification) {
    REQUIRE_MTOOLS();
    TempDir dir;
    const fs::path image = dir / "fat.img";
    make_dated_fat(dir.path(), image);

    auto entries = by_path(quick_json(image));
    ASSERT_TRUE(entries.count("/NEW.TXT")) << entries.size();
    const auto& fresh = entries["/NEW.TXT"];
    EXPECT_EQ(fresh["modified"], "2023-07-14T10:22:32Z");  // FAT keeps even seconds
    EXPECT_EQ(fresh["accessed"], "2023-07-14T00:00:00Z");  // and the access as a day
    EXPECT_TRUE(fresh["created"].is_string());
    EXPECT_FALSE(fresh.contains("changed")) << "FAT keeps no record change";
    EXPECT_FALSE(fresh.contains("file_name_times"));
    const auto gone = std::find_if(entries.begin(), entries.end(),
                                   [](const auto& e) { return e.second["deleted"] == true; });
    ASSERT_NE(gone, entries.end());
    EXPECT_EQ(gone->second["modified"], "2022-02-02T02:02:02Z") << "a deleted entry keeps its times";

    // --newer is inclusive, --older exclusive; entries of both kinds and folders alike.
    const auto names = [&](const std::string& options) {
        std::set<std::string> out;
        for (const auto& [path, e] : by_path(quick_json(image, options))) out.insert(e["modified"].get<std::string>());
        return out;
    };
    EXPECT_EQ(names("--newer 2021-01-01 --older 2023-01-01"),
              (std::set<std::string>{"2021-05-06T07:08:10Z", "2022-02-02T02:02:02Z"}));
    EXPECT_EQ(names("--newer 2023-07-14T10:22:32Z"), (std::set<std::string>{"2023-07-14T10:22:32Z"}));
    EXPECT_EQ(names("--older 2019-01-02T03:04:04Z"), (std::set<std::string>{}));
    EXPECT_EQ(names("--older '2019-01-02 05:05+02:00'"), (std::set<std::string>{"2019-01-02T03:04:04Z"}));

    // Times stored without a zone, read in another one.
    EXPECT_EQ(by_path(quick_json(image, "--fat-timezone +02:00"))["/NEW.TXT"]["modified"], "2023-07-14T08:22:32Z");
    EXPECT_EQ(by_path(quick_json(image, "--fat-timezone -05:30"))["/NEW.TXT"]["modified"], "2023-07-14T15:52:32Z");

    // The table's minute column, and its count of what the filter lets through.
    const auto table = tarnvik_run("quick --older 2020-01-01 " + q(image));
    ASSERT_EQ(table.exit_code, 0) << table.err;
    EXPECT_NE(table.out.find("MODIFIED"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find(" 2019-01-02 03:04  /OLD.TXT\n"), std::string::npos) << table.out;
    EXPECT_EQ(table.out.find("NEW.TXT"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("\n1 entry\n"), std::string::npos) << table.out;

    for (const char* bad : {"--newer 2023-13-01", "--older yesterday", "--fat-timezone Mars", "--fat-timezone +15:00"}) {
        const auto r = tarnvik_run(std::string("quick ") + bad + " " + q(image));
        EXPECT_EQ(r.exit_code, 2) << bad << ": " << r.err;
    }
}

TEST(CommandTimes, NtfsEntriesListTheRecordChangeAndTheFileNameTimes) {
    TARNVIK_REQUIRE_TOOLS("mkntfs");
    TempDir dir;
    const fs::path image = dir / "ntfs.img";
    ASSERT_TRUE(run_or_fail("truncate -s 16M " + q(image) + " && mkntfs -F -Q -q " + q(image) + " >/dev/null 2>&1"));
    const auto doc = quick_json(image);
    ASSERT_FALSE(doc["entries"].empty());
    for (const auto& e : doc["entries"]) {
        SCOPED_TRACE(e.dump());
        for (const char* key : {"modified", "created", "accessed", "changed"}) {
            ASSERT_TRUE(e[key].is_string());
            // RFC 3339 in UTC, to 100 ns at most.
            EXPECT_TRUE(parse_date_text(e[key].get<std::string>()).has_value());
            EXPECT_EQ(e[key].get<std::string>().back(), 'Z');
        }
        ASSERT_TRUE(e["file_name_times"].is_object());
        EXPECT_TRUE(e["file_name_times"]["changed"].is_string());
    }
}

TEST(CommandTimes, RecoveredFilesAndFoldersGetTheirTimesBack) {
    REQUIRE_MTOOLS();
    TempDir dir;
    const fs::path image = dir / "fat.img", out = dir / "out";
    make_dated_fat(dir.path(), image);
    const auto listed = by_path(quick_json(image));

    const auto r = tarnvik_run("recover " + q(image) + " --out " + q(out));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    for (const char* path : {"/OLD.TXT", "/NEW.TXT", "/DIR/MID.TXT"}) {
        SCOPED_TRACE(path);
        const auto [modified, accessed] = stat_times(out / std::string(path).substr(1));
        EXPECT_EQ(modified, listed.at(path)["modified"]);
        EXPECT_EQ(accessed, listed.at(path)["accessed"]);
    }
    // The folder's time is set once its files are in it; writing them would have made it now.
    EXPECT_EQ(stat_times(out / "DIR").first, "2020-02-02T02:02:02Z");

    // Only the files modified in the range, and only the folders they need.
    const fs::path some = dir / "some";
    const auto ranged = tarnvik_run("recover " + q(image) + " --out " + q(some) + " --newer 2023-01-01 --json");
    ASSERT_EQ(ranged.exit_code, 0) << ranged.out << ranged.err;
    EXPECT_TRUE(fs::exists(some / "NEW.TXT"));
    EXPECT_FALSE(fs::exists(some / "OLD.TXT"));
    EXPECT_FALSE(fs::exists(some / "DIR")) << "a folder is not taken for itself";
    const auto zoned = tarnvik_run("recover " + q(image) + " --out " + q(dir / "zoned") + " --path /NEW.TXT --fat-timezone +01:00");
    ASSERT_EQ(zoned.exit_code, 0) << zoned.err;
    EXPECT_EQ(stat_times(dir / "zoned" / "NEW.TXT").first, "2023-07-14T09:22:32Z");

    const auto none = tarnvik_run("recover " + q(image) + " --out " + q(dir / "none") + " --newer 2030-01-01");
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_NE(none.err.find("no file was modified in the --newer/--older range"), std::string::npos) << none.err;
}

TEST(CommandTimes, WhatARunForASudoOrPkexecUserCreatesIsTheirs) {
    REQUIRE_MTOOLS();
    TARNVIK_REQUIRE_ROOT();
#ifndef _WIN32  // owners are POSIX's; as root only, which a Windows test never is
    TempDir dir;
    const fs::path image = dir / "fat.img";
    make_dated_fat(dir.path(), image);
    const auto owners_below = [](const fs::path& root) {
        std::set<std::pair<unsigned, unsigned>> owners;
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            struct stat st {};
            ::lstat(e.path().c_str(), &st);
            owners.emplace(st.st_uid, st.st_gid);
        }
        return owners;
    };
    const struct {
        const char* env;
        unsigned user, group;
    } runs[] = {
        {"SUDO_UID=4242 SUDO_GID=4343", 4242, 4343},
        // pkexec names the user only; one without a password entry keeps the group it was made with.
        {"PKEXEC_UID=4244 SUDO_UID=4242", 4244, 0},
        {"SUDO_UID=not-a-number", 0, 0},
        {"", 0, 0},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.env);
        const fs::path out = dir / ("out-" + std::to_string(&run - runs)) / "made" / "here";
        const auto r = tarnvik_run("recover " + q(image) + " --out " + q(out), run.env);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(owners_below(out), (std::set<std::pair<unsigned, unsigned>>{{run.user, run.group}}));
        // The output folder itself and the folders made above it.
        struct stat st {};
        for (const fs::path& made : {out, out.parent_path(), out.parent_path().parent_path()}) {
            ASSERT_EQ(::lstat(made.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, run.user) << made;
        }
    }
#endif
}

TEST(CommandTimes, CarvedFilesCarryTheDateTheirContentGives) {
    TARNVIK_REQUIRE_TOOLS("convert", "exiftool");
    TempDir dir;
    ASSERT_TRUE(run_or_fail("convert -size 160x120 plasma:fractal " + q(dir / "photo.jpg") +
                            " && exiftool -q -overwrite_original '-DateTimeOriginal=2022:08:15 14:30:45' "
                            "'-OffsetTimeOriginal=+02:00' " +
                            q(dir / "photo.jpg") + " && convert -size 64x48 gradient:red-blue " + q(dir / "plain.jpg")));
    std::vector<std::uint8_t> image(1 << 20, 0);
    const auto plant = [&](const char* name, std::size_t at) {
        const auto bytes = read_file_bytes(dir / name);
        std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    };
    plant("photo.jpg", 64 * 1024);
    plant("plain.jpg", 512 * 1024);
    write_file_bytes(dir / "card.img", image);

    const auto r = tarnvik_run("deep --json --types jpeg --out " + q(dir / "out") + " " + q(dir / "card.img"));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::map<std::uint64_t, nlohmann::json> files;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const auto j = nlohmann::json::parse(line, nullptr, false);
        if (j["record"] == "file") files[j["offset"].get<std::uint64_t>()] = j;
    }
    ASSERT_EQ(files.size(), 2u) << r.out;
    EXPECT_EQ(files[64 * 1024]["content_date"], "2022-08-15T12:30:45Z");
    EXPECT_TRUE(files[512 * 1024]["content_date"].is_null()) << "no EXIF, no date";
    // The recovered photo is dated as taken; the other one as it was written.
    EXPECT_EQ(stat_times(dir / "out" / "jpeg_65536.jpg").first, "2022-08-15T12:30:45Z");
    EXPECT_NE(stat_times(dir / "out" / "jpeg_524288.jpg").first.substr(0, 4), "1601");
}
