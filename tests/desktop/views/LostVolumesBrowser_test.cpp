// The results browser with the volumes a search rebuilt, on a FAT32 card made by mkfs.vfat and
// mtools and formatted again by mkfs.vfat: the rebuilt volume is a node of its own beside the
// current one, its folders below it, and its checked files are recovered byte-exact into the
// folder of the rebuilt volume, as recover --search puts them.
#include <gtest/gtest.h>

#include "tests/support/qt/QtPrinters.h"

#include <filesystem>

#include <QSignalSpy>

#include "desktop/views/ScanResultsBrowser.h"
#include "desktop/views/ScanResultsFilterModel.h"
#include "desktop/views/ScanResultsModel.h"
#include "operations/SearchedQuickScan.h"
#include "operations/SourceOpener.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace tarnvik::desktop {
namespace {

using Bytes = std::vector<std::uint8_t>;

QModelIndex child(const QAbstractItemModel& model, const QModelIndex& parent, const QString& prefix) {
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex i = model.index(r, 0, parent);
        if (i.data().toString().startsWith(prefix)) return i;
    }
    return {};
}

QStringList names(const QAbstractItemModel& model, const QModelIndex& parent) {
    QStringList out;
    for (int r = 0; r < model.rowCount(parent); ++r) out << model.index(r, 0, parent).data().toString();
    return out;
}

}  // namespace

TEST(LostVolumesBrowser, ARebuiltVolumeIsBrowsedAndRecoveredLikeTheOthers) {
    TARNVIK_REQUIRE_TOOLS("mkfs.vfat", "mcopy", "truncate");
    testkit::TempDir dir;
    const auto src = dir / "src";
    const std::map<std::string, Bytes> files = {{"DCIM/100CANON/IMG_0001.JPG", testkit::pseudo_random_bytes(30000, 1)},
                                                {"DCIM/100CANON/IMG_0002.JPG", testkit::pseudo_random_bytes(41000, 2)}};
    for (const auto& [path, bytes] : files) {
        fs::create_directories((src / path).parent_path());
        testkit::write_file_bytes(src / path, bytes);
    }
    const auto image = dir / "card.img";
    const std::string img = testkit::shell_quote(image.string());
    ASSERT_TRUE(testkit::run_or_fail(
        "truncate -s 40M " + img + " && mkfs.vfat -F 32 -s 1 " + img + " >/dev/null && mcopy -s -i " + img + " " +
        testkit::shell_quote((src / "DCIM").string()) + " ::/ && mkfs.vfat -F 32 -s 1 " + img + " >/dev/null"));
    const auto source = operations::open_shared_source({}, image.string());
    ASSERT_TRUE(source);
    const auto searched = operations::quick_scan_with_search(*source, {}, {}, true);
    const auto results = searched.all_entries();

    const auto out = dir / "back";
    UserPrompts prompts;
    prompts.existingDirectory = [&](QWidget*, const QString&, const QString&) {
        return QString::fromStdString(out.string());
    };
    prompts.question = [](QWidget*, const QString&, const QString&) { return true; };
    prompts.warning = [](QWidget*, const QString&, const QString&) {};
    ScanResultsBrowser browser([source] { return source; }, QString::fromStdString(image.string()), nullptr, prompts,
                               [](const QString&, const QString&) { return true; });
    browser.setResults(results);
    auto* model = browser.filterModel();
    const QModelIndex lost = child(*model, {}, "Lost FAT32 volume at 0: found by directory clusters");
    ASSERT_TRUE(lost.isValid()) << names(*model, {}).join(" | ").toStdString();
    // The root's entry named DCIM went with the format: its folder is made up, 100CANON is not.
    const QModelIndex dcim = child(*model, lost, "Folder ");
    ASSERT_TRUE(dcim.isValid()) << names(*model, lost).join(" | ").toStdString();
    const QModelIndex canon = child(*model, dcim, "100CANON");
    ASSERT_TRUE(canon.isValid());
    EXPECT_EQ(names(*model, canon), (QStringList{"IMG_0001.JPG", "IMG_0002.JPG"}));

    // Checked and recovered as any other folder: into the rebuilt volume's own folder.
    model->setData(canon, Qt::Checked, Qt::CheckStateRole);
    QSignalSpy finished(&browser, &ScanResultsBrowser::recoveryFinished);
    browser.recoverSelected();
    ASSERT_TRUE(finished.wait(60000));
    const auto written = testkit::files_below(out);
    ASSERT_EQ(written.size(), 2u);
    for (const auto& [path, bytes] : written) {
        EXPECT_EQ(path.rfind("/lost-0-FAT32/Folder ", 0), 0u) << path;
        const std::string name = fs::path(path).filename().string();
        EXPECT_EQ(bytes, files.at("DCIM/100CANON/" + name)) << path;
    }
}

}  // namespace tarnvik::desktop
