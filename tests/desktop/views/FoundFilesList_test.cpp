// The found-files list: the count, the selection and select-all rules, what "Recover Selected"
// emits, the outcomes in their colours, reports for unknown offsets, two files with one offset,
// the preview on a click, the fade-in of new rows and the tabs by kind.
#include <gtest/gtest.h>

#include "tests/support/qt/QtPrinters.h"

#include <QCheckBox>
#include <QLabel>
#include <QTreeView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

#include "desktop/views/FoundFilesListWidget.h"
#include "desktop/views/FoundFilesModel.h"
#include "tests/deep/DeepScanFixtures.h"

namespace tarnvik::desktop {
namespace {

using testkit::deep::carved;

recover::RecoverResult result(recover::RecoverCode code, const std::string& message, std::uint64_t unreadable = 0) {
    recover::RecoverResult r;
    r.code = code;
    r.message = message;
    r.unreadable_bytes = unreadable;
    return r;
}

struct ListFixture {
    FoundFilesListWidget list;
    FoundFilesModel* model = list.model();
    QLabel* count = list.findChild<QLabel*>();
    QCheckBox* selectAll = list.findChild<QCheckBox*>();
    QPushButton* recover = list.findChild<QPushButton*>("recoverSelectedButton");

    void check(int row, bool on) {
        model->setData(model->index(row), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }
    QString status(int row) const { return model->index(row).data(FoundFilesModel::StatusRole).toString(); }
    int progress(int row) const { return model->index(row).data(FoundFilesModel::ProgressRole).toInt(); }
};

TEST(FoundFilesList, CountDescriptionAndSelectionRules) {
    ListFixture f;
    EXPECT_EQ(f.count->text(), "Found so far: 0");
    EXPECT_FALSE(f.recover->isEnabled());
    f.selectAll->setChecked(true);  // no rows: nothing to recover
    EXPECT_FALSE(f.recover->isEnabled());
    f.selectAll->setChecked(false);

    f.list.addFile(carved("jpeg", 4096, 2048));
    f.list.addFile(carved("png", 9000, 10));
    f.list.addFile(carved("gif", 20000, 30));
    EXPECT_EQ(f.count->text(), "Found so far: 3");
    EXPECT_EQ(f.model->index(0).data().toString(), "jpeg - 2048 bytes at offset 4096");

    f.check(1, true);
    EXPECT_TRUE(f.recover->isEnabled());
    f.check(1, false);
    EXPECT_FALSE(f.recover->isEnabled());

    f.selectAll->setChecked(true);
    EXPECT_TRUE(f.recover->isEnabled());
    EXPECT_EQ(f.model->checkedCount(), 3);
    f.selectAll->setChecked(false);
    EXPECT_FALSE(f.recover->isEnabled());
    EXPECT_EQ(f.model->checkedCount(), 0);
}

TEST(FoundFilesList, RecoverSelectedEmitsTheCheckedFilesOnly) {
    ListFixture f;
    QSignalSpy requested(&f.list, &FoundFilesListWidget::recoverSelectedRequested);
    for (std::uint64_t at : {512u, 1024u, 1536u, 2048u}) f.list.addFile(carved("jpeg", at, 100));
    f.check(1, true);
    f.check(3, true);
    QTest::mouseClick(f.recover, Qt::LeftButton);
    ASSERT_EQ(requested.count(), 1);
    const auto files = requested.at(0).at(0).value<QList<scan::CarvedFile>>();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].offset, 1024u);
    EXPECT_EQ(files[1].offset, 2048u);
    EXPECT_EQ(f.model->checkedCount(), 2);  // the check boxes stay as they were
}

TEST(FoundFilesList, ProgressAndOutcomesByOffsetInTheirColours) {
    ListFixture f;
    f.list.addFile(carved("jpeg", 4096, 2048));
    f.list.addFile(carved("png", 8192, 100));
    EXPECT_EQ(f.progress(0), -1);

    f.list.setFileProgress(4096, 40);
    EXPECT_EQ(f.progress(0), 40);
    f.list.setFileRecovered(4096, result(recover::RecoverCode::WriteFailed, "disk full"));
    EXPECT_EQ(f.progress(0), -1);
    EXPECT_EQ(f.status(0), "Failed: disk full");
    EXPECT_EQ(f.model->index(0).data(FoundFilesModel::StatusColorRole).value<QColor>(), QColor("#EF4444"));
    f.list.setFileRecovered(8192, result(recover::RecoverCode::Ok, "ignored"));
    EXPECT_EQ(f.status(1), "Recovered");
    EXPECT_EQ(f.model->index(1).data(FoundFilesModel::StatusColorRole).value<QColor>(), QColor("#10B981"));
    // Written with bytes the drive could not give: recovered, in amber, never "Failed".
    f.list.setFileRecovered(4096, result(recover::RecoverCode::Unreadable,
                                         "4096 of 60000 bytes could not be read (written as zeros)", 4096));
    EXPECT_EQ(f.status(0), "Recovered with 4096 unreadable bytes");
    EXPECT_EQ(f.model->index(0).data(FoundFilesModel::StatusColorRole).value<QColor>(), QColor("#F59E0B"));
    // Left by an earlier recovery into the same folder: green when it was written whole then,
    // amber when it was written with unreadable bytes.
    f.list.setFileRecovered(8192, result(recover::RecoverCode::AlreadyThere, ""));
    EXPECT_EQ(f.status(1), "Already there");
    EXPECT_EQ(f.model->index(1).data(FoundFilesModel::StatusColorRole).value<QColor>(), QColor("#10B981"));
    f.list.setFileRecovered(8192, result(recover::RecoverCode::AlreadyThere, "", 50));
    EXPECT_EQ(f.status(1), "Already there");
    EXPECT_EQ(f.model->index(1).data(FoundFilesModel::StatusColorRole).value<QColor>(), QColor("#F59E0B"));
    f.list.setFileRecovered(8192, result(recover::RecoverCode::Ok, ""));
    // Recovering again brings the bar back and hides the outcome.
    f.list.setFileProgress(4096, 5);
    EXPECT_EQ(f.progress(0), 5);
    EXPECT_EQ(f.status(0), "");

    // Reports for an offset without a row change nothing.
    f.list.setFileProgress(12345, 50);
    f.list.setFileRecovered(12345, result(recover::RecoverCode::Ok, ""));
    EXPECT_EQ(f.progress(1), -1);
    EXPECT_EQ(f.status(1), "Recovered");
    EXPECT_EQ(f.progress(0), 5);
}

TEST(FoundFilesList, ASecondFileWithTheSameOffsetTakesOverItsKey) {
    ListFixture f;
    QSignalSpy requested(&f.list, &FoundFilesListWidget::recoverSelectedRequested);
    f.list.addFile(carved("jpeg", 4096, 2048));
    f.check(0, true);
    f.list.addFile(carved("png", 4096, 300));
    EXPECT_EQ(f.model->rowCount(), 2);
    EXPECT_EQ(f.count->text(), "Found so far: 2");
    // The first row's check no longer counts.
    EXPECT_FALSE(f.recover->isEnabled());
    f.list.setFileProgress(4096, 70);
    EXPECT_EQ(f.progress(0), -1);
    EXPECT_EQ(f.progress(1), 70);

    f.selectAll->setChecked(true);
    QTest::mouseClick(f.recover, Qt::LeftButton);
    ASSERT_EQ(requested.count(), 1);
    const auto files = requested.at(0).at(0).value<QList<scan::CarvedFile>>();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].type, "png");
}

TEST(FoundFilesList, AClickRequestsAPreviewAndNewRowsFadeIn) {
    ListFixture f;
    QSignalSpy preview(&f.list, &FoundFilesListWidget::previewRequested);
    f.list.resize(500, 300);
    f.list.show();
    f.list.addFile(carved("jpeg", 4096, 2048));
    f.list.addFile(carved("png", 8192, 100));
    EXPECT_LT(f.model->index(1).data(FoundFilesModel::OpacityRole).toDouble(), 1.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.model->fading(); }, 2000));
    EXPECT_DOUBLE_EQ(f.model->index(1).data(FoundFilesModel::OpacityRole).toDouble(), 1.0);

    auto* view = f.list.view();
    const QRect row = view->visualRect(view->model()->index(1, FoundFilesModel::FileColumn));
    const QPoint text(row.left() + row.width() / 2, row.center().y());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, text);
    ASSERT_EQ(preview.count(), 1);
    EXPECT_EQ(preview.at(0).at(0).value<scan::CarvedFile>().offset, 8192u);
    QTest::keyClick(view, Qt::Key_Up);  // the keys move the preview along
    ASSERT_EQ(preview.count(), 2);
    EXPECT_EQ(preview.at(1).at(0).value<scan::CarvedFile>().offset, 4096u);
}

// The tabs count and size each kind as files arrive (a type the catalogue does not know is
// Other), and a tab shows its kind's rows only, in the order found; "Select all" checks the tab's.
TEST(FoundFilesList, FilesAreShownByKind) {
    ListFixture f;
    f.list.addFile(carved("jpeg", 4096, 2048));
    f.list.addFile(carved("pdf", 8192, 1500000));
    f.list.addFile(carved("png", 16384, 100));
    f.list.addFile(carved("wav", 32768, 999));
    f.list.addFile(carved("mystery", 65536, 10));
    // The kinds found have tabs.
    const auto tabs = [&] {
        QStringList shown;
        for (int i = 0; i < f.list.kindTabs()->count(); ++i)
            if (f.list.kindTabs()->isTabVisible(i)) shown << f.list.kindTabs()->tabText(i);
        return shown;
    };
    EXPECT_EQ(tabs(), QStringList({"All (5, 1.5 MB)", "Pictures (2, 2.1 kB)", "Documents (1, 1.5 MB)",
                                   "Audio (1, 999 bytes)", "Other (1, 10 bytes)"}));
    const auto shown = [&] {
        std::vector<std::uint64_t> offsets;
        auto* m = f.list.view()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            offsets.push_back(m->index(r, 0).data(FoundFilesModel::FileRole).value<scan::CarvedFile>().offset);
        return offsets;
    };
    f.list.kindTabs()->setCurrentIndex(1);
    EXPECT_EQ(shown(), (std::vector<std::uint64_t>{4096, 16384}));
    f.list.addFile(carved("gif", 131072, 50));  // arrives while its tab is shown
    EXPECT_EQ(shown(), (std::vector<std::uint64_t>{4096, 16384, 131072}));
    EXPECT_EQ(f.list.kindTabs()->tabText(1), "Pictures (3, 2.2 kB)");
    // "Select all" on a tab checks that kind's files only; the checks stay when the tab changes.
    f.selectAll->setChecked(true);
    EXPECT_EQ(f.model->checkedCount(), 3);
    EXPECT_TRUE(f.recover->isEnabled());
    f.list.kindTabs()->setCurrentIndex(7);
    EXPECT_FALSE(f.selectAll->isChecked());
    EXPECT_EQ(f.model->checkedCount(), 3);
    EXPECT_EQ(shown(), (std::vector<std::uint64_t>{65536}));
    f.list.kindTabs()->setCurrentIndex(0);
    EXPECT_EQ(shown().size(), 6u);
    f.list.clear();  // a new scan: the tab shown stays, empty
    EXPECT_EQ(tabs(), QStringList({"All (0)"}));
    f.list.kindTabs()->setCurrentIndex(1);
    f.list.clear();
    EXPECT_EQ(tabs(), QStringList({"All (0)", "Pictures (0)"}));
}

// The content date in a column of its own, sortable; reports still reach their files' rows.
TEST(FoundFilesList, TheModifiedColumnShowsTheContentDateAndSorts) {
    ListFixture f;
    auto photo = carved("jpeg", 4096, 2048), film = carved("mp4", 9000, 10), plain = carved("png", 20000, 30);
    photo.content_date = FileTime::from_unix(1'660'573'845);  // 2022-08-15 14:30:45
    film.content_date = FileTime::from_unix(1'262'304'000);   // 2010-01-01 00:00:00
    for (const auto& file : {photo, film, plain}) f.list.addFile(file);
    QTreeView* view = f.list.view();
    const QAbstractItemModel* shown = view->model();
    EXPECT_EQ(shown->headerData(FoundFilesModel::ModifiedColumn, Qt::Horizontal).toString(), "Modified");
    const auto column = [&](int c) {
        QStringList out;
        for (int r = 0; r < shown->rowCount(); ++r) out << shown->index(r, c).data().toString();
        return out;
    };
    EXPECT_EQ(column(FoundFilesModel::ModifiedColumn), (QStringList{"2022-08-15 14:30", "2010-01-01 00:00", ""}));

    view->sortByColumn(FoundFilesModel::ModifiedColumn, Qt::DescendingOrder);
    EXPECT_EQ(column(FoundFilesModel::FileColumn).front(), "jpeg - 2048 bytes at offset 4096");
    EXPECT_EQ(column(FoundFilesModel::FileColumn).back(), "png - 30 bytes at offset 20000");
    f.list.setFileRecovered(9000, result(recover::RecoverCode::Ok, ""));
    for (int r = 0; r < shown->rowCount(); ++r)
        if (shown->index(r, 0).data(FoundFilesModel::FileRole).value<scan::CarvedFile>().offset == 9000) {
            EXPECT_EQ(shown->index(r, 0).data(FoundFilesModel::StatusRole).toString(), "Recovered");
        }
    view->sortByColumn(FoundFilesModel::FileColumn, Qt::AscendingOrder);
    EXPECT_EQ(column(FoundFilesModel::FileColumn).front(), "jpeg - 2048 bytes at offset 4096") << "the order found";
}

}  // namespace
}  // namespace tarnvik::desktop
