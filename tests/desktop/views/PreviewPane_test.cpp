// The preview pane: the kind of preview chosen by extension, the size limits checked before any
// read, "Reading…" while the bytes are read off this thread, a preview given up for the next
// one, a real PNG and a real text file previewed from an image, and the recover button.
#include <gtest/gtest.h>

#include "tests/support/qt/QtPrinters.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>

#include "dal/RawDeviceBlockSource.h"
#include "desktop/views/PreviewPane.h"
#include "tests/desktop/services/GatedBlockSource.h"
#include "tests/support/FaultInjectingBlockSource.h"
#include "tests/support/MemoryBlockSource.h"
#include "tests/support/SparseBlockSource.h"
#include "tests/support/TestEnvironment.h"

namespace tarnvik::desktop {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint64_t kMiB = 1024 * 1024;

scan::ScanEntry entry(const std::string& name, std::uint64_t size, std::vector<scan::Extent> extents) {
    scan::ScanEntry e;
    e.name = name;
    e.size = size;
    e.extents = std::move(extents);
    return e;
}

// A source the test keeps on its stack, handed to the pane without giving it away.
std::shared_ptr<dal::IBlockSource> lent(dal::IBlockSource& source) {
    return std::shared_ptr<dal::IBlockSource>(std::shared_ptr<void>(), &source);
}

struct PaneFixture {
    PreviewPane pane;
    QStackedWidget* pages = pane.findChild<QStackedWidget*>();
    // Asks for the preview and waits until it is shown.
    void show(dal::IBlockSource& source, const scan::ScanEntry& e) {
        pane.showPreview(lent(source), e);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !pane.isReading(); }, 60000));
    }
    QString message() const {
        auto* label = qobject_cast<QLabel*>(pages->currentWidget());
        return label && !label->pixmap().isNull() ? "picture" : label ? label->text() : "text";
    }
};

TEST(PreviewPane, TheExtensionChoosesThePreview) {
    testkit::MemoryBlockSource source(Bytes(4096, 0));
    struct Case {
        std::string name;
        QString shown;
    };
    const Case cases[] = {
        {"photo.JPG", "Could not decode this image."},  // a picture, of zeros
        {"scan.Gif", "Could not decode this image."},
        {"notes", "Preview not available for this type of files."},
        {"setup.exe", "Preview not available for .exe files."},
        {"archive.txt.exe", "Preview not available for .exe files."},
        {"archive.exe.TXT", "text"},
    };
    for (const auto& c : cases) {
        PaneFixture f;
        f.show(source, entry(c.name, 1000, {{0, 1000}}));
        EXPECT_EQ(f.message(), c.shown) << c.name;
    }
}

TEST(PreviewPane, TheFileTimesStandBelowThePreview) {
    testkit::MemoryBlockSource source(Bytes(4096, 'x'));
    PaneFixture f;
    f.pane.resize(400, 300);
    f.pane.show();
    auto dated = entry("notes.txt", 100, {{0, 100}});
    dated.times.modified = FileTime::from_unix(1'689'330'152);  // 2023-07-14 10:22:32
    dated.times.accessed = FileTime::from_unix(1'704'070'923, 500'000'000);
    f.show(source, dated);
    EXPECT_TRUE(f.pane.timesLabel()->isVisible());
    EXPECT_EQ(f.pane.timesLabel()->text(),
              QString::fromUtf8("Modified 2023-07-14 10:22:32 UTC \u00B7 Accessed 2024-01-01 01:02:03 UTC"));
    // A file without times shows none, rather than the last file's.
    f.show(source, entry("other.txt", 100, {{0, 100}}));
    EXPECT_FALSE(f.pane.timesLabel()->isVisible());
}

TEST(PreviewPane, SizeLimitsAreCheckedBeforeAnyRead) {
    testkit::SparseBlockSource sparse(64 * kMiB);
    testkit::FaultInjectingBlockSource source(sparse);
    struct Case {
        std::string name;
        std::uint64_t size;
        QString shown;
        bool reads;
    };
    const Case cases[] = {
        {"a.png", 20 * kMiB + 1, "This image is too large to preview (over 20 MB).", false},
        {"a.png", 20 * kMiB, "Could not decode this image.", true},
        {"a.log", 2 * kMiB + 1, "This file is too large to preview (over 2 MB).", false},
        {"a.log", 2 * kMiB, "text", true},
    };
    for (const auto& c : cases) {
        PaneFixture f;
        source.clear_requests();
        f.show(source, entry(c.name, c.size, {{0, c.size}}));
        EXPECT_EQ(f.message(), c.shown) << c.size;
        EXPECT_EQ(source.request_count() > 0, c.reads) << c.size;
    }
}

TEST(PreviewPane, RealFilesArePreviewedFromAnImage) {
    TARNVIK_REQUIRE_TOOLS("convert");
    testkit::TempDir dir;
    ASSERT_TRUE(testkit::run_or_fail("convert -size 120x90 gradient:red-blue " +
                                     testkit::shell_quote((dir / "b.png").string())));
    const Bytes png = testkit::read_file_bytes(dir / "b.png");
    const std::string text = "Tarnvik notes\nÅsa's list: smörgås, 日本語\n";
    Bytes image(1 << 20, 0);
    std::copy(png.begin(), png.end(), image.begin() + 3001);
    std::copy(text.begin(), text.end(), image.begin() + 500000 + 7);
    testkit::write_file_bytes(dir / "drive.img", image);
    dal::RawDeviceBlockSource source(os::open_raw_device((dir / "drive.img").string()));

    PaneFixture f;
    f.pane.resize(400, 300);
    f.pane.show();
    f.show(source, entry("png_3001.png", png.size(), {{3001, png.size()}}));
    ASSERT_EQ(f.message(), "picture");
    const QPixmap shown = qobject_cast<QLabel*>(f.pages->currentWidget())->pixmap();
    EXPECT_NEAR(static_cast<double>(shown.width()) / shown.height(), 120.0 / 90.0, 0.02);

    f.show(source, entry("notes.TXT", text.size(), {{500007, text.size()}}));
    ASSERT_EQ(f.message(), "text");
    EXPECT_EQ(f.pane.findChild<QTextEdit*>()->toPlainText(), QString::fromUtf8(text.c_str()));
}

TEST(PreviewPane, RecoverButtonEmitsTheEntryShownEvenWhenItsPreviewFailed) {
    testkit::MemoryBlockSource source(Bytes(4096, 0));
    PaneFixture f;
    auto* button = f.pane.findChild<QPushButton*>();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(f.message(), "Select a file to preview it.");
    QSignalSpy requested(&f.pane, &PreviewPane::recoverRequested);
    f.show(source, entry("broken.jpg", 1000, {{512, 1000}}));
    EXPECT_EQ(f.message(), "Could not decode this image.");
    ASSERT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(requested.count(), 1);
    const auto got = requested.at(0).at(0).value<scan::ScanEntry>();
    EXPECT_EQ(got.name, "broken.jpg");
    EXPECT_EQ(got.extents.at(0).offset, 512u);
}

// The bytes are read on another thread with "Reading…" shown; a preview asked for meanwhile
// gives the first up: its read stops, and what it read never replaces the later preview.
TEST(PreviewPane, APreviewGivenUpStopsReadingAndNeverReplacesTheNext) {
    testkit::SparseBlockSource sparse(64 * kMiB);
    testkit::FaultInjectingBlockSource counted(sparse);
    testkit::GatedBlockSource gate(64 * kMiB);
    PaneFixture f;
    f.pane.showPreview(lent(gate), entry("big.png", 8 * kMiB, {{0, 8 * kMiB}}));
    EXPECT_EQ(f.message(), "Reading…");
    EXPECT_TRUE(f.pane.isReading());
    gate.wait_for_reader();  // the read is held on the pool thread, not on this one

    f.pane.showPreview(lent(counted), entry("notes.txt", 100, {{0, 100}}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.pane.isReading(); }, 60000));
    EXPECT_EQ(f.message(), "text");
    gate.open();
    QTest::qWait(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.message(), "text");
    EXPECT_EQ(f.pane.currentEntry().name, "notes.txt");
}

}  // namespace
}  // namespace tarnvik::desktop
