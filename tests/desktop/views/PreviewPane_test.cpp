// The preview pane: the kind of preview chosen by extension, text told from binary and the hex
// dump of other files, the size limits checked before any read, "Reading…" while the bytes are read off this thread, a preview given up for the next
// one, a real PNG and a real text file previewed from an image, and the recover button.
#include <gtest/gtest.h>

#include "tests/support/qt/QtPrinters.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QScrollArea>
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
        QWidget* page = pages->currentWidget();
        if (auto* area = qobject_cast<QScrollArea*>(page)) page = area->widget();  // the picture's
        auto* label = qobject_cast<QLabel*>(page);
        if (page->objectName() == "hexView") return "hex";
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
        {"notes", "hex"},  // any other file: its bytes, zeros here
        {"setup.exe", "hex"},
        {"archive.txt.exe", "hex"},
        {"archive.exe.TXT", "text"},
    };
    for (const auto& c : cases) {
        PaneFixture f;
        f.show(source, entry(c.name, 1000, {{0, 1000}}));
        EXPECT_EQ(f.message(), c.shown) << c.name;
    }
}

// What tells text from other bytes, and the dump of the others.
TEST(PreviewPane, TextIsToldFromBinaryAndBinaryIsDumpedInHex) {
    struct Case {
        const char* name;
        std::string bytes;
        bool text;
    };
    const Case cases[] = {
        {"ASCII with tabs and CRLF", "a\tb\r\nc\f", true},
        {"UTF-8", "smörgås 日本 😀", true},
        {"a character cut by the end of the sample", std::string("ab\xE6\x97", 4), true},
        {"NUL", std::string("ab\0c", 4), false},
        {"escape", "ab\x1b[0m", false},
        {"Latin-1", "sm\xF6rg\xE5s", false},
        {"overlong", "\xC0\xAF", false},
        {"a broken sequence inside", "\xE6\x97x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PreviewPane::looksLikeText(Bytes(c.bytes.begin(), c.bytes.end())), c.text) << c.name;

    Bytes bytes;
    for (int i = 0; i < 20; ++i) bytes.push_back(static_cast<std::uint8_t>(i == 1 ? 'P' : 0x89 + i));
    EXPECT_EQ(PreviewPane::hexDump(bytes),
              "00000000  89 50 8b 8c 8d 8e 8f 90  91 92 93 94 95 96 97 98  |.P..............|\n"
              "00000010  99 9a 9b 9c                                       |....|\n");
    EXPECT_EQ(PreviewPane::hexDump({}), "");
}

// A file of another kind is shown as text when it is text and else in hex, from its first
// 64 KiB only; its size and place on the drive stand beside it.
TEST(PreviewPane, OtherFilesShowTheirFirstBytes) {
    const std::string readme = "Tarnvik\nsmörgås\n";
    Bytes image(1 << 20, 0);
    std::copy(readme.begin(), readme.end(), image.begin() + 1000);
    for (std::size_t i = 0; i < 200000; ++i) image[100000 + i] = static_cast<std::uint8_t>(i * 7);
    testkit::MemoryBlockSource memory(image);
    testkit::FaultInjectingBlockSource source(memory);
    PaneFixture f;
    f.show(source, entry("README", readme.size(), {{1000, readme.size()}}));
    EXPECT_EQ(f.message(), "text");
    EXPECT_EQ(f.pane.findChild<QTextEdit*>()->toPlainText(), QString::fromUtf8(readme.c_str()));
    EXPECT_EQ(f.pane.detailsLabel()->text(), "18 bytes at byte 1000 of the drive");

    source.clear_requests();
    f.show(source, entry("mystery.bin", 200000, {{100000, 150000}, {400000, 50000}}));
    EXPECT_EQ(f.message(), "hex");
    const QString dump = f.pane.findChild<QPlainTextEdit*>("hexView")->toPlainText();
    EXPECT_TRUE(dump.startsWith("00000000  00 07 0e 15 1c 23 2a 31  38 3f 46 4d 54 5b 62 69  |.....#*18?FMT[bi|"))
        << dump.left(80).toStdString();
    EXPECT_EQ(dump.count(QLatin1Char('\n')), 64 * 1024 / 16);  // one line per 16 bytes, no more
    EXPECT_EQ(f.pane.detailsLabel()->text(),
              "200.0 kB (200000 bytes) in 2 pieces, the first at byte 100000 of the drive");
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
    const auto* picture = f.pages->currentWidget()->findChild<QLabel*>();
    const QPixmap shown = picture->pixmap();
    EXPECT_NEAR(static_cast<double>(shown.width()) / shown.height(), 120.0 / 90.0, 0.02);
    EXPECT_GT(shown.width(), 120) << "fitted to the pane";
    // At its actual size, and fitted again.
    auto* zoom = f.pane.findChild<QPushButton*>("zoomButton");
    ASSERT_TRUE(zoom->isVisible());
    QTest::mouseClick(zoom, Qt::LeftButton);
    EXPECT_EQ(picture->pixmap().size(), QSize(120, 90));
    EXPECT_EQ(zoom->text(), "Fit to Pane");
    QTest::mouseClick(zoom, Qt::LeftButton);
    EXPECT_EQ(picture->pixmap().size(), shown.size());

    f.show(source, entry("notes.TXT", text.size(), {{500007, text.size()}}));
    ASSERT_EQ(f.message(), "text");
    EXPECT_FALSE(zoom->isVisible()) << "only a picture has a size to show";
    EXPECT_EQ(f.pane.findChild<QTextEdit*>()->toPlainText(), QString::fromUtf8(text.c_str()));
}

// A PDF shows its first page, in its shape, where Qt PDF is built (elsewhere its bytes); one
// that is no PDF says so.
TEST(PreviewPane, APdfShowsItsFirstPage) {
    TARNVIK_REQUIRE_TOOLS("gs");
    testkit::TempDir dir;
    ASSERT_TRUE(testkit::run_or_fail("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sPAPERSIZE=a4 -o " +
                                     testkit::shell_quote((dir / "a.pdf").string()) +
                                     " -c '/Helvetica findfont 30 scalefont setfont 72 700 moveto (Page one) show "
                                     "showpage 72 700 moveto (Page two) show showpage'"));
    const Bytes pdf = testkit::read_file_bytes(dir / "a.pdf");
    const std::string broken = "%PDF-1.7\nnot a document at all\n%%EOF\n";
    Bytes image(1 << 20, 0);
    std::copy(pdf.begin(), pdf.end(), image.begin() + 8192);
    std::copy(broken.begin(), broken.end(), image.begin() + 600000);
    testkit::MemoryBlockSource source(image);
    PaneFixture f;
    f.pane.resize(400, 500);
    f.pane.show();
    f.show(source, entry("pdf_8192.pdf", pdf.size(), {{8192, pdf.size()}}));
#ifdef TARNVIK_HAVE_QT_PDF
    ASSERT_EQ(f.message(), "picture");
    const QPixmap shown = f.pages->currentWidget()->findChild<QLabel*>()->pixmap();
    EXPECT_NEAR(static_cast<double>(shown.width()) / shown.height(), 595.0 / 842.0, 0.02);  // A4
    EXPECT_EQ(shown.toImage().pixelColor(2, 2), QColor(Qt::white)) << "on paper, not on the pane's dark";
    f.show(source, entry("pdf_600000.pdf", broken.size(), {{600000, broken.size()}}));
    EXPECT_EQ(f.message(), "Could not read this PDF.");
#else
    EXPECT_EQ(f.message(), "hex");
#endif
}

TEST(PreviewPane, RecoverButtonEmitsTheEntryShownEvenWhenItsPreviewFailed) {
    testkit::MemoryBlockSource source(Bytes(4096, 0));
    PaneFixture f;
    auto* button = f.pane.findChild<QPushButton*>("recoverButton");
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
