// The results browser on a FAT32 volume made by mkfs.vfat and mtools, holding a live tree and a
// deleted folder tree: the model's rows, parents and volume node, sizes as people read them; the
// filter (a matching folder shows its tree), the toggles and sorting; a check on a folder
// reaching its subtree (only what the filter shows: the whole tree of a matching folder); and the
// recovery of the checked entries: byte-exact with their folders under a folder on another
// file system, refused on the scanned drive, and cancelled between files.
#include <gtest/gtest.h>

#include "tests/support/qt/QtPrinters.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeView>

#include "dal/RawDeviceBlockSource.h"
#include "desktop/views/ScanResultsBrowser.h"
#include "desktop/views/ScanResultsFilterModel.h"
#include "desktop/views/ScanResultsModel.h"
#include "operations/ScanSource.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TmpfsMount.h"

namespace fs = std::filesystem;

namespace tarnvik::desktop {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The volume once for every test: DCIM and DOCS live, OLD (with a subfolder) deleted whole.
struct Volume {
    testkit::TempDir dir;
    fs::path image;
    scan::ScanResults results;
    std::map<std::string, Bytes> contents;  // by the path the scan gives
    bool built = false;
};

Volume* volume() {
    // Built once per test program and removed at its exit with its folder.
    static const std::unique_ptr<Volume> v = [] {
        auto made = std::make_unique<Volume>();
        if (!testkit::missing_tool({"mkfs.vfat", "mcopy", "mdeltree", "truncate"}).empty()) return made;
        const auto src = made->dir / "src";
        fs::create_directories(src / "DCIM");
        fs::create_directories(src / "DOCS");
        fs::create_directories(src / "OLD" / "SUB");
        const std::map<std::string, Bytes> files = {
            {"DCIM/IMG_0001.JPG", testkit::pseudo_random_bytes(300000, 1)},
            {"DOCS/README.TXT", testkit::pseudo_random_bytes(700, 2)},
            {"OLD/A.TXT", testkit::pseudo_random_bytes(1500000, 3)},
            {"OLD/B.BIN", testkit::pseudo_random_bytes(1200000, 4)},
            {"OLD/SUB/C.JPG", testkit::pseudo_random_bytes(900000, 5)},
        };
        for (const auto& [path, bytes] : files) testkit::write_file_bytes(src / path, bytes);
        made->image = made->dir / "card.img";
        const std::string img = testkit::shell_quote(made->image.string());
        std::string copy;
        for (const char* name : {"DCIM", "DOCS", "OLD"}) copy += " " + testkit::shell_quote((src / name).string());
        if (!testkit::run_or_fail("truncate -s 40M " + img + " && mkfs.vfat -F 32 -S 512 -s 1 " + img +
                                  " >/dev/null && mcopy -s -i " + img + copy + " ::/ && mdeltree -i " + img + " ::OLD"))
            return made;
        auto opening = operations::open_scan_source(made->image.string(), std::nullopt);
        if (!opening.source) return made;
        made->results = operations::quick_scan(*opening.source, false);
        // A deleted FAT entry has lost its first letter: the scan names it "?LD".
        made->contents = {{"/DCIM/IMG_0001.JPG", files.at("DCIM/IMG_0001.JPG")},
                          {"/DOCS/README.TXT", files.at("DOCS/README.TXT")},
                          {"/?LD/?.TXT", files.at("OLD/A.TXT")},
                          {"/?LD/?.BIN", files.at("OLD/B.BIN")},
                          {"/?LD/?UB/?.JPG", files.at("OLD/SUB/C.JPG")}};
        made->built = made->results.file_system == "FAT32";
        return made;
    }();
    return v.get();
}

#define REQUIRE_VOLUME()                                                 \
    TARNVIK_REQUIRE_TOOLS("mkfs.vfat", "mcopy", "mdeltree", "truncate"); \
    ASSERT_TRUE(volume()->built)

// The index of the row named name below parent, searched by path of names.
QModelIndex find(const QAbstractItemModel& model, const QStringList& names) {
    QModelIndex at;
    for (const QString& name : names) {
        QModelIndex next;
        for (int r = 0; r < model.rowCount(at); ++r) {
            const QModelIndex i = model.index(r, 0, at);
            if (i.data().toString() == name || i.data().toString().startsWith(name + ":")) next = i;
        }
        if (!next.isValid()) return {};
        at = next;
    }
    return at;
}

QStringList childNames(const QAbstractItemModel& model, const QModelIndex& parent) {
    QStringList names;
    for (int r = 0; r < model.rowCount(parent); ++r) names << model.index(r, 0, parent).data().toString();
    return names;
}

// Answers the dialogs and records them.
struct ScriptedPrompts {
    QString folder;
    bool yes = true;
    QStringList warnings, questions, opened;
    UserPrompts prompts() {
        UserPrompts p;
        p.existingDirectory = [this](QWidget*, const QString&, const QString&) { return folder; };
        p.warning = [this](QWidget*, const QString& title, const QString&) { warnings << title; };
        p.question = [this](QWidget*, const QString&, const QString& text) {
            questions << text;
            return yes;
        };
        p.openFolder = [this](const QString& f) { opened << f; };
        return p;
    }
};

bool anyDrive(const QString&, const QString&) { return true; }

}  // namespace

TEST(ScanResultsModel, NestsEveryEntryBelowItsFolderUnderOneVolumeNode) {
    REQUIRE_VOLUME();
    ScanResultsModel model;
    model.setResults(volume()->results, {{-1, "FAT32", 40ULL << 20}});
    ASSERT_EQ(model.rowCount(), 1);
    const QModelIndex top = model.index(0, 0);
    EXPECT_EQ(top.data().toString(), "Whole drive: FAT32, 41.9 MB");
    EXPECT_EQ(model.index(0, ScanResultsModel::SizeColumn).data().toString(), "41.9 MB");
    EXPECT_EQ(model.index(0, ScanResultsModel::SizeColumn).data(Qt::ToolTipRole).toString(), "41943040 bytes");
    EXPECT_EQ(childNames(model, top), (QStringList{"DCIM", "DOCS", "?LD"}));

    const QModelIndex sub = find(model, {"Whole drive", "?LD", "?UB"});
    ASSERT_TRUE(sub.isValid());
    EXPECT_EQ(childNames(model, sub), QStringList{"?.JPG"});
    // Parents lead back to the volume, rows match the parent's own numbering.
    const QModelIndex jpg = model.index(0, 0, sub);
    EXPECT_EQ(model.parent(jpg), sub);
    EXPECT_EQ(model.parent(sub).data().toString(), "?LD");
    EXPECT_EQ(model.parent(model.parent(sub)), top);
    EXPECT_FALSE(model.parent(top).isValid());
    for (int r = 0; r < model.rowCount(top); ++r) EXPECT_EQ(model.parent(model.index(r, 0, top)), top);

    EXPECT_EQ(model.index(0, ScanResultsModel::StatusColumn, sub).data().toString(), "Deleted");
    // Sizes read as people read them, exact in the tool tip; the header says no unit.
    EXPECT_EQ(model.index(0, ScanResultsModel::SizeColumn, sub).data().toString(), "900.0 kB");
    EXPECT_EQ(model.index(0, ScanResultsModel::SizeColumn, sub).data(Qt::ToolTipRole).toString(), "900000 bytes");
    EXPECT_EQ(find(model, {"Whole drive", "DOCS"}).siblingAtColumn(ScanResultsModel::SizeColumn).data().toString(), "");
    EXPECT_EQ(model.index(0, 0, find(model, {"Whole drive", "DOCS"})).siblingAtColumn(ScanResultsModel::SizeColumn)
                  .data()
                  .toString(),
              "700 bytes");
    EXPECT_EQ(model.headerData(ScanResultsModel::SizeColumn, Qt::Horizontal).toString(), "Size");
    EXPECT_EQ(jpg.data(Qt::ForegroundRole).value<QBrush>().color(), QColor("#F59E0B"));
    EXPECT_FALSE(find(model, {"Whole drive", "DCIM"}).data(Qt::ForegroundRole).isValid());
}

TEST(ScanResultsModel, PartitionsGetANodeEachNamingIndexFileSystemAndSize) {
    scan::ScanResults results;
    const auto entry = [](int partition, std::string path, bool dir) {
        scan::ScanEntry e;
        e.partition_index = partition;
        e.path = path;
        e.name = path.substr(path.rfind('/') + 1);
        e.directory = dir;
        return e;
    };
    results.entries = {entry(0, "/A", true), entry(2, "/A", true), entry(0, "/A/x", false), entry(2, "/A/y", false),
                       entry(2, "/orphan/z", false)};
    ScanResultsModel model;
    model.setResults(results, {{0, "NTFS", 512110190592ULL}, {2, "exFAT", 20000000}});
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(0, 0).data().toString(), "Partition #0: NTFS, 512.1 GB");
    EXPECT_EQ(model.index(1, 0).data().toString(), "Partition #2: exFAT, 20.0 MB");
    // Same path on two partitions: each file stays in its own partition's folder.
    EXPECT_EQ(childNames(model, find(model, {"Partition #0", "A"})), QStringList{"x"});
    EXPECT_EQ(childNames(model, find(model, {"Partition #2", "A"})), QStringList{"y"});
    // A folder that was not listed itself still holds what its paths put in it.
    EXPECT_EQ(childNames(model, model.index(1, 0)), (QStringList{"A", "orphan"}));
    const QModelIndex orphan = find(model, {"Partition #2", "orphan"});
    EXPECT_EQ(model.entryAt(orphan), nullptr);
    EXPECT_EQ(childNames(model, orphan), QStringList{"z"});
}

TEST(ScanResultsModel, FoldersThatWereNotListedAreMadeFromThePathsBelowThem) {
    scan::ScanResults results;
    const auto entry = [](std::string path, bool dir, std::uint64_t size) {
        scan::ScanEntry e;
        e.partition_index = 1;
        e.path = path;
        e.name = path.substr(path.rfind('/') + 1);
        e.directory = dir;
        e.size = size;
        return e;
    };
    // NTFS orphans and the files of $Extend: their folders have no entry of their own.
    results.entries = {entry("/Docs", true, 0), entry("/Orphaned/a.txt", false, 10), entry("/Docs/c.txt", false, 5),
                       entry("/Orphaned/deep/b.txt", false, 20), entry("/$Extend/$Quota", false, 0)};
    ScanResultsModel model;
    model.setResults(results, {{1, "NTFS", 1 << 20}});
    const QModelIndex top = model.index(0, 0);
    EXPECT_EQ(childNames(model, top), (QStringList{"Docs", "Orphaned", "$Extend"}));
    const QModelIndex orphaned = find(model, {"Partition #1", "Orphaned"});
    ASSERT_TRUE(orphaned.isValid());
    EXPECT_EQ(model.entryAt(orphaned), nullptr);
    EXPECT_EQ(childNames(model, orphaned), (QStringList{"a.txt", "deep"}));
    const QModelIndex deep = find(model, {"Partition #1", "Orphaned", "deep"});
    EXPECT_EQ(childNames(model, deep), QStringList{"b.txt"});
    EXPECT_EQ(model.parent(model.parent(deep)), top);
    EXPECT_EQ(model.parent(model.index(0, 0, deep)), deep);

    // Checking the made folder checks what it holds, and only that.
    model.setCheckState(orphaned, Qt::Checked);
    EXPECT_EQ(model.checkedFileCount(), 2u);
    EXPECT_EQ(model.checkedBytes(), 30u);
    const auto checked = model.checkedEntries();
    EXPECT_EQ(checked, (std::vector<bool>{false, true, false, true, false}));

    // A filter that matches below it keeps the made folders on the way.
    ScanResultsFilterModel filter;
    filter.setResultsModel(&model);
    filter.setNamePattern("b.txt");
    const QModelIndex shown = filter.index(0, 0);
    EXPECT_EQ(childNames(filter, shown), QStringList{"Orphaned"});
    EXPECT_EQ(childNames(filter, filter.index(0, 0, shown)), QStringList{"deep"});
}

// Names and paths come from the disk: a right-to-left override would show "holiday\u202Egpj.exe"
// as "holidayexe.jpg", and an isolate reorders a folder's name; both are shown escaped, as the
// command line shows them, and so are control characters.
TEST(ScanResultsModel, BidirectionalControlsAndControlCharactersAreShownEscaped) {
    scan::ScanResults results;
    const auto entry = [](std::string path) {
        scan::ScanEntry e;
        e.path = path;
        e.name = path.substr(path.rfind('/') + 1);
        return e;
    };
    results.entries = {entry("/a\xe2\x81\xa6" "b/holiday\xe2\x80\xaegpj.exe"), entry("/tab\there.txt")};
    ScanResultsModel model;
    model.setResults(results, {{-1, "FAT32", 1 << 20}});
    const QString folder = "a\\xe2\\x81\\xa6b";  // made from the paths below it
    EXPECT_EQ(childNames(model, model.index(0, 0)), (QStringList{"tab\\x09here.txt", folder}));
    const QModelIndex file = find(model, {"Whole drive", folder, "holiday\\xe2\\x80\\xaegpj.exe"});
    ASSERT_TRUE(file.isValid()) << childNames(model, find(model, {"Whole drive", folder})).join(", ").toStdString();
    EXPECT_EQ(file.data(Qt::ToolTipRole).toString(), "/" + folder + "/holiday\\xe2\\x80\\xaegpj.exe");
}

// A cross-linked file is told apart wherever grades and outcomes are shown.
TEST(ScanResultsModel, CrossLinkedFilesAreToldApart) {
    scan::ScanResults results;
    scan::ScanEntry e;
    e.path = "/F01.BIN";
    e.name = "F01.BIN";
    e.recoverability = scan::Recoverability::CrossLinked;
    results.entries = {e};
    ScanResultsModel model;
    model.setResults(results, {{-1, "FAT32", 64 << 20}});
    EXPECT_EQ(model.index(0, ScanResultsModel::RecoverabilityColumn, model.index(0, 0)).data().toString(),
              "Cross-linked: shares clusters with another file");
    SelectionRecoverySummary summary;
    summary.recovered = 1;
    summary.crossLinked = 3;
    summary.skippedRepeated = 96;
    EXPECT_EQ(selectionRecoverySummaryText(summary),
              "1 file recovered, 0 with unreadable bytes, 0 failed, 3 cross-linked (other files claim their clusters "
              "too), 96 skipped (their clusters were written already, as much again as the source holds)");
}

TEST(ScanResultsFilterModel, FilterTogglesAndSortingShowTheirEntriesWithTheirFolders) {
    REQUIRE_VOLUME();
    ScanResultsModel model;
    model.setResults(volume()->results);
    ScanResultsFilterModel filter;
    filter.setResultsModel(&model);

    struct Case {
        QString pattern;
        bool deletedOnly, recoverableOnly;
        QStringList topChildren;
    };
    const Case cases[] = {
        {"", false, false, {"DCIM", "DOCS", "?LD"}},
        {"readme", false, false, {"DOCS"}},  // contains, case-insensitive
        {"*.jpg", false, false, {"DCIM", "?LD"}},
        {"?.BIN", false, false, {"?LD"}},
        {"IMG*", false, false, {"DCIM"}},
        {"", true, false, {"?LD"}},
        {"*.jpg", true, false, {"?LD"}},
        {"nothing-like-this", false, false, {}},
    };
    for (const auto& c : cases) {
        filter.setNamePattern(c.pattern);
        filter.setDeletedOnly(c.deletedOnly);
        filter.setRecoverableOnly(c.recoverableOnly);
        const QModelIndex top = filter.index(0, 0);
        EXPECT_EQ(filter.rowCount(), c.topChildren.isEmpty() ? 0 : 1) << c.pattern.toStdString();
        EXPECT_EQ(childNames(filter, top), c.topChildren) << c.pattern.toStdString() << " " << c.deletedOnly;
    }
    filter.setNamePattern("*.jpg");
    filter.setDeletedOnly(false);
    EXPECT_EQ(childNames(filter, find(filter, {"Whole drive", "?LD"})), QStringList{"?UB"});

    // Recoverable only keeps live files and deleted ones whose clusters are free.
    filter.setNamePattern("");
    filter.setRecoverableOnly(true);
    for (const auto& e : volume()->results.entries) {
        if (e.directory) continue;
        const bool shown = e.recoverability == scan::Recoverability::NotDeleted ||
                           e.recoverability == scan::Recoverability::ClustersFree;
        EXPECT_EQ(filter.mapFromSource(model.indexOfEntry(&e - volume()->results.entries.data())).isValid(), shown)
            << e.path;
    }
    filter.setRecoverableOnly(false);

    filter.sort(ScanResultsModel::SizeColumn, Qt::DescendingOrder);
    EXPECT_EQ(childNames(filter, find(filter, {"Whole drive", "?LD"})), (QStringList{"?.TXT", "?.BIN", "?UB"}));
    filter.sort(ScanResultsModel::NameColumn, Qt::AscendingOrder);
    EXPECT_EQ(childNames(filter, find(filter, {"Whole drive", "?LD"})), (QStringList{"?.BIN", "?.TXT", "?UB"}));
}

TEST(ScanResultsBrowser, CheckingAFolderChecksItsSubtreeAndCountsItsFiles) {
    REQUIRE_VOLUME();
    ScanResultsBrowser browser([] { return nullptr; }, "/dev/sdq", nullptr, ScriptedPrompts{}.prompts(), anyDrive);
    browser.setResults(volume()->results);
    auto* filter = browser.filterModel();
    auto* count = browser.findChildren<QLabel*>().front();
    auto* recover = browser.findChild<QPushButton*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(recover);
    EXPECT_EQ(count->text(), "0 files selected (0 bytes)");
    EXPECT_FALSE(recover->isEnabled());

    const QModelIndex old = find(*filter, {"Whole drive", "?LD"});
    ASSERT_TRUE(filter->setData(old, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(count->text(), "3 files selected (3.6 MB)");
    EXPECT_EQ(count->toolTip(), "3600000 bytes");
    EXPECT_TRUE(recover->isEnabled());
    const QModelIndex sub = find(*filter, {"Whole drive", "?LD", "?UB"});
    EXPECT_EQ(sub.data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(filter->index(0, 0, sub).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(filter->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);

    // Unchecking one file leaves its folders partly checked.
    filter->setData(filter->index(0, 0, sub), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(sub.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(old.data(Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
    EXPECT_EQ(count->text(), "2 files selected (2.7 MB)");

    // Through a filter a check reaches only what is shown.
    filter->setData(filter->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
    filter->setNamePattern("*.jpg");
    filter->setData(filter->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(count->text(), "2 files selected (1.2 MB)");
    const auto checked = browser.resultsModel()->checkedEntries();
    for (std::size_t i = 0; i < checked.size(); ++i) {
        const auto& e = volume()->results.entries[i];
        if (!e.directory) {
            EXPECT_EQ(checked[i], e.name.ends_with(".JPG")) << e.path;
        }
    }
}

// Filtering by a folder's name and checking that folder takes its whole tree, its files being
// shown below it; a folder shown only for what matches below it takes only that.
TEST(ScanResultsBrowser, CheckingAFolderThatMatchesTheFilterChecksItsTree) {
    REQUIRE_VOLUME();
    ScanResultsBrowser browser([] { return nullptr; }, "/dev/sdq", nullptr, ScriptedPrompts{}.prompts(), anyDrive);
    browser.setResults(volume()->results);
    auto* filter = browser.filterModel();
    auto* count = browser.findChildren<QLabel*>().front();
    struct Case {
        QString pattern;
        bool deletedOnly;
        QStringList folder;  // the row checked
        QStringList shownBelow;
        const char* count;
        std::vector<std::string> checked;  // paths of the files checked
    };
    const Case cases[] = {
        {"dcim", false, {"Whole drive", "DCIM"}, {"IMG_0001.JPG"}, "1 file selected (300.0 kB)", {"/DCIM/IMG_0001.JPG"}},
        {"?LD", false, {"Whole drive", "?LD"}, {"?.BIN", "?.TXT", "?UB"}, "3 files selected (3.6 MB)",
         {"/?LD/?.BIN", "/?LD/?.TXT", "/?LD/?UB/?.JPG"}},
        // Within a matching folder a name need not match; the toggles still hold for each entry.
        {"?UB", true, {"Whole drive", "?LD", "?UB"}, {"?.JPG"}, "1 file selected (900.0 kB)", {"/?LD/?UB/?.JPG"}},
        {"*.TXT", false, {"Whole drive", "?LD"}, {"?.TXT"}, "1 file selected (1.5 MB)", {"/?LD/?.TXT"}},
        {"*.JPG", false, {"Whole drive"}, {}, "2 files selected (1.2 MB)", {"/?LD/?UB/?.JPG", "/DCIM/IMG_0001.JPG"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern.toStdString());
        browser.resultsModel()->setCheckState(browser.resultsModel()->index(0, 0), Qt::Unchecked);
        filter->setNamePattern(c.pattern);
        filter->setDeletedOnly(c.deletedOnly);
        const QModelIndex folder = find(*filter, c.folder);
        ASSERT_TRUE(folder.isValid());
        if (c.folder.size() > 1) {
            QStringList shown = childNames(*filter, folder);
            shown.sort();
            EXPECT_EQ(shown, c.shownBelow);
        }
        filter->setData(folder, Qt::Checked, Qt::CheckStateRole);
        EXPECT_EQ(count->text(), c.count);
        std::vector<std::string> checked;
        const auto marks = browser.resultsModel()->checkedEntries();
        for (std::size_t i = 0; i < marks.size(); ++i)
            if (marks[i] && !volume()->results.entries[i].directory) checked.push_back(volume()->results.entries[i].path);
        std::sort(checked.begin(), checked.end());
        EXPECT_EQ(checked, c.checked);
    }
}

class BrowserRecovery : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testkit::missing_tool({"mkfs.vfat", "mcopy", "mdeltree", "truncate"}).empty())
            GTEST_SKIP() << "needs mtools";
        ASSERT_TRUE(volume()->built);
        device_ = os::open_raw_device(volume()->image.string());
        ASSERT_TRUE(device_);
        source_ = std::make_unique<dal::RawDeviceBlockSource>(std::move(device_));
    }

    std::unique_ptr<ScanResultsBrowser> makeBrowser(dal::IBlockSource* source, OtherDriveCheck check = anyDrive) {
        // The fixture keeps the source; the browser's recoveries only borrow it.
        auto b = std::make_unique<ScanResultsBrowser>(
            [source] { return std::shared_ptr<dal::IBlockSource>(std::shared_ptr<void>(), source); },
                                                      QString::fromStdString(volume()->image.string()), nullptr,
                                                      script_.prompts(), std::move(check));
        b->setResults(volume()->results);
        return b;
    }

    ScriptedPrompts script_;
    std::unique_ptr<os::IRawDevice> device_;
    std::unique_ptr<dal::RawDeviceBlockSource> source_;
};

// The most common case: a folder deleted by mistake, recovered whole onto another file system.
TEST_F(BrowserRecovery, ACheckedDeletedTreeComesBackByteExactWithItsFoldersOnAnotherFileSystem) {
    TARNVIK_REQUIRE_ROOT();
    testkit::TmpfsMount other("16m");
    if (!other.mounted()) GTEST_SKIP() << other.failure();
    auto browser = makeBrowser(source_.get());
    auto* filter = browser->filterModel();
    filter->setData(find(*filter, {"Whole drive", "?LD"}), Qt::Checked, Qt::CheckStateRole);
    script_.folder = QString::fromStdString((other.path() / "back").string());

    QSignalSpy finished(browser.get(), &ScanResultsBrowser::recoveryFinished);
    browser->recoverSelected();
    ASSERT_EQ(script_.questions.size(), 1);
    EXPECT_TRUE(script_.questions[0].startsWith("Recover 3 selected file(s) to:\n" + script_.folder));
    ASSERT_TRUE(finished.wait(60000));
    const auto summary = finished[0][0].value<SelectionRecoverySummary>();
    EXPECT_EQ(summary.outcome, SelectionRecoveryOutcome::Finished);
    EXPECT_EQ(selectionRecoverySummaryText(summary), "3 files recovered, 0 with unreadable bytes, 0 failed");

    const auto written = testkit::files_below(other.path() / "back");
    const std::map<std::string, Bytes> expected = {{"/_LD/_.TXT", volume()->contents.at("/?LD/?.TXT")},
                                                   {"/_LD/_.BIN", volume()->contents.at("/?LD/?.BIN")},
                                                   {"/_LD/_UB/_.JPG", volume()->contents.at("/?LD/?UB/?.JPG")}};
    EXPECT_EQ(written, expected);
    auto* summaryLabel = browser->findChildren<QLabel*>().back();
    EXPECT_EQ(summaryLabel->text(), "3 files recovered, 0 with unreadable bytes, 0 failed");
    for (auto* button : browser->findChildren<QPushButton*>())
        if (button->text() == "Open Folder") button->click();
    EXPECT_EQ(script_.opened, QStringList{script_.folder});
}

TEST_F(BrowserRecovery, AFolderOnTheScannedDriveIsRefusedAndNothingStarts) {
    testkit::TempDir out;
    auto browser = makeBrowser(source_.get(), [](const QString&, const QString&) { return false; });
    browser->filterModel()->setData(browser->filterModel()->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    script_.folder = QString::fromStdString((out / "here").string());
    browser->recoverSelected();
    EXPECT_EQ(script_.warnings, QStringList{"Choose a different destination"});
    EXPECT_TRUE(script_.questions.isEmpty());
    EXPECT_FALSE(browser->recoveryService()->isRunning());
    EXPECT_FALSE(fs::exists(out / "here"));
}

TEST_F(BrowserRecovery, TheEngineRefusesTheImageItselfAsTheFolderToo) {
    // The dialog's check may not know the drive (a folder behind a bind mount): the engine's
    // own guard still refuses a folder that is the source.
    auto browser = makeBrowser(source_.get());
    browser->filterModel()->setData(browser->filterModel()->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    script_.folder = QString::fromStdString(volume()->image.string());
    QSignalSpy finished(browser.get(), &ScanResultsBrowser::recoveryFinished);
    browser->recoverSelected();
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(finished[0][0].value<SelectionRecoverySummary>().outcome, SelectionRecoveryOutcome::FolderRefused);
    EXPECT_EQ(script_.warnings, QStringList{"Choose a different destination"});
}

namespace {

// Reads through to another source, but a read at or past gateOffset waits until released.
class GateAtOffset final : public dal::IBlockSource {
public:
    GateAtOffset(dal::IBlockSource& inner, std::uint64_t gateOffset) : inner_(inner), gate_(gateOffset) {}
    const dal::DeviceGeometry& geometry() const override { return inner_.geometry(); }
    bool is_writable() const override { return false; }
    dal::DeviceHealth health() const override { return {}; }
    dal::ReadResult read(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        if (offset + buffer.size() > gate_) {
            std::unique_lock lock(mutex_);
            held_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return released_; });
        }
        return inner_.read(offset, buffer);
    }
    void waitUntilHeld() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return held_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    dal::IBlockSource& inner_;
    std::uint64_t gate_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false, released_ = false;
};

}  // namespace

TEST_F(BrowserRecovery, CancelFinishesTheFileBeingWrittenAndStartsNoOther) {
    // The files of the deleted tree in the order they are recovered; the gate holds the second.
    std::vector<const scan::ScanEntry*> files;
    for (const auto& e : volume()->results.entries)
        if (!e.directory && e.path.starts_with("/?LD/")) files.push_back(&e);
    ASSERT_EQ(files.size(), 3u);
    ASSERT_FALSE(files[1]->extents.empty());
    GateAtOffset gated(*source_, files[1]->extents.front().offset);
    // Only the files before the gate may be read freely: the second must lie behind the first.
    for (const auto* f : {files[0]})
        ASSERT_LT(f->extents.back().offset + f->extents.back().length, files[1]->extents.front().offset + 1);

    testkit::TempDir out;
    auto browser = makeBrowser(&gated);
    browser->filterModel()->setData(find(*browser->filterModel(), {"Whole drive", "?LD"}), Qt::Checked,
                                    Qt::CheckStateRole);
    script_.folder = QString::fromStdString((out / "back").string());
    QSignalSpy finished(browser.get(), &ScanResultsBrowser::recoveryFinished);
    browser->recoverSelected();
    gated.waitUntilHeld();
    browser->recoveryService()->cancel();
    gated.release();
    ASSERT_TRUE(finished.wait(60000));
    const auto summary = finished[0][0].value<SelectionRecoverySummary>();
    EXPECT_EQ(summary.outcome, SelectionRecoveryOutcome::Cancelled);
    EXPECT_EQ(summary.recovered, 2u);
    EXPECT_TRUE(selectionRecoverySummaryText(summary).startsWith("Recovery cancelled: 2 files recovered"));
    // Every file on disk is whole and was counted; the third was never started.
    const auto written = testkit::files_below(out / "back");
    EXPECT_EQ(written.size(), 2u);
    for (const auto& [path, bytes] : written) {
        std::string disk = path;
        for (auto& c : disk)
            if (c == '_') c = '?';
        ASSERT_TRUE(volume()->contents.count(disk)) << path;
        EXPECT_EQ(bytes, volume()->contents.at(disk)) << path;
    }
}

}  // namespace tarnvik::desktop
