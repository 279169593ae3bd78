// The dashboard over a device service whose drives the test chooses: one card per drive in the
// order reported, hot-plug changes, clicks, the cards' texts, the banner and its request for
// access to the drives (through the drive opener as built, and launchers that stand in for
// pkexec), and the at-risk looks.
#include <gtest/gtest.h>

#include "tests/support/qt/QtPrinters.h"

#include <fstream>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "desktop/views/DashboardView.h"
#include "desktop/views/DeviceCardWidget.h"
#include "desktop/views/ElidedLabel.h"
#include "desktop/views/HealthChipWidget.h"
#include "os/DriveAccess.h"
#include "tests/support/LoopDevice.h"
#include "tests/support/TestEnvironment.h"

namespace tarnvik::desktop {
namespace {

// Reports the drives it was given when started; the test emits the hot-plug signals itself.
class FakeDeviceService : public IDeviceService {
public:
    explicit FakeDeviceService(std::vector<dal::DeviceRecord> present) : present_(std::move(present)) {}
    // The list is emitted from within start(), so the view has to be connected before it calls
    // this. In return the cards exist as soon as the view is constructed, with no event loop run.
    void start() override {
        ++starts;
        emit devicesEnumerated(present_);
    }
    // Reports the list given at construction again. Hot-plug signals that a test emits do not
    // alter it, so a refresh after one would bring back the original drives.
    void refresh() override {
        ++refreshes;
        emit devicesEnumerated(present_);
    }
    int starts = 0;
    int refreshes = 0;

private:
    std::vector<dal::DeviceRecord> present_;
};

// A drive that can be read, with no file system and no health data. Its 512110190592 bytes appear
// on the card as "512.1 GB", counted in units of 1000000000 with one decimal.
dal::DeviceRecord drive(const std::string& path, const std::string& model) {
    dal::DeviceRecord record;
    record.info.physical_path = path;
    record.info.model = model;
    record.info.bus = dal::BusType::Usb;
    record.info.media_kind = dal::MediaKind::Ssd;
    record.info.geometry.size_bytes = 512110190592ULL;
    return record;
}

// Only the path is known: model and size stay at their defaults. A test that needs the case of a
// drive refused by the system sets open_refused itself.
dal::DeviceRecord unreadable(const std::string& path) {
    dal::DeviceRecord record;
    record.info.physical_path = path;
    record.unreadable = true;
    return record;
}

#ifdef _WIN32
const QString kAccessHint = "Run tvDesktop as Administrator to read this drive";
#else
const QString kAccessHint = "Grant access to drives (above) to read this drive";
#endif

// The cards in column order, after deferred deletions have run.
std::vector<DeviceCardWidget*> cardsOf(DashboardView& view) {
    // A card dropped with deleteLater() remains a child of the view until this event is delivered,
    // and the count of children below would include it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::vector<DeviceCardWidget*> cards;
    // One card is enough to reach the column: its parent's layout holds the others. With no card
    // there is no way to it, and the list is empty.
    auto* any = view.findChild<DeviceCardWidget*>();
    if (!any) return cards;
    auto* layout = any->parentWidget()->layout();
    for (int i = 0; i < layout->count(); ++i)
        if (auto* card = qobject_cast<DeviceCardWidget*>(layout->itemAt(i)->widget())) cards.push_back(card);
    // Every card the view still owns is in the column.
    EXPECT_EQ(view.findChildren<DeviceCardWidget*>().size(), static_cast<qsizetype>(cards.size()));
    return cards;
}

std::vector<std::string> pathsOf(DashboardView& view) {
    std::vector<std::string> paths;
    for (auto* card : cardsOf(view)) paths.push_back(card->record().info.physical_path);
    return paths;
}

// Searches at every depth. The checks call contains() on the resulting list, which compares whole
// label texts and not parts of them.
QStringList labelTexts(const QWidget& widget) {
    QStringList texts;
    for (auto* label : widget.findChildren<QLabel*>()) texts << label->text();
    return texts;
}

const bool kElevated = true;
// The view takes a function and not a plain value because it asks again as drives come and go.
// This one gives a fixed answer.
auto elevatedIs(bool value) {
    return [value] { return value; };
}

TEST(DashboardView, StartsTheServiceAndShowsOneCardPerDriveInListOrder) {
    // sdb is listed before sda on purpose: a view that sorted its cards by path would fail the
    // comparison below.
    FakeDeviceService service({drive("/dev/sdb", "Beta"), drive("/dev/sda", "Alpha"), unreadable("/dev/sdc")});
    DashboardView view(&service, nullptr, elevatedIs(kElevated));
    EXPECT_EQ(service.starts, 1);
    EXPECT_EQ(pathsOf(view), (std::vector<std::string>{"/dev/sdb", "/dev/sda", "/dev/sdc"}));
    const auto cards = cardsOf(view);
    EXPECT_TRUE(labelTexts(*cards[0]).contains("Beta"));
    EXPECT_TRUE(labelTexts(*cards[0]).contains("512.1 GB - USB SSD"));
    EXPECT_TRUE(labelTexts(*cards[0]).contains("No file system recognised - still scannable"));
    for (auto* card : cards) EXPECT_EQ(card->objectName(), "deviceCard");
}

// The path of a card, as its path line holds it (elided only on screen).
QString pathLine(const DeviceCardWidget& card) {
    // The full text is read, not the text on screen, so the result does not depend on how wide the
    // card is. Empty when the card has no path line.
    auto* path = card.findChild<ElidedLabel*>("devicePath");
    return path ? path->fullText() : QString();
}

TEST(DashboardView, CardsOfTwoDrivesOfOneModelDifferByTheirPaths) {
    auto nbd0 = drive("/dev/nbd0", "nbd"), nbd1 = drive("/dev/nbd1", "nbd");
    // One of them cannot be opened: the system still tells its name and size.
    nbd1.unreadable = true;
    // Set although the drive is unreadable. The card has to show both the size, 64000000 bytes as
    // "64.0 MB", and the hint on how to get access.
    nbd1.info.geometry.size_bytes = 64000000;
    FakeDeviceService service({nbd0, nbd1});
    DashboardView view(&service, nullptr, elevatedIs(kElevated));
    // A fixed, narrow width makes sure that the image path added further down does not fit its
    // card, while the two short device paths do not matter here.
    view.resize(400, 600);
    view.show();
    const auto cards = cardsOf(view);
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(pathLine(*cards[0]), "/dev/nbd0");
    EXPECT_EQ(pathLine(*cards[1]), "/dev/nbd1");
    EXPECT_TRUE(labelTexts(*cards[1]).contains("nbd"));
    EXPECT_TRUE(labelTexts(*cards[1]).contains("64.0 MB - USB SSD"));
    EXPECT_TRUE(labelTexts(*cards[1]).contains(kAccessHint));
    EXPECT_FALSE(labelTexts(*cards[0]).contains(kAccessHint));

    // A path longer than the card is cut in the middle, whole in the tool tip.
    auto image = drive("/srv/recovery/cases/2026-11-03 camera of the Nordlys expedition/card-copy.img", "card-copy.img");
    // The image's card goes below the two drives, which is why it is found at index 2.
    view.addImageCard(image);
    // Lets the layout give the new card its width; the text is shortened to that width, so it is
    // not settled before.
    QCoreApplication::processEvents();
    auto* path = cardsOf(view)[2]->findChild<ElidedLabel*>("devicePath");
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->toolTip(), QString::fromStdString(image.info.physical_path));
    // text() is what is drawn, with the ellipsis in it; the file name at its end has to survive
    // the cut.
    EXPECT_TRUE(path->text().contains(QChar(0x2026))) << path->text().toStdString();
    EXPECT_TRUE(path->text().endsWith("card-copy.img")) << path->text().toStdString();
    EXPECT_LE(path->fontMetrics().horizontalAdvance(path->text()), path->contentsRect().width());
}

TEST(DashboardView, DescribingTheDrivesAgainKeepsTheirPlaces) {
    FakeDeviceService service({drive("/dev/sda", "Alpha"), unreadable("/dev/sdb")});
    DashboardView view(&service, nullptr, elevatedIs(kElevated));
    // The service knows nothing of this image. Its card has to outlast the new list that refresh()
    // brings, and to stay after the drives.
    view.addImageCard(drive("/srv/a.img", "a.img"));
    service.refresh();
    EXPECT_EQ(pathsOf(view), (std::vector<std::string>{"/dev/sda", "/dev/sdb", "/srv/a.img"}));
}

TEST(DashboardView, HotPlugAddsRemovesAndMovesAReaddedDriveToTheEnd) {
    FakeDeviceService service({drive("/dev/sda", "Alpha"), drive("/dev/sdb", "Beta")});
    DashboardView view(&service, nullptr, elevatedIs(kElevated));

    // The same path announced again is one drive, not two: its old card goes and the new one is
    // put at the end.
    emit service.deviceAdded(drive("/dev/sda", "Alpha again"));
    EXPECT_EQ(pathsOf(view), (std::vector<std::string>{"/dev/sdb", "/dev/sda"}));
    EXPECT_TRUE(labelTexts(*cardsOf(view)[1]).contains("Alpha again"));  // replaced, not kept

    // No card has this path, so the removal must change nothing.
    emit service.deviceRemoved("/dev/nvme9n1");
    EXPECT_EQ(pathsOf(view), (std::vector<std::string>{"/dev/sdb", "/dev/sda"}));

    // From sdb, sda the addition makes sdb, sda, sdc; removing sdb then leaves sda, sdc.
    emit service.deviceAdded(drive("/dev/sdc", "Gamma"));
    emit service.deviceRemoved("/dev/sdb");
    EXPECT_EQ(pathsOf(view), (std::vector<std::string>{"/dev/sda", "/dev/sdc"}));
}

TEST(DashboardView, ALeftClickSelectsTheCardsDriveAndOtherButtonsDoNothing) {
    FakeDeviceService service({drive("/dev/sda", "Alpha"), drive("/dev/sdb", "Beta")});
    DashboardView view(&service, nullptr, elevatedIs(kElevated));
    QSignalSpy selected(&view, &DashboardView::deviceSelected);

    // The second card is clicked, so a view that reported the first drive whatever was clicked
    // would fail.
    auto* beta = cardsOf(view)[1];
    QTest::mouseClick(beta, Qt::RightButton);
    QTest::mouseClick(beta, Qt::MiddleButton);
    EXPECT_EQ(selected.count(), 0);

    QTest::mouseClick(beta, Qt::LeftButton);
    ASSERT_EQ(selected.count(), 1);
    // The signal carries the whole record, so the receiver needs no second look-up by path.
    const auto record = selected.at(0).at(0).value<dal::DeviceRecord>();
    EXPECT_EQ(record.info.physical_path, "/dev/sdb");
    EXPECT_EQ(record.info.model, "Beta");
}

// Found by object name, and found even while hidden, so the tests can tell a banner that is not
// visible from one that does not exist.
QLabel* bannerOf(DashboardView& view) { return view.findChild<QLabel*>("elevationBanner"); }
QPushButton* grantButtonOf(DashboardView& view) { return view.findChild<QPushButton*>("grantAccessButton"); }

TEST(DashboardView, TheBannerFollowsThePrivilegeCheck) {
    for (const bool elevated : {true, false}) {
        SCOPED_TRACE(elevated ? "elevated" : "not elevated");
        // The drive is unreadable in both rounds. The banner must stay hidden when elevated all
        // the same: the privilege check decides, not the card.
        FakeDeviceService service({unreadable("/dev/sda")});
        DashboardView view(&service, nullptr, elevatedIs(elevated));
        // isVisible() is false for every child of a window that has not been shown, so the checks
        // below need this first.
        view.show();
        auto* banner = bannerOf(view);
        ASSERT_NE(banner, nullptr);
        EXPECT_EQ(banner->isVisible(), !elevated);
        if (elevated) continue;
#ifdef _WIN32
        EXPECT_EQ(banner->text(),
                  "Running without Administrator privileges - every drive below will show as inaccessible. "
                  "Close tvDesktop and reopen it with \"Run as administrator\".");
#else
        // No way to ask is offered: the banner says what is missing, and there is no button.
        EXPECT_TRUE(banner->text().contains("neither udisks nor pkexec is installed")) << banner->text().toStdString();
#endif
        EXPECT_FALSE(grantButtonOf(view)->isVisible());
        // Right under the heading.
        auto* layout = view.layout();
        // Item 0 of the layout is the heading, and the banner sits inside item 1, so nothing can
        // come between the two.
        EXPECT_EQ(qobject_cast<QLabel*>(layout->itemAt(0)->widget())->text(), "Devices");
        EXPECT_TRUE(layout->itemAt(1)->widget()->isAncestorOf(banner));
    }
}

TEST(DashboardView, TheBannerComesBackForADriveThatCannotBeRead) {
    bool readable = true;
    FakeDeviceService service({drive("/dev/sda", "Alpha")});
    // The variable is captured by reference. Changing it does nothing by itself; the hot-plug
    // signal emitted afterwards makes the view ask again.
    DashboardView view(&service, nullptr, [&readable] { return readable; });
    view.show();
    EXPECT_FALSE(bannerOf(view)->isVisible());
    readable = false;
    emit service.deviceAdded(unreadable("/dev/sdb"));
    EXPECT_TRUE(bannerOf(view)->isVisible());
    readable = true;
    emit service.deviceRemoved("/dev/sdb");
    EXPECT_FALSE(bannerOf(view)->isVisible());
}

#ifndef _WIN32
// A launcher in dir standing in for pkexec: it writes the arguments it was given, one a line,
// to dir/arguments, then runs body.
os::DriveOpenerCommand standInLauncher(const testkit::TempDir& dir, const std::string& body) {
    // Returns a command made of this script followed by the drive opener, so the script receives
    // the opener's path as its first argument and the drives after it.
    const auto path = dir / "pkexec";
    // The stream is a temporary, closed at the end of this statement. That matters: Linux refuses
    // to execute a file that is still open for writing.
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << testkit::shell_quote((dir / "arguments").string())
                        << "\n" << body << "\n";
    // A newly written file is not executable, and without this the launcher could not be started.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return {{path.string()}, TARNVIK_DRIVE_OPENER};
}

// Clicks "Grant access to drives" and waits for the answer; the texts seen while it ran too.
struct AskedBanner {
    QString whileAsking;
    bool buttonEnabledWhileAsking = true;
    QString after;
};
AskedBanner askThroughBanner(DashboardView& view, DriveAccessService& access) {
    AskedBanner seen;
    // Created before the click so that an answer cannot be missed.
    QSignalSpy finished(&access, &DriveAccessService::finished);
    QTest::mouseClick(grantButtonOf(view), Qt::LeftButton);
    // Read straight after the click. The event loop has not run since, so this is still the state
    // of waiting, however quickly the launcher ends.
    seen.whileAsking = bannerOf(view)->text();
    seen.buttonEnabledWhileAsking = grantButtonOf(view)->isEnabled();
    EXPECT_TRUE(finished.wait(30000));
    seen.after = bannerOf(view)->text();
    return seen;
}

TEST(DashboardView, GrantingAccessThatTheUserDismissesOrThatIsRefused) {
    const QString asking =
        "Waiting for authentication... Confirm in the dialog your system shows to let Tarnvik read the drives.";
    struct Case {
        const char* name;
        std::string launcher;  // what the stand-in does instead of authenticating
        QString after;
    };
    // pkexec exits with 126 when the user dismisses its dialog and with 127 when authorisation
    // fails. In the second case the banner repeats what the launcher wrote to its error output.
    const Case cases[] = {
        {"dismissed", "exit 126",
         "Authentication was cancelled: the drives below stay inaccessible. Grant access to try again."},
        {"refused", "echo 'Error executing command as another user: Not authorized' >&2; exit 127",
         "Access to the drives was not granted: Error executing command as another user: Not authorized"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir dir;
        DriveAccessWays ways;
        ways.opener = standInLauncher(dir, c.launcher);
        DriveAccessService access(ways);
        auto refused = unreadable("/dev/sdd");
        refused.open_refused = true;
        // Four drives and an image, of which two are to be asked for: sda can be read, sdd has
        // open_refused set, and the image is no drive. sdc comes before sdb here, yet the launcher
        // receives sdb first, so the request is in order of path.
        FakeDeviceService service(
            {unreadable("/dev/sdc"), drive("/dev/sda", "Readable"), unreadable("/dev/sdb"), refused});
        DashboardView view(&service, nullptr, elevatedIs(false), &access);
        view.addImageCard(unreadable("/srv/locked.img"));
        view.show();
        ASSERT_TRUE(grantButtonOf(view)->isVisible());
        EXPECT_TRUE(bannerOf(view)->text().startsWith("Reading drives needs an administrator's permission."));

        const auto seen = askThroughBanner(view, access);
        // The banner stays, and says what is going on, then how it ended; the button is back.
        EXPECT_EQ(seen.whileAsking, asking);
        EXPECT_FALSE(seen.buttonEnabledWhileAsking);
        EXPECT_EQ(seen.after, c.after);
        EXPECT_TRUE(bannerOf(view)->isVisible());
        EXPECT_TRUE(grantButtonOf(view)->isEnabled());
        // Nothing was granted, so there is nothing new to describe and the service is not asked to
        // look again.
        EXPECT_EQ(service.refreshes, 0);
        // Asked for: the drives whose cards cannot be read, never a readable one, an image or
        // a drive the system refused to a process that may open it.
        const auto arguments = testkit::read_file_bytes(dir / "arguments");
        // The first line is the opener's own path, which the launcher gets as its first argument;
        // the drives follow, one a line.
        EXPECT_EQ(std::string(arguments.begin(), arguments.end()),
                  std::string(TARNVIK_DRIVE_OPENER) + "\n/dev/sdb\n/dev/sdc\n");
    }
}

TEST(DashboardView, GrantingAccessOpensTheDrivesAndDescribesThemAgain) {
    TARNVIK_REQUIRE_LOOP_DEVICES();
    testkit::TempDir dir;
    // A file of 1 << 20 zero bytes, 1 MiB, to put behind the loop device: the opener needs a real
    // block device to open.
    testkit::write_file_bytes(dir / "card.img", std::vector<std::uint8_t>(1 << 20, 0));
    std::string error;
    auto loop = testkit::LoopDevice::attach(dir / "card.img", error);
    ASSERT_TRUE(loop) << error;
    // The opener runs straight, as root, in place of pkexec.
    DriveAccessWays ways;
    ways.opener = os::DriveOpenerCommand{{}, TARNVIK_DRIVE_OPENER};
    DriveAccessService access(ways);
    const std::string node = loop->node();
    // /dev/null exists but is a character device, so one drive of two is opened and the banner has
    // to report both outcomes.
    FakeDeviceService service({unreadable(node), unreadable("/dev/null")});
    // Readable once a descriptor is held for the loop device; /dev/null is refused by the opener.
    bool onlyTheLoop = false;
    // Both variables are read anew at each call. While onlyTheLoop is false the answer is no, even
    // with the descriptor held, which keeps the banner up to show the partial result.
    DashboardView view(&service, nullptr, [&] { return onlyTheLoop && os::holds_drive_descriptor(node); }, &access);
    view.show();
    const auto partly = askThroughBanner(view, access);
    EXPECT_EQ(partly.after, QString("Access was granted to 1 of 2 drives. Not opened: /dev/null (not a block device)."));
    // One drive granted is enough for the service to be asked to describe the drives again; in the
    // test above, where none was, the count stays 0.
    EXPECT_EQ(service.refreshes, 1);
    EXPECT_TRUE(os::holds_drive_descriptor(node));

    // Once every drive can be read, the banner goes.
    onlyTheLoop = true;
    // Setting the flag does not reach the view; this signal makes it ask again, and by then the
    // loop device is the only drive left.
    emit service.deviceRemoved("/dev/null");
    EXPECT_FALSE(bannerOf(view)->isVisible());
    // The descriptor is held under the node's name beyond this test, and a later loop device may
    // be given the same node.
    os::forget_drive_descriptor(node);
}
#endif

TEST(DashboardView, HealthChipAndWarningsFollowTheDrive) {
    auto atRisk = drive("/dev/sda", "Failing");
    // Health data is there and reports uncorrectable errors: at risk. The second drive has data
    // without that flag and is healthy; the third has none, so its state is unknown.
    atRisk.health.available = true;
    atRisk.health.uncorrectable_flag = true;
    auto healthy = drive("/dev/sdb", "Fine");
    healthy.health.available = true;
    FakeDeviceService service({atRisk, healthy, unreadable("/dev/sdc")});
    DashboardView view(&service, nullptr, elevatedIs(kElevated));
    const auto cards = cardsOf(view);

    struct Expected {
        const char* chip;
        const char* colour;
        bool imageFirst;
        bool inaccessible;
    };
    // One row per card, in the order of the service's list. The advice to image first belongs to
    // the drive at risk alone, the two notes on access to the unreadable one.
    const Expected expected[] = {{"At risk", "#EF4444", true, false},
                                 {"Healthy", "#10B981", false, false},
                                 {"Unknown", "#94A3B8", false, true}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto* chip = cards[i]->findChild<HealthChipWidget*>();
        ASSERT_NE(chip, nullptr);
        EXPECT_EQ(chip->text(), expected[i].chip);
        EXPECT_TRUE(chip->styleSheet().contains(QStringLiteral("background-color: %1;").arg(expected[i].colour)));
        const auto texts = labelTexts(*cards[i]);
        EXPECT_EQ(texts.contains("Image this drive first"), expected[i].imageFirst);
        EXPECT_EQ(texts.contains("Drive inaccessible"), expected[i].inaccessible);
        EXPECT_EQ(texts.contains(kAccessHint), expected[i].inaccessible);
    }
    // Looks only at the colour of the advice. That the label exists was established in the loop
    // above.
    for (auto* label : cards[0]->findChildren<QLabel*>()) {
        if (label->text() == "Image this drive first") {
            EXPECT_TRUE(label->styleSheet().contains("#EF4444"));
        }
    }
}

TEST(HealthChipWidget, NamesEveryStateAndAnyOtherValueAsUnknown) {
    // A chip that has not been given a state yet already reads "Unknown".
    HealthChipWidget chip;
    EXPECT_EQ(chip.text(), "Unknown");
    chip.setHealth(dal::HealthState::Warning);
    EXPECT_EQ(chip.text(), "Warning");
    EXPECT_TRUE(chip.styleSheet().contains("#F59E0B"));
    // A value outside the named states. The chip showed Warning just before, so both text and
    // colour have to go back to those of Unknown and not keep the last state.
    chip.setHealth(static_cast<dal::HealthState>(7));
    EXPECT_EQ(chip.text(), "Unknown");
    EXPECT_TRUE(chip.styleSheet().contains("#94A3B8"));
}

}  // namespace
}  // namespace tarnvik::desktop
