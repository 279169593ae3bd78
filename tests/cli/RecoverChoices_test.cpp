// tarnvik recover: what it takes and what it shows while it works. --path patterns over names
// of several scripts, given several times, each unmatched one named; the file systems' own files
// left out unless --system-files; and the progress line, drawn on a terminal only.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/support/TestEnvironment.h"

using namespace tarnvik::testkit;
namespace fs = std::filesystem;

namespace {

std::string q(const fs::path& p) { return shell_quote(p.string()); }
std::string cli() { return shell_quote(tarnvik_cli_path()); }

std::vector<nlohmann::json> json_lines(const std::string& text) {
    std::vector<nlohmann::json> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(nlohmann::json::parse(line, nullptr, false));
    return out;
}

// The disk paths of the "recovered" records, and the summary.
struct Recovery {
    std::set<std::string> recovered;
    nlohmann::json summary;
};

Recovery parse_recovery(const std::string& output) {
    Recovery r;
    for (const auto& line : json_lines(output)) {
        EXPECT_FALSE(line.is_discarded()) << output;
        if (line.is_discarded()) continue;
        if (line["record"] == "recovered") r.recovered.insert(line["path"].get<std::string>());
        if (line["record"] == "summary") r.summary = line;
    }
    return r;
}

// A FAT32 volume made by mtools with long names in Norwegian, Greek and Cyrillic.
void make_named_volume(const fs::path& dir, const fs::path& img) {
    write_file_bytes(dir / "x.txt", {'x', '\n'});
    // mtools takes long names in the locale's character set.
    const std::string m = "LC_ALL=C.UTF-8 ";
    const std::string i = " -i " + q(img) + " ";
    const std::string x = q(dir / "x.txt");
    ASSERT_TRUE(run_or_fail("truncate -s 40M " + q(img) + " && mkfs.vfat -F 32 " + q(img) + " >/dev/null && " + m +
                            "mmd" + i + "::Jobb ::Jobb/Ålesund ::Σχολείο ::Документы && " + m + "mcopy" + i + x +
                            " ::Jobb/Ålesund/Kart.txt && " + m + "mcopy" + i + x + " ::Σχολείο/Εργασία.txt && " + m +
                            "mcopy" + i + x + " ::Документы/Отчёт.txt && " + m + "mcopy" + i + x + " ::ÅSA.TXT"));
}

}  // namespace

// Letters compare by Unicode case folding in every script, "?" is one letter however many
// bytes it takes, an entry matching any of several patterns is taken once, and each pattern
// that matches nothing is named (exit 1 only when none matches anything).
TEST(RecoverChoices, PathPatternsInAnyCaseOfEveryScriptAndSeveralOfThem) {
    TARNVIK_REQUIRE_TOOLS("mkfs.vfat", "mmd", "mcopy", "truncate");
    TempDir dir;
    const auto img = dir / "named.img";
    make_named_volume(dir.path(), img);
    const std::string norwegian = "/Jobb/Ålesund/Kart.txt", greek = "/Σχολείο/Εργασία.txt",
                      russian = "/Документы/Отчёт.txt", asa = "/ÅSA.TXT";
    struct Case {
        std::vector<std::string> patterns;
        std::set<std::string> recovered;
        std::vector<std::string> unmatched;
        int exit_code;
    };
    const Case cases[] = {
        {{"/jobb/ålesund"}, {norwegian}, {}, 0},
        {{"/JOBB/ÅLESUND/"}, {norwegian}, {}, 0},
        {{"/ΣΧΟΛΕΊΟ/εργασία.TXT"}, {greek}, {}, 0},
        {{"/документы/ОТЧЁТ.txt"}, {russian}, {}, 0},
        {{"/åsa.txt"}, {asa}, {}, 0},
        {{"/jobb/?lesund"}, {norwegian}, {}, 0},  // "?" takes the two bytes of "Å"
        {{"/jobb/??lesund"}, {}, {"/jobb/??lesund"}, 1},
        {{"/jobb", "*/εργασία.txt", "/jobb/*"}, {norwegian, greek}, {}, 0},
        {{"/åsa.txt", "/nowhere"}, {asa}, {"/nowhere"}, 0},
        {{"/nowhere", "/σχολειο"}, {}, {"/nowhere", "/σχολειο"}, 1},  // accents are letters of their own
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string args;
        for (const auto& p : c.patterns) args += " --path " + shell_quote(p);
        const auto out = dir / ("out" + std::to_string(n++));
        const auto r = run_command_split(cli() + " recover " + q(img) + " --out " + q(out) + " --json" + args);
        SCOPED_TRACE(args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
        const auto recovery = parse_recovery(r.out);
        EXPECT_EQ(recovery.recovered, c.recovered) << r.out;
        EXPECT_EQ(recovery.summary["unmatched_patterns"], nlohmann::json(c.unmatched)) << r.out;
        for (const auto& p : c.patterns) {
            const bool unmatched = std::find(c.unmatched.begin(), c.unmatched.end(), p) != c.unmatched.end();
            EXPECT_EQ(r.err.find("no entry matches --path " + p) != std::string::npos, unmatched) << p << "\n" << r.err;
        }
    }
}

// NTFS's own files in $Extend ($ObjId, $Quota, $Reparse) stay out of a recovery unless asked
// for, and the summary counts them; a user's file whose name starts with "$" is the user's.
// quick lists them all the same.
TEST(RecoverChoices, TheFileSystemsOwnFilesOnlyWithSystemFiles) {
    TARNVIK_REQUIRE_TOOLS("mkntfs", "ntfscp", "truncate");
    TempDir dir;
    const auto img = dir / "ntfs.img";
    write_file_bytes(dir / "a.txt", {'a', '\n'});
    ASSERT_TRUE(run_or_fail("truncate -s 16M " + q(img) + " && mkntfs -F -q -f " + q(img) + " >/dev/null 2>&1 && ntfscp -f " +
                            q(img) + " " + q(dir / "a.txt") + " '/$Notes.txt' >/dev/null 2>&1 && ntfscp -f " + q(img) +
                            " " + q(dir / "a.txt") + " /Plain.txt >/dev/null 2>&1"));

    const auto quick = run_command_split(cli() + " quick " + q(img) + " --json");
    ASSERT_EQ(quick.exit_code, 0) << quick.err;
    std::set<std::string> extend;
    const auto listed = nlohmann::json::parse(quick.out);
    for (const auto& e : listed["entries"])
        if (e["path"].get<std::string>().rfind("/$Extend/", 0) == 0) extend.insert(e["path"].get<std::string>());
    ASSERT_EQ(extend, (std::set<std::string>{"/$Extend/$ObjId", "/$Extend/$Quota", "/$Extend/$Reparse"})) << quick.out;

    auto r = run_command_split(cli() + " recover " + q(img) + " --out " + q(dir / "plain") + " --json");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    auto recovery = parse_recovery(r.out);
    EXPECT_EQ(recovery.recovered, (std::set<std::string>{"/$Notes.txt", "/Plain.txt"})) << r.out;
    EXPECT_EQ(recovery.summary["system_files_left_out"], 3) << r.out;
    EXPECT_FALSE(fs::exists(dir / "plain" / "$Extend"));

    r = run_command_split(cli() + " recover " + q(img) + " --out " + q(dir / "text"));
    EXPECT_NE(r.out.find("Left out 3 of the file system's own files (--system-files recovers them).\n"),
              std::string::npos)
        << r.out;

    r = run_command_split(cli() + " recover " + q(img) + " --out " + q(dir / "all") + " --json --system-files");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    recovery = parse_recovery(r.out);
    std::set<std::string> everything = extend;
    everything.insert({"/$Notes.txt", "/Plain.txt"});
    EXPECT_EQ(recovery.recovered, everything) << r.out;
    EXPECT_EQ(recovery.summary["system_files_left_out"], 0);
    EXPECT_TRUE(fs::is_regular_file(dir / "all" / "$Extend" / "$Quota"));
}

// On a terminal one progress line on standard error, redrawn in place and kept below the lines
// of the files: files and bytes done of the whole, the rate, the time left and the file being
// written. Nothing of it when standard error is no terminal, and never in standard output.
TEST(RecoverChoices, ProgressOnlyOnATerminal) {
    TARNVIK_REQUIRE_TOOLS("mkfs.vfat", "mcopy", "truncate", "script");
    TempDir dir;
    fs::create_directories(dir / "src" / "DOCS");
    write_file_bytes(dir / "src" / "DOCS" / "A.TXT", pseudo_random_bytes(3000, 1));
    write_file_bytes(dir / "src" / "DOCS" / "B.TXT", pseudo_random_bytes(5000, 2));
    write_file_bytes(dir / "src" / "BIG.BIN", pseudo_random_bytes(2 * 1024 * 1024, 3));
    const auto img = dir / "card.img";
    ASSERT_TRUE(run_or_fail("truncate -s 40M " + q(img) + " && mkfs.vfat -F 32 " + q(img) + " >/dev/null && mcopy -s -i " +
                            q(img) + " " + q(dir / "src" / "DOCS") + " " + q(dir / "src" / "BIG.BIN") + " ::/"));
    const std::string redraw = "\r\033[K";
    const std::string whole = "3 of 3 files, 2105152 of 2105152 bytes, ";

    {
        SCOPED_TRACE("both outputs on the terminal");
        const auto r = run_command("script -qec " + shell_quote(cli() + " recover " + q(img) + " --out " + q(dir / "tty")) +
                                   " /dev/null");
        ASSERT_EQ(r.exit_code, 0) << r.output;
        EXPECT_NE(r.output.find(redraw + "0 of 3 files, 0 of 2105152 bytes, 0.0 MiB/s, time left unknown"),
                  std::string::npos)
            << r.output;
        // The first file is named while it is written.
        EXPECT_NE(r.output.find("time left unknown: /DOCS/A.TXT"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(redraw + whole), std::string::npos) << r.output;
        // Each file's line is followed by the progress line drawn again.
        for (const char* name : {"/DOCS/A.TXT ->", "/DOCS/B.TXT ->", "/BIG.BIN ->"}) {
            const auto at = r.output.find(name);
            ASSERT_NE(at, std::string::npos) << name << "\n" << r.output;
            const auto end = r.output.find('\n', at);
            ASSERT_NE(end, std::string::npos);
            EXPECT_EQ(r.output.compare(end + 1, redraw.size(), redraw), 0) << name << "\n" << r.output;
        }
        // Wiped before the summary.
        EXPECT_NE(r.output.find(redraw + "Recovered 3 files"), std::string::npos) << r.output;
    }
    {
        SCOPED_TRACE("--json into a file, standard error on the terminal");
        const auto r = run_command("script -qec " +
                                   shell_quote(cli() + " recover " + q(img) + " --out " + q(dir / "json") + " --json > " +
                                               q(dir / "json.out")) +
                                   " /dev/null");
        ASSERT_EQ(r.exit_code, 0) << r.output;
        EXPECT_NE(r.output.find(redraw + whole), std::string::npos) << r.output;
        const auto bytes = read_file_bytes(dir / "json.out");
        const std::string json(bytes.begin(), bytes.end());
        const auto lines = json_lines(json);
        ASSERT_EQ(lines.size(), 4u) << json;
        for (const auto& line : lines) EXPECT_FALSE(line.is_discarded()) << json;
        EXPECT_EQ(json.find('\r'), std::string::npos) << json;
    }
    {
        SCOPED_TRACE("no terminal");
        const auto r = run_command(cli() + " recover " + q(img) + " --out " + q(dir / "pipe") + " 2>&1");
        ASSERT_EQ(r.exit_code, 0) << r.output;
        EXPECT_EQ(r.output.find('\r'), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find(" files, "), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("Recovered 3 files"), std::string::npos) << r.output;
    }
}
