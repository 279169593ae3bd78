// The results browser's times, on a FAT32 volume whose files mtools copied with the times they
// were given: the Modified column and sorting by it, the date filter beside the name filter, and
// the zone FAT times are read in, which moves them without losing the checks.
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/qt/QtPrinters.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QSettings>
#include <QTreeView>

#include "desktop/views/ScanResultsBrowser.h"
#include "desktop/views/ScanResultsFilterModel.h"
#include "desktop/views/ScanResultsModel.h"
#include "operations/ScanSource.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TestEnvironment.h"

namespace tarnvik::desktop {
namespace {

namespace fs = std::filesystem;

// /PHOTOS/A.JPG 2019-01-02 03:04:04, /PHOTOS/B.JPG 2023-07-14 10:22:32, /PHOTOS/C.JPG
// 2021-05-06 07:08:10, /NOTES.TXT 2021-05-07 00:00:00, written by mtools in UTC.
struct DatedVolume {
    // Holds the disk image, so the folder must last as long as the shared volume does.
    testkit::TempDir dir;
    scan::ScanResults results;
    // Stays false when a tool is missing, the script fails, the image cannot be opened or the scan
    // reports another file system than FAT32.
    bool built = false;
};

// The lambda runs on the first call only, and each of its early returns still hands back an
// object, so the reference is valid even after a failed build. Callers must check built first. A
// failed build is not tried again.
const DatedVolume& dated_volume() {
    // Built once per test program and removed at its exit with its folder.
    static const std::unique_ptr<DatedVolume> v = [] {
        auto made = std::make_unique<DatedVolume>();
        if (!testkit::missing_tool({"mkfs.vfat", "mcopy"}).empty()) return made;
        const fs::path src = made->dir / "src", image = made->dir / "fat.img";
        fs::create_directories(src / "PHOTOS");
        // FAT keeps modification times in steps of two seconds. B.JPG is given the odd second 33
        // on purpose and reads back as 10:22:32, which the tests expect; the other seconds are
        // even and come back unchanged.
        const std::pair<const char*, const char*> files[] = {{"PHOTOS/A.JPG", "2019-01-02 03:04:04"},
                                                             {"PHOTOS/B.JPG", "2023-07-14 10:22:33"},
                                                             {"PHOTOS/C.JPG", "2021-05-06 07:08:10"},
                                                             {"NOTES.TXT", "2021-05-07 00:00:00"}};
        const auto q = [](const fs::path& p) { return testkit::shell_quote(p.string()); };
        // FAT32 is forced because mkfs.vfat would pick a smaller FAT type for a volume of 40 MB,
        // and built would then stay false.
        std::string script = "truncate -s 40M " + q(image) + " && mkfs.vfat -F 32 " + q(image) + " >/dev/null";
        for (const auto& [name, when] : files) {
            testkit::write_file_bytes(src / name, testkit::pseudo_random_bytes(1000, 3));
            // The touch commands run with the script, after the loop has written all the files, so
            // no later write can replace the times they set.
            script += " && touch -d '" + std::string(when) + " UTC' " + q(src / name);
        }
        // FAT times carry no zone. TZ=UTC makes mcopy store the UTC wall-clock time whatever the
        // machine's zone, and -m keeps the files' times instead of stamping the time of the copy.
        script += " && TZ=UTC mcopy -s -m -i " + q(image) + " " + q(src / "PHOTOS") + " " + q(src / "NOTES.TXT") + " ::/";
        if (!testkit::run_or_fail(script)) return made;
        auto opening = operations::open_scan_source(image.string(), std::nullopt);
        if (!opening.source) return made;
        made->results = operations::quick_scan(*opening.source, false);
        made->built = made->results.file_system == "FAT32";
        return made;
    }();
    return *v;
}

class ResultsTimes : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before the check of built, which is false for a missing tool as well as for a
        // build that went wrong.
        TARNVIK_REQUIRE_TOOLS("mkfs.vfat", "mcopy");
        ASSERT_TRUE(dated_volume().built);
        // Must come before the browser is made: it takes its starting zone from the settings, and
        // a "local" left there would move the times the tests expect.
        QSettings().clear();
        browser = std::make_unique<ScanResultsBrowser>([] { return nullptr; }, "/dev/sdq");
        browser->setResults(dated_volume().results);
        browser->treeView()->expandAll();
    }
    // The zone test stores "local"; clearing again keeps that choice from the tests that follow.
    void TearDown() override { QSettings().clear(); }

    // The row named name below the volume (a path of names), in the filter model.
    QModelIndex row(const QStringList& names) const {
        // Starts at the first top-level row, the volume, and goes down one level for each name. A
        // name that is filtered out or absent gives an invalid index.
        const auto* filter = browser->filterModel();
        QModelIndex at = filter->index(0, 0);
        for (const QString& name : names) {
            QModelIndex next;
            for (int r = 0; r < filter->rowCount(at); ++r)
                if (filter->index(r, 0, at).data().toString() == name) next = filter->index(r, 0, at);
            if (!next.isValid()) return {};
            at = next;
        }
        return at;
    }
    // row() gives the name column, so the time is read from its sibling in the same row. A row
    // that is not found gives an empty string.
    QString modified(const QStringList& names) const {
        const QModelIndex r = row(names);
        return r.sibling(r.row(), ScanResultsModel::ModifiedColumn).data().toString();
    }
    // An empty list stands for the volume itself. The names come in the filter model's order, so
    // this shows sorting as well as filtering.
    QStringList shownBelow(const QStringList& names) const {
        QStringList out;
        const QModelIndex at = names.isEmpty() ? browser->filterModel()->index(0, 0) : row(names);
        for (int r = 0; r < browser->filterModel()->rowCount(at); ++r)
            out << browser->filterModel()->index(r, 0, at).data().toString();
        return out;
    }

    // A pointer, so that SetUp can clear the settings before the browser is constructed.
    std::unique_ptr<ScanResultsBrowser> browser;
};

}  // namespace

TEST_F(ResultsTimes, TheModifiedColumnShowsAndSortsByTheTimeInUtc) {
    const auto* model = browser->resultsModel();
    EXPECT_EQ(model->headerData(ScanResultsModel::ModifiedColumn, Qt::Horizontal).toString(), "Modified");
    EXPECT_EQ(modified({"PHOTOS", "A.JPG"}), "2019-01-02 03:04");
    EXPECT_EQ(modified({"PHOTOS", "B.JPG"}), "2023-07-14 10:22");
    const QModelIndex b = row({"PHOTOS", "B.JPG"});
    const QString tip = b.sibling(b.row(), ScanResultsModel::ModifiedColumn).data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.startsWith("Modified 2023-07-14 10:22:32 UTC\nCreated ")) << tip.toStdString();
    // FAT stores only a date for the last access, so the time of day is midnight.
    EXPECT_TRUE(tip.contains("Accessed 2023-07-14 00:00:00 UTC")) << tip.toStdString();

    // By time the order is 2019, 2021, 2023, that is A, C, B. It differs from the order by name,
    // so a sort on the wrong column would show.
    browser->treeView()->sortByColumn(ScanResultsModel::ModifiedColumn, Qt::AscendingOrder);
    EXPECT_EQ(shownBelow({"PHOTOS"}), (QStringList{"A.JPG", "C.JPG", "B.JPG"}));
    browser->treeView()->sortByColumn(ScanResultsModel::ModifiedColumn, Qt::DescendingOrder);
    EXPECT_EQ(shownBelow({"PHOTOS"}), (QStringList{"B.JPG", "C.JPG", "A.JPG"}));
}

TEST_F(ResultsTimes, TheDateFilterShowsTheFilesOfTheDaysChosenWithTheirFolders) {
    // It starts out over every file's days: turned on, it hides nothing.
    EXPECT_EQ(browser->fromDateEdit()->date(), QDate(2019, 1, 2));
    EXPECT_EQ(browser->toDateEdit()->date(), QDate(2023, 7, 14));
    EXPECT_FALSE(browser->fromDateEdit()->isEnabled());
    browser->dateFilterBox()->setChecked(true);
    EXPECT_TRUE(browser->fromDateEdit()->isEnabled());
    EXPECT_EQ(shownBelow({"PHOTOS"}).size(), 3);

    // Both days are included, whole.
    browser->fromDateEdit()->setDate(QDate(2021, 5, 6));
    // NOTES.TXT is dated 2021-05-07 00:00:00, the first moment of the last day. It passes with
    // this end date and drops out when the end moves back to the 6th, while C.JPG, at 07:08:10 on
    // the 6th, passes both times.
    browser->toDateEdit()->setDate(QDate(2021, 5, 7));
    EXPECT_EQ(shownBelow({}), (QStringList{"NOTES.TXT", "PHOTOS"}));
    EXPECT_EQ(shownBelow({"PHOTOS"}), QStringList{"C.JPG"});
    browser->toDateEdit()->setDate(QDate(2021, 5, 6));
    EXPECT_EQ(shownBelow({}), QStringList{"PHOTOS"}) << "a folder stays only for what passes below it";

    // A check on the folder reaches only the file shown.
    browser->filterModel()->setData(row({"PHOTOS"}), Qt::Checked, Qt::CheckStateRole);
    // Counted in the results model, which also holds the hidden files: a check that reached A.JPG
    // and B.JPG too would give 3.
    EXPECT_EQ(browser->resultsModel()->checkedFileCount(), 1u);

    // The date fields still hold 6 May, but with the box off they no longer hide anything.
    browser->dateFilterBox()->setChecked(false);
    EXPECT_EQ(shownBelow({"PHOTOS"}).size(), 3);
}

TEST_F(ResultsTimes, TheZoneOfFatTimesMovesThemAndKeepsTheChecks) {
    // Fixes what "local" means, so the expected times do not depend on the machine's own zone.
    TARNVIK_REQUIRE_TIME_ZONE(berlin, "Europe/Berlin");
    browser->filterModel()->setData(row({"PHOTOS", "B.JPG"}), Qt::Checked, Qt::CheckStateRole);
    QComboBox* zone = browser->localTimeZoneBox();
    EXPECT_EQ(zone->currentData().toString(), "UTC");
    // The choice is looked up by its stored value, not by the text shown. Selecting it moves the
    // times and saves the setting.
    zone->setCurrentIndex(zone->findData("local"));
    // mtools wrote the UTC wall-clock time; read in Berlin it is two hours (summer) or one earlier.
    EXPECT_EQ(modified({"PHOTOS", "B.JPG"}), "2023-07-14 08:22");
    EXPECT_EQ(modified({"PHOTOS", "A.JPG"}), "2019-01-02 02:04");
    EXPECT_EQ(browser->resultsModel()->checkedFileCount(), 1u);
    // The checks run parallel to the entries: checked[i] belongs to entries[i]. With the count of
    // 1 above, this shows that the one check is still on B.JPG.
    const auto checked = browser->resultsModel()->checkedEntries();
    const auto& entries = browser->resultsModel()->results()->entries;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].path == "/PHOTOS/B.JPG") {
            EXPECT_TRUE(checked[i]);
            // What a recovery is handed carries the times as shown.
            EXPECT_EQ(rfc3339_utc(entries[i].times.modified), "2023-07-14T08:22:32Z");
        }
    EXPECT_EQ(QSettings().value("results/fatTimeZone").toString(), "local");

    // The next browser starts with the choice made.
    ScanResultsBrowser next([] { return nullptr; }, "/dev/sdq");
    // The shared results are const and still hold the times as first scanned. The hour between
    // 03:04:04 and the 02:04:04 expected below therefore comes from the saved setting.
    next.setResults(dated_volume().results);
    EXPECT_EQ(next.localTimeZoneBox()->currentData().toString(), "local");
    bool found = false;
    for (const auto& e : next.resultsModel()->results()->entries)
        if (e.path == "/PHOTOS/A.JPG") {
            found = true;
            EXPECT_EQ(rfc3339_utc(e.times.modified), "2019-01-02T02:04:04Z");
        }
    // Without this the loop would pass unnoticed if no entry had that path.
    EXPECT_TRUE(found);
}

}  // namespace tarnvik::desktop
