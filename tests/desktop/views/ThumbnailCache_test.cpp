// The thumbnails of carved pictures: decoded off the interface thread from the drive's bytes,
// scaled to fit 128 pixels with their shape kept, kept once made, a file that is no picture
// failed once and not read again; and the grid that shows them on the Pictures tab, with a check
// box on each.
#include <gtest/gtest.h>

#include "tests/support/qt/QtPrinters.h"

#include <QBuffer>
#include <QImage>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTreeView>

#include "desktop/views/FoundFilesListWidget.h"
#include "desktop/views/FoundFilesModel.h"
#include "tests/deep/DeepScanFixtures.h"
#include "desktop/views/ThumbnailCache.h"
#include "desktop/views/ThumbnailDelegate.h"
#include "tests/support/FaultInjectingBlockSource.h"
#include "tests/support/MemoryBlockSource.h"

namespace tarnvik::desktop {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes encoded(int width, int height, const char* format) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 90));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return Bytes(data.begin(), data.end());
}

using testkit::deep::carved;

struct Drive {
    Bytes bytes = Bytes(1 << 20, 0);
    std::vector<scan::CarvedFile> files;
    std::shared_ptr<testkit::MemoryBlockSource> memory;
    std::shared_ptr<testkit::FaultInjectingBlockSource> source;
    Drive() {
        const auto place = [&](const std::string& type, std::uint64_t offset, const Bytes& file) {
            std::copy(file.begin(), file.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
            files.push_back(carved(type, offset, file.size()));
        };
        place("jpeg", 4096, encoded(640, 320, "JPG"));
        place("png", 300001, encoded(50, 100, "PNG"));
        place("jpeg", 600000, Bytes(3000, 0xAB));  // the signature's bytes only: no picture
        memory = std::make_shared<testkit::MemoryBlockSource>(bytes);
        source = std::make_shared<testkit::FaultInjectingBlockSource>(*memory);
    }
    SourceProvider provider() {
        return [this] { return std::shared_ptr<dal::IBlockSource>(source); };
    }
};

TEST(ThumbnailCache, PicturesAreScaledToFitKeptAndFailuresNotRetried) {
    Drive drive;
    ThumbnailCache cache(drive.provider());
    QSignalSpy ready(&cache, &ThumbnailCache::thumbnailReady);
    for (const auto& f : drive.files) EXPECT_TRUE(cache.thumbnail(f).isNull()) << "loaded off this thread";
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() == 3; }, 10000));

    EXPECT_EQ(cache.thumbnail(drive.files[0]).size(), QSize(128, 64));
    EXPECT_EQ(cache.thumbnail(drive.files[1]).size(), QSize(50, 100)) << "a small picture is not blown up";
    EXPECT_TRUE(cache.thumbnail(drive.files[2]).isNull());
    EXPECT_TRUE(cache.failed(drive.files[2]));
    EXPECT_FALSE(cache.failed(drive.files[0]));

    // Asked again, nothing is read: the thumbnails are kept, the failure remembered.
    drive.source->clear_requests();
    for (const auto& f : drive.files) cache.thumbnail(f);
    QTest::qWait(100);
    EXPECT_EQ(drive.source->request_count(), 0u);
    EXPECT_EQ(ready.count(), 3);
}

// On the Pictures tab the grid stands in for the rows, and back to the list at a click; a click
// on a thumbnail previews its file, a click on its box checks it.
TEST(ThumbnailCache, TheGridShowsThePicturesTab) {
    Drive drive;
    ThumbnailCache cache(drive.provider());
    FoundFilesListWidget list;
    list.setThumbnailCache(&cache);
    list.resize(600, 500);
    list.show();
    for (const auto& f : drive.files) list.addFile(f);
    list.addFile(carved("pdf", 700000, 10));
    auto* button = list.findChild<QPushButton*>("layoutButton");
    EXPECT_FALSE(list.showingGrid());
    EXPECT_TRUE(button->isHidden());

    list.kindTabs()->setCurrentIndex(static_cast<int>(scan::FileKind::Picture) + 1);
    ASSERT_TRUE(list.showingGrid());
    EXPECT_EQ(list.grid()->model()->rowCount(), 3);
    ASSERT_FALSE(button->isHidden());
    EXPECT_EQ(button->text(), "Show as List");

    QSignalSpy preview(&list, &FoundFilesListWidget::previewRequested);
    const QRect second = list.grid()->visualRect(list.grid()->model()->index(1, 0));
    QTest::mouseClick(list.grid()->viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_EQ(preview.count(), 1);
    EXPECT_EQ(preview.at(0).at(0).value<scan::CarvedFile>().offset, 300001u);

    // A thumbnail's box checks its file as the row's does; a click elsewhere on it does not.
    EXPECT_EQ(list.model()->checkedCount(), 0);
    const QPoint box = ThumbnailDelegate::checkRect(second).center();
    QTest::mouseClick(list.grid()->viewport(), Qt::LeftButton, {}, box);
    ASSERT_EQ(list.model()->checkedCount(), 1);
    EXPECT_EQ(list.model()->checkedFiles().at(0).offset, 300001u);
    QTest::mouseClick(list.grid()->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(list.model()->checkedCount(), 1);
    QTest::mouseClick(list.grid()->viewport(), Qt::LeftButton, {}, box);
    EXPECT_EQ(list.model()->checkedCount(), 0);

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(list.showingGrid());
    EXPECT_EQ(button->text(), "Show as Thumbnails");
    EXPECT_EQ(list.view()->model()->rowCount(), 3);  // the same pictures, as rows
    list.kindTabs()->setCurrentIndex(0);
    EXPECT_TRUE(button->isHidden());
    list.kindTabs()->setCurrentIndex(static_cast<int>(scan::FileKind::Picture) + 1);
    EXPECT_FALSE(list.showingGrid()) << "the list chosen stays chosen";
}

}  // namespace
}  // namespace tarnvik::desktop
