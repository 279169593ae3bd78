// Both programs on the same sources tell the same: a table of sources (unreadable areas in file
// data, in a folder's entries and across carved files, served failing by nbdkit; a volume of
// nothing but its file system's own files; a blank drive; a partitioned drive) each given to the
// command line (the built tarnvik, its JSON read back) and to the desktop's services for the same
// job (quick scan, deep scan recovering as it finds, recovery of everything found, clone),
// asserting the same counts and a verdict that means the command line's exit code.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <sstream>

#include <QSignalSpy>

#include <nlohmann/json.hpp>

#include "desktop/services/CloneServiceInProcess.h"
#include "desktop/services/ScanServiceInProcess.h"
#include "desktop/services/SelectionRecoveryService.h"
#include "tests/desktop/services/SignalWait.h"
#include "tests/support/NbdFailingFile.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using namespace tarnvik::testkit;
namespace fs = std::filesystem;

namespace {

enum class Job { Quick, Deep, Recover, Clone };
// The name labels failures and becomes part of the output folder's name, so it must differ for
// each job and be usable in a path.
const char* jobName(Job job) {
    switch (job) {
    case Job::Quick: return "quick";
    case Job::Deep: return "deep";
    case Job::Recover: return "recover";
    case Job::Clone: return "clone";
    }
    return "";
}

// What a program said of a job: its exit meaning and its counts by name.
struct Told {
    // Starts at a value no row expects, so a job that never sets it cannot pass.
    int exit_code = -1;
    // Equality compares names as well as numbers: cliTells and desktopTells must use the same keys
    // for a job, and a count of zero has to be entered rather than left out.
    std::map<std::string, std::uint64_t> counts;
    bool operator==(const Told&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints it when two Told values differ,
// for example as "exit 3, entries 60".
void PrintTo(const Told& t, std::ostream* os) {
    *os << "exit " << t.exit_code;
    for (const auto& [name, n] : t.counts) *os << ", " << name << " " << n;
}

// The command line's exit code for a verdict, as its help states it.
int exitMeaning(operations::Verdict verdict) {
    switch (verdict) {
    case operations::Verdict::Done: return 0;
    case operations::Verdict::Unreadable: return 3;
    // Nothing found and failed share exit code 1, so the comparison of exit codes cannot tell
    // these two apart; the counts have to.
    case operations::Verdict::NothingFound:
    case operations::Verdict::Failed: return 1;
    case operations::Verdict::Cancelled: return 130;
    }
    return -1;
}

// The commands are built as one shell string, so every path has to be quoted before it goes in.
std::string q(const fs::path& p) { return shell_quote(p.string()); }

// ---- The command line ----

std::vector<nlohmann::json> jsonLines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(out);
    // Only lines that begin with a brace are taken as records; blank lines and other text are
    // passed over. A line that begins with one but is not valid JSON makes parse throw, which
    // fails the test.
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line.front() == '{') lines.push_back(nlohmann::json::parse(line));
    return lines;
}

// "Read errors: 4096 bytes in 1 area ...", on standard error when nothing could be listed.
std::uint64_t readErrorBytes(const std::string& text) {
    std::smatch m;
    static const std::regex bytes(R"(Read errors: (\d+) bytes)");
    // Takes the first match only, so "Read errors: 4096 bytes" gives 4096, and text without such a
    // line gives 0.
    return std::regex_search(text, m, bytes) ? std::stoull(m[1]) : 0;
}

// Runs the built program for one job and brings its output down to the names and numbers that
// desktopTells also fills in. The out folder is used by all jobs but the quick scan.
Told cliTells(Job job, const std::string& source, const fs::path& out) {
    const std::string cli = shell_quote(tarnvik_cli_path());
    Told told;
    switch (job) {
    case Job::Quick: {
        const auto r = run_command_split(cli + " quick --json " + shell_quote(source));
        told.exit_code = r.exit_code;
        // Both keys are set before the output is looked at, because a scan that lists nothing may
        // leave standard output empty. The bytes then come from standard error; when there is a
        // JSON document, its own figures replace them.
        told.counts["entries"] = 0;
        told.counts["unreadable metadata bytes"] = readErrorBytes(r.err);
        if (!r.out.empty()) {
            const auto doc = nlohmann::json::parse(r.out);
            told.counts["entries"] = doc["entries"].size();
            std::uint64_t bytes = 0;
            // The lengths of all failed reads are added up, as desktopTells does with the
            // service's read_failures.
            for (const auto& f : doc["read_failures"]) bytes += f["length"].get<std::uint64_t>();
            told.counts["unreadable metadata bytes"] = bytes;
        }
        break;
    }
    case Job::Deep: {
        const auto r = run_command_split(cli + " deep --json " + shell_quote(source) + " --out " + q(out));
        told.exit_code = r.exit_code;
        // Every key starts at zero, so a scan that recovers nothing still has the same set of keys
        // as the desktop's.
        told.counts = {{"files", 0}, {"areas", 0}, {"area bytes", 0}, {"with unreadable bytes", 0}, {"failed", 0}};
        for (const auto& line : jsonLines(r.out)) {
            if (line["record"] == "recovered") {
                // A file counts once at most: as failed, or else as recovered with unreadable
                // bytes. One recovered whole adds to neither.
                if (!line["recovered"].get<bool>()) ++told.counts["failed"];
                else if (line["unreadable_bytes"].get<std::uint64_t>() > 0) ++told.counts["with unreadable bytes"];
            } else if (line["record"] == "summary") {
                // The number of files and the areas come from the summary record, not from
                // counting the recovered records.
                told.counts["files"] = line["files"].get<std::uint64_t>();
                told.counts["areas"] = line["defects"].size();
                for (const auto& d : line["defects"]) told.counts["area bytes"] += d["length"].get<std::uint64_t>();
            }
        }
        break;
    }
    case Job::Recover: {
        const auto r = run_command_split(cli + " recover --json " + shell_quote(source) + " --out " + q(out));
        told.exit_code = r.exit_code;
        // No zeros are entered beforehand here: if the summary record is absent the counts stay
        // empty and cannot equal the desktop's six.
        for (const auto& line : jsonLines(r.out))
            if (line["record"] == "summary")
                for (const char* name :
                     {"recovered", "unreadable", "overwritten", "failed", "skipped", "system_files_left_out"})
                    told.counts[name] = line[name].get<std::uint64_t>();
        break;
    }
    case Job::Clone: {
        // The clone is given a file inside this folder, so the folder has to exist first.
        fs::create_directories(out);
        const auto r = run_command_split(cli + " clone --json --confirm ERASE " + shell_quote(source) + " " +
                                         q(out / "copy.img"));
        told.exit_code = r.exit_code;
        // A clone prints one JSON document, so the output is parsed whole rather than line by
        // line.
        const auto doc = nlohmann::json::parse(r.out);
        told.counts["unreadable bytes"] = doc["unreadable_bytes"].get<std::uint64_t>();
        told.counts["bad ranges"] = doc["bad_ranges"].size();
        break;
    }
    }
    return told;
}

// ---- The desktop ----

operations::DriveScan desktopQuickScan(desktop::ScanServiceInProcess& service, const std::string& source) {
    // The spy is attached before the scan starts, so a quick finish cannot be missed.
    QSignalSpy done(&service, &desktop::IScanService::quickScanFinished);
    service.startQuickScan(source);
    EXPECT_TRUE(wait_for_count(done, 1));
    // A function that returns a value cannot use ASSERT, so a scan that never finishes is recorded
    // as a failure and an empty result is returned instead of reading at(0) of an empty spy.
    return done.isEmpty() ? operations::DriveScan{} : *done.at(0).at(0).value<std::shared_ptr<operations::DriveScan>>();
}

// Does the same job through the services the desktop uses, in this process, and turns each verdict
// into an exit code with exitMeaning so that it can be compared with the command line's.
Told desktopTells(Job job, const std::string& source, const fs::path& out) {
    Told told;
    desktop::ScanServiceInProcess service;
    switch (job) {
    case Job::Quick: {
        const auto scanned = desktopQuickScan(service, source);
        told.exit_code = exitMeaning(operations::quick_scan_verdict(scanned.results));
        told.counts["entries"] = scanned.results.entries.size();
        std::uint64_t bytes = 0;
        for (const auto& f : scanned.results.read_failures) bytes += f.length;
        told.counts["unreadable metadata bytes"] = bytes;
        break;
    }
    case Job::Deep: {
        QSignalSpy done(&service, &desktop::IScanService::deepScanFinished);
        // The output folder makes this a scan that also recovers, as --out does for the command
        // line.
        service.startDeepScan(source, out.string());
        EXPECT_TRUE(wait_for_count(done, 1));
        const auto outcome = done.at(0).at(0).value<operations::DeepScanOutcome>();
        // Both the number of areas and their bytes are taken from the merged list, which is what
        // has to match the defects in the command line's summary.
        const auto areas = operations::merged_defects(outcome.scan.defects);
        told.exit_code = exitMeaning(outcome.verdict());
        told.counts = {{"files", outcome.scan.carved.size()},
                       {"areas", areas.size()},
                       {"area bytes", operations::defect_bytes(areas)},
                       {"with unreadable bytes", outcome.recover_unreadable},
                       {"failed", outcome.recover_failures}};
        break;
    }
    case Job::Recover: {
        // Everything the quick scan found, picked in the results browser.
        const auto scanned = desktopQuickScan(service, source);
        // The recovery works on a shared, constant copy of the results. The selection passed below
        // must have one flag for each entry of this same list.
        auto results = std::make_shared<const scan::ScanResults>(scanned.results);
        desktop::SelectionRecoveryService recovery;
        QSignalSpy finished(&recovery, &desktop::SelectionRecoveryService::finished);
        fs::create_directories(out);
        // The source is taken from the scan service, so the quick scan above has to have run on
        // that service first. All flags are true, which picks every entry, the file system's own
        // files included.
        EXPECT_TRUE(recovery.start(service.currentSource(), results, std::vector<bool>(results->entries.size(), true),
                                   QString::fromStdString(out.string()), QString::fromStdString(source)));
        EXPECT_TRUE(wait_for_count(finished, 1));
        const auto summary = finished.at(0).at(0).value<desktop::SelectionRecoverySummary>();
        told.exit_code = exitMeaning(summary.verdict);
        // The keys are spelled as the fields of the command line's JSON summary, because cliTells
        // uses those field names as its keys.
        told.counts = {{"recovered", summary.recovered},     {"unreadable", summary.withUnreadableBytes},
                       {"overwritten", summary.overwritten}, {"failed", summary.failed},
                       {"skipped", summary.skipped},         {"system_files_left_out", summary.systemFilesLeftOut}};
        break;
    }
    case Job::Clone: {
        fs::create_directories(out);
        desktop::CloneServiceInProcess clone;
        QSignalSpy finished(&clone, &desktop::CloneServiceInProcess::cloneFinished);
        // The same confirmation phrase as on the command line, and a target in a folder of the
        // desktop's own.
        EXPECT_TRUE(clone.startClone(source, (out / "copy.img").string(), "ERASE"));
        EXPECT_TRUE(wait_for_count(finished, 1));
        const auto result = finished.at(0).at(0).value<target::CloneResult>();
        told.exit_code = exitMeaning(operations::clone_verdict(result));
        told.counts["unreadable bytes"] = result.unreadable_bytes;
        told.counts["bad ranges"] = result.bad_ranges.size();
        break;
    }
    }
    return told;
}

// ---- The sources ----

struct Area {
    std::uint64_t offset = 0, length = 0;
};

// A ddrescue mapfile of a source of size bytes whose areas (in order, apart) fail.
void writeBadMap(const fs::path& map, std::uint64_t size, const std::vector<Area>& bad) {
    // The status line of the map; the lines after it each give a position, a size and a state, +
    // for readable and - for failing.
    std::string text = "0 +\n";
    // Everything before this position has been written to the map. The areas must therefore come
    // in ascending order without overlap.
    std::uint64_t at = 0;
    char line[96];
    for (const auto& a : bad) {
        // A readable range is written only where there is a gap, so an area at offset 0 gets no
        // empty line before it.
        if (a.offset > at) {
            std::snprintf(line, sizeof line, "0x%llx 0x%llx +\n", static_cast<unsigned long long>(at),
                          static_cast<unsigned long long>(a.offset - at));
            text += line;
        }
        std::snprintf(line, sizeof line, "0x%llx 0x%llx -\n", static_cast<unsigned long long>(a.offset),
                      static_cast<unsigned long long>(a.length));
        text += line;
        at = a.offset + a.length;
    }
    // The rest of the source is readable. For 16 MiB with one area of 4 MiB at 4 MiB, the lines
    // cover 0x0 to 0x400000 as +, 0x400000 to 0x800000 as - and 0x800000 to 0x1000000 as +. No
    // area may reach past size, or the unsigned subtraction would wrap.
    std::snprintf(line, sizeof line, "0x%llx 0x%llx +\n", static_cast<unsigned long long>(at),
                  static_cast<unsigned long long>(size - at));
    text += line;
    write_file_bytes(map, std::vector<std::uint8_t>(text.begin(), text.end()));
}

constexpr std::uint64_t kPage = 4096;  // reads through FUSE fail by whole pages

// Rounds down to the start of a page: 10000 / 4096 is 2, which gives 8192.
std::uint64_t pageDown(std::uint64_t x) { return x / kPage * kPage; }

// The first byte of the data of the entry at path, as the healthy image's quick scan lists it.
std::uint64_t dataOffset(const fs::path& image, const std::string& path) {
    // Asks the command line itself where the data lies, so it must be called while the image is
    // still read directly, before it is served with failing areas.
    const auto doc = nlohmann::json::parse(
        run_command_split(shell_quote(tarnvik_cli_path()) + " quick --json " + q(image)).out);
    // Only the first extent is used, so the path has to name an entry that has data.
    for (const auto& e : doc["entries"])
        if (e["path"] == path) return e["extents"][0]["offset"].get<std::uint64_t>();
    // The failure is recorded but does not stop the row; the caller goes on with offset 0.
    ADD_FAILURE() << "no " << path << " on " << image;
    return 0;
}

struct Run {
    Job job;
    int exit_code;  // what both must mean
};

// One source and the jobs to run on it. A job is left out of runs where the row has no expectation
// for it.
struct Row {
    const char* name;
    std::vector<Run> runs;
    // Makes the healthy image in dir and gives the areas that fail (none: the image as it is).
    std::function<std::vector<Area>(const TempDir& dir, const fs::path& image)> make;
};

const Row kRows[] = {
    {"file data unreadable: 8 of 60 files damaged",
     // The quick scan reads no file data: it is done; recovery and clone meet the damage.
     {{Job::Quick, 0}, {Job::Recover, 3}, {Job::Clone, 3}},
     [](const TempDir& dir, const fs::path& image) -> std::vector<Area> {
         std::string copy;
         for (int i = 0; i < 60; ++i) {
             const auto name = dir / ("F" + std::to_string(i) + ".BIN");
             // A seed for each file keeps their contents different.
             write_file_bytes(name, pseudo_random_bytes(20 * 1024, 100 + i));
             copy += " " + q(name);
         }
         // One-sector clusters give 40 MiB, 81920 sectors, more than the 65525 clusters FAT32
         // needs. The files are copied in one go in numeric order, and the range below relies on
         // their data lying in that order.
         EXPECT_TRUE(run_or_fail("truncate -s 40M " + q(image) + " && mkfs.vfat -F 32 -S 512 -s 1 " + q(image) +
                                 " >/dev/null && mcopy -i " + q(image) + copy + " ::/"));
         // From inside the eleventh file to inside the eighteenth: eight files lose pages.
         const std::uint64_t from = pageDown(dataOffset(image, "/F10.BIN")) + kPage;
         // The start lies at most one page into F10.BIN. The end lies more than one page and at
         // most two into F17.BIN, well short of its 20 KiB, so F18.BIN is untouched and exactly
         // F10 to F17 are damaged.
         const std::uint64_t to = pageDown(dataOffset(image, "/F17.BIN")) + 2 * kPage;
         return {{from, to - from}};
     }},
    {"a folder's entries unreadable",
     {{Job::Quick, 3}, {Job::Recover, 3}},
     [](const TempDir& dir, const fs::path& image) -> std::vector<Area> {
         write_file_bytes(dir / "KEEP.TXT", std::vector<std::uint8_t>(3000, 'k'));
         // Copied before SUB is made, so that its data lies between KEEP.TXT and the folder. The
         // failing page can begin up to 3584 bytes before the folder's cluster, and then takes the
         // end of this file rather than any of KEEP.TXT.
         write_file_bytes(dir / "BIG.BIN", std::vector<std::uint8_t>(64 * 1024, 'b'));
         write_file_bytes(dir / "GONE.TXT", std::vector<std::uint8_t>(2000, 'g'));
         EXPECT_TRUE(run_or_fail("truncate -s 40M " + q(image) + " && mkfs.vfat -F 32 -S 512 -s 1 " + q(image) +
                                 " >/dev/null && mcopy -i " + q(image) + " " + q(dir / "KEEP.TXT") + " " +
                                 q(dir / "BIG.BIN") + " ::/ && mmd -i " + q(image) + " ::/SUB && mcopy -i " +
                                 q(image) + " " + q(dir / "GONE.TXT") + " ::/SUB/"));
         // The folder's one cluster lies just before its file's.
         return {{pageDown(dataOffset(image, "/SUB/GONE.TXT") - 512), kPage}};
     }},
    {"carved files across an unreadable area",
     {{Job::Deep, 3}, {Job::Clone, 3}},
     [](const TempDir& dir, const fs::path& image) -> std::vector<Area> {
         EXPECT_TRUE(run_or_fail("convert -size 200x150 gradient:red-blue " + q(dir / "a.png") +
                                 " && convert -size 300x300 plasma:fractal " + q(dir / "b.bmp")));
         // Zeros everywhere else, so the planted pictures are the only files there are to find.
         std::vector<std::uint8_t> disk(16 << 20, 0);
         const auto png = read_file_bytes(dir / "a.png");
         const auto bmp = read_file_bytes(dir / "b.bmp");
         // At 1 MiB, well before the failing area, so one picture can be carved whole.
         std::copy(png.begin(), png.end(), disk.begin() + (1 << 20));
         std::copy(bmp.begin(), bmp.end(), disk.begin() + (4 << 20) - 65536);  // its end in the bad area
         std::copy(png.begin(), png.end(), disk.begin() + (6 << 20));         // wholly in it
         write_file_bytes(image, disk);
         // From 4 MiB to 8 MiB. The bitmap's first 65536 bytes, its header among them, stay
         // readable, and it is large enough to run on into the area.
         return {{4 << 20, 4 << 20}};
     }},
    {"a fresh NTFS volume: only the file system's own files",
     {{Job::Quick, 0}, {Job::Recover, 0}},
     [](const TempDir&, const fs::path& image) -> std::vector<Area> {
         // Forced, because the target is a plain file and not a device. Leaving the system's own
         // files out still counts as done: recovery is expected to mean 0, and their number is
         // compared as system_files_left_out.
         EXPECT_TRUE(run_or_fail("truncate -s 16M " + q(image) + " && mkntfs -F -Q " + q(image) + " >/dev/null 2>&1"));
         return {};
     }},
    {"a blank drive",
     {{Job::Quick, 1}, {Job::Deep, 0}},
     [](const TempDir&, const fs::path& image) -> std::vector<Area> {
         // The two scans differ on an empty drive: a quick scan that finds no file system means 1,
         // while a deep scan that ran to its end without finding a file means 0.
         write_file_bytes(image, std::vector<std::uint8_t>(8 << 20, 0));
         return {};
     }},
    {"a partitioned drive",
     {{Job::Quick, 0}, {Job::Recover, 0}},
     [](const TempDir& dir, const fs::path& image) -> std::vector<Area> {
         write_file_bytes(dir / "NOTE.TXT", std::vector<std::uint8_t>(5000, 'n'));
         // In 512-byte sectors, 2048 is 1 MiB and 2048 + 69632 = 71680 is 35 MiB, which are the
         // offsets given to mcopy and mmd. The first volume needs its size, 34816 blocks of 1 KiB
         // or 34 MiB, or it would be made to run over the second; the second takes the rest of the
         // image.
         EXPECT_TRUE(run_or_fail("truncate -s 80M " + q(image) + " && printf 'start=2048, size=69632, type=c\\n" +
                                 "start=71680, type=c\\n' | sfdisk -q " + q(image) + " >/dev/null" +
                                 " && mkfs.vfat -F 32 -S 512 -s 1 --offset 2048 " + q(image) + " 34816 >/dev/null" +
                                 " && mkfs.vfat -F 32 -S 512 -s 1 --offset 71680 " + q(image) + " >/dev/null" +
                                 " && mcopy -i " + q(image) + "@@1M " + q(dir / "NOTE.TXT") + " ::/" +
                                 " && mmd -i " + q(image) + "@@35M ::/DOCS && mcopy -i " + q(image) + "@@35M " +
                                 q(dir / "NOTE.TXT") + " ::/DOCS/"));
         return {};
     }},
};

}  // namespace

TEST(CrossProgram, BothProgramsTellTheSameCountsAndVerdicts) {
    TARNVIK_REQUIRE_TOOLS("nbdkit", "nbdfuse", "fusermount3", "mkfs.vfat", "mcopy", "mmd", "mkntfs", "sfdisk",
                          "convert");
    if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "needs FUSE (/dev/fuse)";
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const auto image = dir / "drive.img";
        // The image is complete once this returns; the map needs its size and the server needs
        // both files.
        const auto bad = row.make(dir, image);
        // Declared after dir, so the server is shut down before the folder holding its files is
        // removed. It has to stay up for all jobs of the row.
        std::unique_ptr<NbdFailingFile> served;
        std::string source = image.string();
        if (!bad.empty()) {
            writeBadMap(dir / "bad.map", fs::file_size(image), bad);
            served = std::make_unique<NbdFailingFile>(dir, image, dir / "bad.map");
            ASSERT_TRUE(served->ready()) << served->log();
            // Both programs then read the failing file by its path, as they would any image.
            source = served->file().string();
        }
        for (const auto& [job, exit_code] : row.runs) {
            SCOPED_TRACE(jobName(job));
            // Each program and job writes to its own folder, so neither finds files, or the map of
            // a clone, left by the other.
            const Told cli = cliTells(job, source, dir / (std::string("cli-") + jobName(job)));
            const Told desktop = desktopTells(job, source, dir / (std::string("desktop-") + jobName(job)));
            EXPECT_EQ(cli.exit_code, exit_code);
            // Compares the exit meaning and all counts at once. With the check above, the desktop
            // is held to the row's exit code too.
            EXPECT_EQ(desktop, cli);
        }
    }
}
