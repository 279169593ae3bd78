// The main window: title, status text, size and the home page with the dashboard beside the
// detail pane, and a drive selected on the dashboard shown in the pane.
#include <gtest/gtest.h>

#include "tests/support/qt/QtPrinters.h"

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include "app/MainWindow.h"
#include "common/Utf8Path.h"
#include "desktop/views/DashboardView.h"
#include "desktop/views/DeviceCardWidget.h"
#include "desktop/views/DeviceDetailPane.h"
#include "desktop/views/InfoCardWidget.h"
#include "tests/support/TestEnvironment.h"

namespace tarnvik::desktop {
namespace {

// Lists the given paths and never reports a change.
class ListedDrives : public os::IDeviceWatcher {
public:
    explicit ListedDrives(std::vector<std::string> paths) : paths_(std::move(paths)) {}
    std::vector<std::string> enumerate() override { return paths_; }
    void start(Callback) override {}
    void stop() override {}

private:
    std::vector<std::string> paths_;
};

TEST(MainWindow, OpensOnTheHomePageWithTitleStatusAndSize) {
    MainWindow window(std::make_unique<ListedDrives>(std::vector<std::string>{}), os::open_raw_device);
    EXPECT_EQ(window.windowTitle(), "Tarnvik desktop shell");
    EXPECT_EQ(window.statusBar()->currentMessage(), "Tarnvik desktop shell 0.1.0");
    EXPECT_EQ(window.size(), QSize(1024, 720));
    EXPECT_EQ(window.findChild<QMenuBar*>(), nullptr);
    // One toolbar, for sources that are not drives.
    auto* toolBar = window.findChild<QToolBar*>();
    ASSERT_NE(toolBar, nullptr);
    ASSERT_FALSE(toolBar->actions().isEmpty());
    EXPECT_EQ(toolBar->actions().front()->text(), "Open Disk Image…");
    EXPECT_EQ(toolBar->actions().front()->shortcut(), QKeySequence(QKeySequence::Open));

    auto* stack = qobject_cast<QStackedWidget*>(window.centralWidget());
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(window.homeIndex(), 0);
    EXPECT_EQ(stack->currentIndex(), window.homeIndex());
    auto* home = qobject_cast<QSplitter*>(stack->currentWidget());
    ASSERT_NE(home, nullptr);
    ASSERT_EQ(home->count(), 2);
    EXPECT_NE(qobject_cast<DashboardView*>(home->widget(0)), nullptr);
    EXPECT_NE(qobject_cast<DeviceDetailPane*>(home->widget(1)), nullptr);
    EXPECT_EQ(home->widget(0)->sizePolicy().horizontalStretch(), 2);
    EXPECT_EQ(home->widget(1)->sizePolicy().horizontalStretch(), 3);
}

TEST(MainWindow, ADriveClickedOnTheDashboardIsShownInTheDetailPane) {
    TARNVIK_REQUIRE_TOOLS("sfdisk", "truncate");
    testkit::TempDir dir;
    const auto first = dir / "first.img";
    const auto second = dir / "second.img";
    ASSERT_TRUE(testkit::run_or_fail("truncate -s 2M " + testkit::shell_quote(first.string()) + " " +
                                     testkit::shell_quote(second.string()) + " && printf 'label: gpt\\n' | sfdisk -q " +
                                     testkit::shell_quote(second.string()) + " >/dev/null"));
    MainWindow window(std::make_unique<ListedDrives>(std::vector<std::string>{first.string(), second.string()}),
                      os::open_raw_device);
    window.show();
    // Listed in the background: the cards come once both drives are described.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.findChildren<DeviceCardWidget*>().size() == 2; }, 60000));
    const auto cards = window.findChildren<DeviceCardWidget*>();
    auto* card = cards[0]->record().info.physical_path == second.string() ? cards[0] : cards[1];
    QTest::mouseClick(card, Qt::LeftButton);

    auto* pane = window.findChild<DeviceDetailPane*>();
    EXPECT_EQ(pane->findChild<InfoCardWidget*>()->value(), "second.img");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (auto* label : pane->findChildren<QLabel*>())
                if (label->text() == "GPT, 0 partitions\n") return true;
            return false;
        },
        10000));
}

}  // namespace
}  // namespace tarnvik::desktop

namespace tarnvik::desktop {

// An image file opened as a source: a card of type FileBackedVirtual with a "Remove" button,
// remembered among the recent images and opened again at the next start until removed.
TEST(MainWindowImages, AnOpenedImageGetsARemovableCardAndIsRemembered) {
    QSettings().clear();
    testkit::TempDir dir;
    const auto image = dir / "usb-stick.img";
    testkit::write_file_bytes(image, std::vector<std::uint8_t>(1 << 20, 0));
    const QString path = QString::fromStdString(path_to_utf8(image));
    // The recent images, as paths: the window keeps Qt's form ("C:/..." on Windows).
    const auto recent = [] {
        std::vector<std::filesystem::path> paths;
        for (const QString& p : MainWindow::recentImages()) paths.push_back(utf8_path(p.toStdString()));
        return paths;
    };
    {
        MainWindow window(std::make_unique<ListedDrives>(std::vector<std::string>{}), os::open_raw_device);
        window.openDiskImage(QString::fromStdString((dir / "missing.img").string()));
        EXPECT_TRUE(window.statusBar()->currentMessage().startsWith("Could not open "))
            << window.statusBar()->currentMessage().toStdString();
        // Described in the background: the card comes when the image has been read.
        window.openDiskImage(path);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.findChild<DeviceCardWidget*>() != nullptr; }, 60000));
        auto* card = window.findChild<DeviceCardWidget*>();
        EXPECT_EQ(window.statusBar()->currentMessage(), "Opened disk image " + path + ".");
        EXPECT_EQ(card->record().info.bus, dal::BusType::FileBackedVirtual);
        EXPECT_EQ(card->record().info.geometry.size_bytes, 1u << 20);
        EXPECT_EQ(recent(), std::vector{image});
    }
    MainWindow again(std::make_unique<ListedDrives>(std::vector<std::string>{}), os::open_raw_device);
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.findChild<DeviceCardWidget*>() != nullptr; }, 60000))
        << "the image is opened again at start";
    auto* card = again.findChild<DeviceCardWidget*>();
    card->findChild<QPushButton*>("removeImageButton")->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(QSettings().value("images/open").toStringList().isEmpty());
    EXPECT_EQ(recent(), std::vector{image});
    QSettings().clear();
}

}  // namespace tarnvik::desktop

namespace tarnvik::desktop {

// An image with the map of the rescue that made it: its card says what the map could not rescue,
// for the map beside it or one named when it was opened (remembered for the next start); a map of
// another image is refused with a warning, and the image gets no card.
TEST(MainWindowImages, AnImageReadWithItsRescueMapSaysWhatItLost) {
    QSettings().clear();
    testkit::TempDir dir;
    const auto write_map = [](const std::filesystem::path& path, const std::string& text) {
        testkit::write_file_bytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    };
    for (const char* name : {"beside.img", "named.img", "other.img"})
        testkit::write_file_bytes(dir / name, std::vector<std::uint8_t>(1 << 20, 0));
    // Two areas, 4096 and 8192 bytes, of a 1 MiB image.
    const std::string map = "0 + 1\n0x0 0x10000 +\n0x10000 0x1000 -\n0x11000 0x1000 +\n0x12000 0x2000 /\n"
                            "0x14000 0xEC000 +\n";
    write_map(dir / "beside.img.map", map);
    write_map(dir / "rescue.map", map);
    write_map(dir / "small.map", "0 + 1\n0x0 0x1000 +\n");
    const auto qpath = [](const std::filesystem::path& p) { return QString::fromStdString(path_to_utf8(p)); };
    const auto damage = [](MainWindow& window, const QString& path) {
        for (auto* card : window.findChildren<DeviceCardWidget*>())
            if (QString::fromStdString(card->record().info.physical_path) == path) {
                auto* label = card->findChild<QLabel*>("imageDamage");
                return label ? label->text() : QString("(none)");
            }
        return QString("(no card)");
    };
    QStringList warnings;
    UserPrompts prompts;
    prompts.warning = [&warnings](QWidget*, const QString&, const QString& text) { warnings << text; };
    QStringList answers;  // of the file dialogs, in turn
    QStringList asked;
    prompts.openFileName = [&](QWidget*, const QString& title, const QString&) {
        asked << title;
        return answers.isEmpty() ? QString() : answers.takeFirst();
    };
    // Images are opened in the background: their cards, or the warning, come when they are read.
    const auto wait_card = [&damage](MainWindow& window, const QString& path) {
        return QTest::qWaitFor([&] { return damage(window, path) != "(no card)"; }, 60000);
    };
    const QString expected = "Image with 2 unreadable areas (12.3 kB)";
    {
        MainWindow window(std::make_unique<ListedDrives>(std::vector<std::string>{}), os::open_raw_device, nullptr,
                          prompts);
        window.openDiskImage(qpath(dir / "beside.img"));
        ASSERT_TRUE(wait_card(window, qpath(dir / "beside.img")));
        EXPECT_EQ(damage(window, qpath(dir / "beside.img")), expected);
        window.openDiskImage(qpath(dir / "named.img"), qpath(dir / "rescue.map"));
        ASSERT_TRUE(wait_card(window, qpath(dir / "named.img")));
        EXPECT_EQ(damage(window, qpath(dir / "named.img")), expected);
        window.openDiskImage(qpath(dir / "other.img"), qpath(dir / "small.map"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !warnings.isEmpty(); }, 60000));
        EXPECT_EQ(damage(window, qpath(dir / "other.img")), "(no card)");
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings[0].contains("covers 4096 bytes, the image " + qpath(dir / "other.img") +
                                         " has 1048576: it is the map of another image"))
            << warnings[0].toStdString();
    }
    MainWindow again(std::make_unique<ListedDrives>(std::vector<std::string>{}), os::open_raw_device, nullptr, prompts);
    ASSERT_TRUE(wait_card(again, qpath(dir / "named.img")));
    EXPECT_EQ(damage(again, qpath(dir / "named.img")), expected) << "the map named is remembered with the image";
    // The toolbar's way: the image, then its map.
    answers = {qpath(dir / "other.img"), qpath(dir / "rescue.map")};
    again.findChild<QAction*>("openDiskImageWithMapAction")->trigger();
    EXPECT_EQ(asked, (QStringList{"Open Disk Image", "Map of the rescue that made other.img"}));
    ASSERT_TRUE(wait_card(again, qpath(dir / "other.img")));
    EXPECT_EQ(damage(again, qpath(dir / "other.img")), expected);
    // A remembered map deleted since: the image still opens, read without it, and the map is
    // forgotten rather than refusing the image at every start.
    std::filesystem::remove(dir / "rescue.map");
    warnings.clear();
    for (int start = 0; start < 2; ++start) {
        MainWindow later(std::make_unique<ListedDrives>(std::vector<std::string>{}), os::open_raw_device, nullptr,
                         prompts);
        ASSERT_TRUE(wait_card(later, qpath(dir / "named.img"))) << "start " << start;
        const QString text = damage(later, qpath(dir / "named.img"));
        EXPECT_TRUE(text == "(none)" || text.isEmpty()) << text.toStdString();
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    }
    EXPECT_FALSE(QSettings().value("images/maps").toMap().contains(qpath(dir / "named.img")));
    QSettings().clear();
}

}  // namespace tarnvik::desktop
