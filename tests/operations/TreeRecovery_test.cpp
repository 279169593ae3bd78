// Recovering a quick-scan tree: which entries each filter lets through, what is done with each
// (recovered, skipped, failed) and the totals, on a real FAT32 volume made by mkfs.vfat and
// mtools and on entries made up to reach every outcome.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "operations/OutputFolder.h"
#include "operations/ScanSource.h"
#include "operations/TreeRecovery.h"
#include "tests/support/FaultInjectingBlockSource.h"
#include "tests/support/MemoryBlockSource.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using operations::EntryAction;
using testkit::shell_quote;
namespace fs = std::filesystem;

namespace {

// The user's confirmation of a recovery folder, as the CLI gives it.
safety::ConfirmationToken folder_token(const fs::path& folder) {
    return *safety::issue_confirmation_token(operations::output_folder_confirmation(folder.string()), folder.string());
}

using Actions = std::map<std::string, EntryAction>;

struct Run {
    Actions actions;  // disk path -> what was done
    operations::TreeRecoveryTotals totals;
    std::map<std::string, std::string> written;  // disk path -> file written
};

Run recover_into(const fs::path& out, dal::IBlockSource& source, const scan::ScanResults& results,
                 const operations::TreeFilter& filter) {
    fs::create_directories(out);
    recover::RecoveryFolder folder(out.string(), folder_token(out));
    EXPECT_TRUE(folder.valid());
    Run run;
    run.totals = operations::recover_tree(source, results, folder, filter, [&](const operations::EntryRecovery& r) {
        EXPECT_TRUE(run.actions.emplace(r.entry.path, r.action).second) << "reported twice: " << r.entry.path;
        if (r.action == EntryAction::Recovered) run.written[r.entry.path] = r.placed.path;
    });
    return run;
}

scan::ScanEntry entry(const std::string& path, bool directory, bool deleted, std::uint64_t size,
                      std::vector<scan::Extent> extents) {
    scan::ScanEntry e;
    e.path = path;
    e.name = path.substr(path.rfind('/') + 1);
    e.directory = directory;
    e.deleted = deleted;
    e.size = size;
    e.extents = std::move(extents);
    return e;
}

}  // namespace

// A live tree with a deleted file and a deleted folder whose file is still listed inside it; each
// filter takes exactly its entries.
TEST(TreeRecovery, FiltersTakeTheirEntriesFromARealVolume) {
    TARNVIK_REQUIRE_TOOLS("mkfs.vfat", "mcopy", "mdel", "mdeltree", "truncate");
    testkit::TempDir dir;
    const auto src = dir / "src";
    fs::create_directories(src / "DCIM");
    fs::create_directories(src / "DOCS");
    fs::create_directories(src / "OLD");
    const auto jpg = testkit::pseudo_random_bytes(3000, 11), big = testkit::pseudo_random_bytes(70000, 12);
    const auto readme = testkit::pseudo_random_bytes(700, 13), note = testkit::pseudo_random_bytes(5, 14);
    const std::vector<std::uint8_t> gone = {'g'};
    testkit::write_file_bytes(src / "DCIM" / "IMG_0001.JPG", jpg);
    testkit::write_file_bytes(src / "DOCS" / "README.TXT", readme);
    testkit::write_file_bytes(src / "DOCS" / "NOTE.TXT", note);
    testkit::write_file_bytes(src / "OLD" / "GONE.TXT", gone);
    testkit::write_file_bytes(src / "BIG.BIN", big);
    const std::string img = shell_quote((dir / "card.img").string());
    std::string copy;
    for (const char* name : {"DCIM", "DOCS", "OLD", "BIG.BIN"}) copy += " " + shell_quote((src / name).string());
    ASSERT_TRUE(testkit::run_or_fail("truncate -s 40M " + img + " && mkfs.vfat -F 32 -S 512 -s 1 " + img +
                                     " >/dev/null && mcopy -s -i " + img + copy + " ::/ && mdel -i " + img +
                                     " ::DOCS/README.TXT && mdeltree -i " + img + " ::OLD"));
    auto opening = operations::open_scan_source((dir / "card.img").string(), std::nullopt);
    ASSERT_TRUE(opening.source);
    const auto results = operations::quick_scan(*opening.source, false);
    ASSERT_EQ(results.file_system, "FAT32");

    struct Case {
        operations::TreeFilter filter;
        Actions actions;
    };
    const Case cases[] = {
        {{false, {}},
         {{"/BIG.BIN", EntryAction::Recovered},
          {"/DCIM/IMG_0001.JPG", EntryAction::Recovered},
          {"/DOCS/NOTE.TXT", EntryAction::Recovered},
          {"/DOCS/?EADME.TXT", EntryAction::Recovered},
          {"/?LD/?ONE.TXT", EntryAction::Recovered}}},
        {{true, {}}, {{"/DOCS/?EADME.TXT", EntryAction::Recovered}, {"/?LD/?ONE.TXT", EntryAction::Recovered}}},
        {{false, {"docs"}}, {{"/DOCS/NOTE.TXT", EntryAction::Recovered}, {"/DOCS/?EADME.TXT", EntryAction::Recovered}}},
        {{true, {"/DOCS/*"}}, {{"/DOCS/?EADME.TXT", EntryAction::Recovered}}},
        {{false, {"*.bin"}}, {{"/BIG.BIN", EntryAction::Recovered}}},
        {{false, {"/NOWHERE"}}, {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const auto out = dir / ("out" + std::to_string(n++));
        const auto run = recover_into(out, opening.source->scanned(), results, c.filter);
        EXPECT_EQ(run.actions, c.actions) << testing::PrintToString(c.filter.path_patterns) << " deleted_only " << c.filter.deleted_only;
        std::uint64_t recovered = 0, skipped = 0;
        for (const auto& [path, action] : c.actions) (action == EntryAction::Recovered ? recovered : skipped)++;
        EXPECT_EQ(run.totals.recovered, recovered);
        EXPECT_EQ(run.totals.skipped, skipped);
        EXPECT_EQ(run.totals.failed, 0u);
        const std::map<std::string, const std::vector<std::uint8_t>*> contents = {{"/BIG.BIN", &big},
                                                                                  {"/DCIM/IMG_0001.JPG", &jpg},
                                                                                  {"/DOCS/NOTE.TXT", &note},
                                                                                  {"/DOCS/?EADME.TXT", &readme},
                                                                                  {"/?LD/?ONE.TXT", &gone}};
        std::uint64_t bytes = 0;
        for (const auto& [path, file] : run.written) {
            EXPECT_EQ(testkit::read_file_bytes(file), *contents.at(path)) << path;
            bytes += contents.at(path)->size();
        }
        EXPECT_EQ(run.totals.bytes, bytes);
    }
}

// Made-up entries reach the outcomes a fresh volume does not: a deleted file without recorded
// clusters, and files and folders that cannot be written.
TEST(TreeRecovery, EveryOutcomeIsReportedAndCounted) {
    const auto disk = testkit::pseudo_random_bytes(16 * 512, 21);
    testkit::MemoryBlockSource source(disk);
    scan::ScanResults results;
    results.file_system = "FAT32";
    results.entries = {
        entry("/A", true, false, 0, {}),
        entry("/A/x.bin", false, false, 700, {{512, 1024}}),
        entry("/A/gone.bin", false, true, 300, {{2048, 512}}),
        entry("/nothing.bin", false, true, 10, {}),  // deleted, clusters not recorded
        entry("/empty.bin", false, true, 0, {}),     // deleted and empty: nothing to read
        entry("/D", true, true, 0, {}),
    };
    testkit::TempDir dir;
    const auto run = recover_into(dir / "out", source, results, {});
    EXPECT_EQ(run.actions, (Actions{{"/A/x.bin", EntryAction::Recovered},
                                    {"/A/gone.bin", EntryAction::Recovered},
                                    {"/nothing.bin", EntryAction::SkippedWithoutClusters},
                                    {"/empty.bin", EntryAction::Recovered}}));
    EXPECT_EQ(run.totals.recovered, 3u);
    EXPECT_EQ(run.totals.skipped, 1u);
    EXPECT_TRUE(fs::is_directory(dir / "out" / "D"));  // a deleted folder, empty, is recreated
    EXPECT_EQ(run.totals.bytes, 1000u);
    EXPECT_EQ(testkit::read_file_bytes(run.written.at("/A/x.bin")),
              std::vector<std::uint8_t>(disk.begin() + 512, disk.begin() + 512 + 700));

    // The folder taken away after it was opened: nothing can be written and everything fails.
    fs::create_directories(dir / "gone");
    recover::RecoveryFolder folder((dir / "gone").string(), folder_token(dir / "gone"));
    fs::remove(dir / "gone");
    Actions actions;
    const auto totals = operations::recover_tree(source, results, folder, {false, {"/A*"}},
                                                 [&](const operations::EntryRecovery& r) {
                                                     actions[r.entry.path] = r.action;
                                                     if (r.action == EntryAction::Failed) {
                                                         EXPECT_FALSE(r.placed.result.message.empty());
                                                     }
                                                 });
    EXPECT_EQ(actions, (Actions{{"/A", EntryAction::FolderFailed},
                                {"/A/x.bin", EntryAction::Failed},
                                {"/A/gone.bin", EntryAction::Failed}}));
    EXPECT_EQ(totals.failed, 3u);
    EXPECT_EQ(totals.recovered, 0u);
}

// The source disappears (its reads answer as from a drive gone from the third file on): the recovery stops and
// says so, the file it was reading is not left behind, and the files before it are kept. Run
// again once the source is back, the kept files are already there and the rest is recovered.
TEST(TreeRecovery, ASourceThatDisappearsEndsTheRecovery) {
    const auto disk = testkit::pseudo_random_bytes(64 * 1024, 31);
    testkit::MemoryBlockSource mem(disk);
    testkit::FaultInjectingBlockSource src(mem);
    scan::ScanResults results;
    for (int i = 0; i < 5; ++i)
        results.entries.push_back(entry("/F" + std::to_string(i), false, false, 4096, {{i * 8192ULL, 4096}}));
    src.fail_range(2 * 8192, 64 * 1024 - 2 * 8192, testkit::source_gone_error());
    testkit::TempDir dir;
    auto run = recover_into(dir / "out", src, results, {});
    EXPECT_EQ(run.actions, (Actions{{"/F0", EntryAction::Recovered},
                                    {"/F1", EntryAction::Recovered},
                                    {"/F2", EntryAction::SourceGone}}));
    EXPECT_EQ(run.totals.source_gone, "The source disappeared after 8192 bytes");
    EXPECT_EQ(testkit::files_below(dir / "out").size(), 2u);

    testkit::MemoryBlockSource back(disk);
    run = recover_into(dir / "out", back, results, {});
    EXPECT_EQ(run.totals.already_there, 2u);
    EXPECT_EQ(run.totals.recovered, 3u);
    EXPECT_EQ(testkit::files_below(dir / "out").size(), 5u);
}

// Files are finished in batches, and a stop in the middle of one (Ctrl-C) finishes and reports
// the files complete by then: each is on the disk under its name, none is reported before, the
// file being written when the stop came is given up, and nothing is left under a temporary name.
TEST(TreeRecovery, AStopInTheMiddleOfABatchFinishesAndReportsWhatIsComplete) {
    const auto disk = testkit::pseudo_random_bytes(64 * 4096, 41);
    testkit::MemoryBlockSource source(disk);
    scan::ScanResults results;
    for (int i = 0; i < 20; ++i)
        results.entries.push_back(entry("/F" + std::to_string(i), false, false, 3000, {{i * 8192ULL, 4096}}));
    testkit::TempDir dir;
    recover::RecoveryFolder folder(dir.path().string(), folder_token(dir.path()));
    std::vector<std::pair<std::string, EntryAction>> told;
    std::size_t named_when_told = 0;
    operations::TreeRecoveryControl control;
    bool stop = false;
    control.progress = [&](const operations::TreeRecoveryProgress& p) {
        if (p.files_done == 7 && !p.current.empty()) stop = true;  // as the eighth file starts
    };
    control.stop_requested = [&] { return stop; };
    control.give_up_file = true;
    const auto totals = operations::recover_tree(
        source, results, folder, {},
        [&](const operations::EntryRecovery& r) {
            told.emplace_back(r.entry.path, r.action);
            if (r.action == EntryAction::Recovered) named_when_told += fs::exists(r.placed.path);
        },
        control);
    ASSERT_EQ(told.size(), 8u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(told[i], std::make_pair("/F" + std::to_string(i), EntryAction::Recovered));
    EXPECT_EQ(told[7], std::make_pair(std::string("/F7"), EntryAction::Cancelled));
    EXPECT_EQ(named_when_told, 7u);  // each had its name when it was told of
    EXPECT_TRUE(totals.stopped);
    EXPECT_EQ(totals.recovered, 7u);
    const auto files = testkit::files_below(dir.path());
    ASSERT_EQ(files.size(), 7u);  // no temporary file, nothing of the eighth
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(files.at("/F" + std::to_string(i)),
                  std::vector<std::uint8_t>(disk.begin() + i * 8192, disk.begin() + i * 8192 + 3000));
}
