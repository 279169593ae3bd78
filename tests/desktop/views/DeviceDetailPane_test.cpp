// The detail pane: the six cards for a readable and an unreadable drive, the partitions card
// for real images (MBR with a logical partition, empty GPT, superfloppy), results that arrive
// for a drive shown earlier, and the two requests.
#include <gtest/gtest.h>

#include "tests/support/qt/QtPrinters.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "dal/DeviceEnumerator.h"
#include "desktop/views/DeviceDetailPane.h"
#include "desktop/views/InfoCardWidget.h"
#include "operations/Drives.h"
#include "tests/support/RecordingRawDevice.h"
#include "tests/support/TestEnvironment.h"

namespace tarnvik::desktop {
namespace {

using testkit::shell_quote;
using testkit::TempDir;

// Exact text for a FAT32 volume without a label; a label would go before the newline, as in ",
// label TVCARD". The late-result test compares against it twice, before and after the old drive's
// result comes in.
const QString kWholeFat32 = "No partition table: the whole drive is one FAT32 file system\n";
#ifdef _WIN32
// Follows "Partitions unavailable: " when the path cannot be opened. The advice differs by
// platform, so the expectations build the full text from this constant.
const QString kOpenMessage =
    "Could not open this device for reading. If this keeps happening, try running tvdesktop as Administrator.";
#else
const QString kOpenMessage =
    "Could not open this device for reading. If Tarnvik may not read drives yet, use \"Grant access to drives\" on the dashboard.";
#endif

QStringList cardValues(const DeviceDetailPane& pane) {
    QStringList values;
    // The values come back in the order findChildren gives the cards, and the tests compare whole
    // lists, so adding or reordering cards changes every expected list.
    for (auto* card : pane.findChildren<InfoCardWidget*>()) values << card->value();
    return values;
}

QStringList cardHeadings(const DeviceDetailPane& pane) {
    QStringList headings;
    // A card holds other labels besides its heading. Only the heading carries a true "cardHeading"
    // property; a label without it yields an invalid QVariant, which toBool reads as false.
    for (auto* card : pane.findChildren<InfoCardWidget*>())
        for (auto* label : card->findChildren<QLabel*>())
            if (label->property("cardHeading").toBool()) headings << label->text();
    return headings;
}

// The label under "Partitions".
QLabel* partitionsLabel(const DeviceDetailPane& pane) {
    // The label has no name to search for, so it is found through its neighbour: first the heading
    // by its exact text, then the first other label under the same parent.
    for (auto* label : pane.findChildren<QLabel*>()) {
        if (label->text() != "Partitions") continue;
        for (auto* sibling : label->parentWidget()->findChildren<QLabel*>())
            if (sibling != label) return sibling;
    }
    // loadedPartitionsText turns this null into a text that matches no expectation, so a missing
    // card fails the comparison.
    return nullptr;
}

// Waits until the partitions card no longer says it is loading.
QString loadedPartitionsText(const DeviceDetailPane& pane) {
    QLabel* label = partitionsLabel(pane);
    if (!label) return "(no partitions label)";
    // qWaitFor keeps the event loop running, which lets the loader's result reach the label; a
    // plain sleep would block it. This is EXPECT because gtest's ASSERT macros need a function
    // returning void. Call it after showDevice, or the text of the previous drive is returned at
    // once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return label->text() != "Loading partitions..."; }, 10000));
    return label->text();
}

TEST(DeviceDetailPane, StartsWithThePlaceholderAndShowsADrivesCards) {
    DeviceDetailPane pane;
    // isVisible is true only when the parents are shown too, so without this the visibility checks
    // below would mean nothing.
    pane.show();
    auto labels = pane.findChildren<QLabel*>();
    // Found by its text while no drive is selected, and kept, so the same label can be checked
    // again after showDevice.
    auto placeholder = std::find_if(labels.begin(), labels.end(),
                                    [](QLabel* l) { return l->text() == "Select a device to see its details."; });
    ASSERT_NE(placeholder, labels.end());
    EXPECT_TRUE((*placeholder)->isVisible());
    EXPECT_FALSE(pane.findChild<InfoCardWidget*>()->isVisible());
    EXPECT_EQ(cardHeadings(pane), (QStringList{"MODEL", "CAPACITY", "INTERFACE", "SERIAL", "SECTOR SIZE", "HEALTH"}));

    dal::DeviceRecord record;
    record.info.physical_path = "/nonexistent/sdq";
    record.info.model = "Sämsung Portable SSD";  // UTF-8 all the way to the screen
    record.info.serial = "S5Y1NJ0";
    record.info.bus = dal::BusType::Usb;
    record.info.media_kind = dal::MediaKind::Ssd;
    // Sizes are shown in decimal units: 1000000000000 bytes reads "1.0 TB".
    record.info.geometry.size_bytes = 1000000000000ULL;
    record.info.geometry.logical_sector_size = 4096;
    record.health.available = true;
    pane.showDevice(record);
    EXPECT_FALSE((*placeholder)->isVisible());
    EXPECT_TRUE(pane.findChild<InfoCardWidget*>()->isVisible());
    EXPECT_EQ(cardValues(pane), (QStringList{QString::fromUtf8("Sämsung Portable SSD"), "1.0 TB", "USB SSD", "S5Y1NJ0",
                                             "4096 bytes", "Healthy"}));
    // No event loop has run since showDevice, so the loading text must be set inside that call.
    // loadedPartitionsText depends on this to tell a new load from an old result.
    EXPECT_EQ(partitionsLabel(pane)->text(), "Loading partitions...");
    EXPECT_EQ(loadedPartitionsText(pane), "Partitions unavailable: " + kOpenMessage);
}

TEST(DeviceDetailPane, AnUnreadableDriveShowsWhatCannotBeKnown) {
    DeviceDetailPane pane;
    // Only the path is filled in. The expected cards therefore show what the pane makes of a
    // record's defaults: an empty capacity, 512 bytes per sector and health "Unknown".
    dal::DeviceRecord record;
    record.info.physical_path = "/nonexistent/sdz";
    pane.showDevice(record);
#ifdef _WIN32
    // The hint stands in the INTERFACE card, the third in the list.
    const QString hint = "Run tvDesktop as Administrator to read this drive";
#else
    const QString hint = "Grant access to drives (above) to read this drive";
#endif
    EXPECT_EQ(cardValues(pane), (QStringList{"Drive inaccessible", "", hint, "(unknown)", "512 bytes", "Unknown"}));
    EXPECT_EQ(loadedPartitionsText(pane), "Partitions unavailable: " + kOpenMessage);
}

TEST(DeviceDetailPane, ListsThePartitionsOfRealImages) {
    TARNVIK_REQUIRE_TOOLS("sfdisk", "mkfs.vfat", "truncate");
    TempDir dir;
    struct Case {
        const char* name;
        std::string make;  // shell commands on $IMG
        const char* expected;
    };
    // Sector counts for "mbr": 64 MiB is 131072 sectors of 512 bytes. The first partition starts
    // at 2048 and takes 40 MiB, 81920 sectors, so it ends at 83968. The extended one takes the
    // rest, 131072 - 83968 = 47104, and the logical one inside it is 8 MiB, 16384. mkfs.vfat gets
    // the same start in sectors but its size in KiB, 40960.
    const Case cases[] = {
        {"mbr",
         "truncate -s 64M $IMG && printf 'label: dos\\n,40M,c\\n,,5\\n,8M,83\\n' | sfdisk -q $IMG && "
         "mkfs.vfat -F 32 -s 1 --offset 2048 $IMG 40960",
         "MBR, 3 partitions\n  #0: FAT32 (81920 sectors)\n  #1: Raw / unrecognized (47104 sectors)\n"
         "  #2: Raw / unrecognized (16384 sectors)\n"},
        {"gpt-empty", "truncate -s 8M $IMG && printf 'label: gpt\\n' | sfdisk -q $IMG", "GPT, 0 partitions\n"},
        {"gpt-one", "truncate -s 8M $IMG && printf 'label: gpt\\n,4M\\n' | sfdisk -q $IMG",
         "GPT, 1 partition\n  #0: Raw / unrecognized (8192 sectors)\n"},
        // Without a table: the file system that fills the drive, and its label.
        {"superfloppy", "truncate -s 40M $IMG && mkfs.vfat -F 32 -s 1 -n TVCARD $IMG",
         "No partition table: the whole drive is one FAT32 file system, label TVCARD\n"},
        {"blank", "truncate -s 1M $IMG", "No partition table and no file system recognised\n"},
    };
    // One pane serves all cases, so each result must also replace the text of the case before it.
    DeviceDetailPane pane;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = dir / (std::string(c.name) + ".img");
        // The braces make the redirection cover the whole chain of commands, and the && links stop
        // at the first one that fails.
        ASSERT_TRUE(testkit::run_or_fail("IMG=" + shell_quote(image.string()) + " && { " + c.make + "; } >/dev/null"));
        // As the dashboard hands it over: described, volumes and all.
        const dal::DeviceRecord record = operations::describe_drive(image.string());
        pane.showDevice(record);
        EXPECT_EQ(loadedPartitionsText(pane), c.expected);
    }
}

// A drive whose table shows nothing offers the search for lost partitions, and lists what it finds
// below the table: a FAT32 partition whose MBR was wiped, swept off the interface thread. A drive
// whose table or file system shows what it holds does not offer it.
TEST(DeviceDetailPane, OffersTheSearchForLostPartitionsWhenTheTableShowsNothing) {
    TARNVIK_REQUIRE_TOOLS("sfdisk", "mkfs.vfat", "truncate", "dd");
    TempDir dir;
    // Returns the button or null. The cast is needed because both returns of the lambda must
    // deduce the same type, and a bare nullptr would not.
    const auto search = [](const DeviceDetailPane& p) {
        for (auto* b : p.findChildren<QPushButton*>())
            if (b->text() == "Search for lost partitions") return b;
        return static_cast<QPushButton*>(nullptr);
    };
    const auto image = dir / "wiped.img";
    const std::string img = shell_quote(image.string());
    // The partition starts at sector 2048, so at byte 2048 * 512 = 1048576, and its 40 MiB are
    // 41943040 bytes, shown as 41.9 MB. dd clears only sector 0, where the table is; conv=notrunc
    // keeps the rest of the image.
    ASSERT_TRUE(testkit::run_or_fail("truncate -s 64M " + img + " && printf 'label: dos\n,40M,c\n' | sfdisk -q " + img +
                                     " && mkfs.vfat -F 32 -s 1 -n CAMERA --offset 2048 " + img +
                                     " 40960 >/dev/null 2>&1 && dd if=/dev/zero of=" + img +
                                     " bs=512 count=1 conv=notrunc status=none"));
    auto log = std::make_shared<testkit::DriveReadLog>();
    DeviceDetailPane pane(testkit::recording_opener(log));
    pane.show();
    // The record is described through a plain opener on this thread. Those reads stay out of the
    // log, which must hold only the pane's own for the thread check below.
    pane.showDevice(dal::DeviceEnumerator(nullptr, os::open_raw_device).describe(image.string()));
    EXPECT_EQ(loadedPartitionsText(pane), "No partition table and no file system recognised\n");
    auto* button = search(pane);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible());
    button->click();
    QLabel* label = partitionsLabel(pane);
    // The text shown before the search has no "Found " in it, so the wait cannot end early.
    ASSERT_TRUE(QTest::qWaitFor([&] { return label->text().contains("Found "); }, 20000))
        << label->text().toStdString();
    EXPECT_EQ(label->text(),
              "No partition table and no file system recognised\nFound 1 lost volume:\n"
              "  FAT32 at byte 1048576, 41.9 MB, label CAMERA (boot sector)\n"
              "To browse and recover their files, scan this device with \"Search for lost files\".\n");
    EXPECT_TRUE(button->isEnabled());
    EXPECT_GT(log->calls(), 20u);  // the whole drive, in pieces
    // The test runs on the interface thread, so an empty list means that neither loading nor
    // searching read the drive from it.
    EXPECT_EQ(log->calls_on(std::this_thread::get_id()), std::vector<std::string>{});

    ASSERT_TRUE(testkit::run_or_fail("truncate -s 40M " + shell_quote((dir / "card.img").string()) +
                                     " && mkfs.vfat -F 32 -s 1 " + shell_quote((dir / "card.img").string()) +
                                     " >/dev/null"));
    // The same pane and button are used again, so the button has to go from visible to hidden when
    // the drive changes.
    pane.showDevice(dal::DeviceEnumerator(nullptr, os::open_raw_device).describe((dir / "card.img").string()));
    loadedPartitionsText(pane);
    EXPECT_FALSE(button->isVisible());
}

// Opens nothing; holds the load of one path until released.
class HeldOpener {
public:
    explicit HeldOpener(std::string held) : held_(std::move(held)) {}
    DeviceOpener opener() {
        // The returned function holds a pointer to this object, so the HeldOpener must outlive
        // every copy of it. The test declares it before the pane, which is therefore destroyed
        // first.
        return [this](const std::string& path) -> std::unique_ptr<os::IRawDevice> {
            if (path == held_) {
                std::unique_lock lock(mutex_);
                // The predicate covers a release that comes before the load starts, as well as
                // spurious wakeups.
                released_cv_.wait(lock, [this] { return released_; });
            }
            // The held path gets null too once released, so its load ends as a drive that could
            // not be opened.
            return nullptr;
        };
    }
    void release() {
        // Setting the flag under the mutex keeps a waiter from missing the notification between
        // its check and its sleep.
        std::lock_guard lock(mutex_);
        released_ = true;
        released_cv_.notify_all();
    }

private:
    std::string held_;
    std::mutex mutex_;
    std::condition_variable released_cv_;
    bool released_ = false;
};

TEST(DeviceDetailPane, DropsTheResultOfADriveShownEarlier) {
    TARNVIK_REQUIRE_TOOLS("mkfs.vfat", "truncate");
    TempDir dir;
    const auto image = dir / "b.img";
    ASSERT_TRUE(testkit::run_or_fail("truncate -s 40M " + shell_quote(image.string()) + " && mkfs.vfat -F 32 -s 1 " +
                                     shell_quote(image.string()) + " >/dev/null"));
    HeldOpener held("/dev/held-a");
    auto opener = held.opener();
    // Only the held path goes to the held opener; the image is opened for real, so the second
    // drive has partitions text of its own.
    DeviceDetailPane pane(
        [opener](const std::string& path) { return path == "/dev/held-a" ? opener(path) : os::open_raw_device(path); });
    auto* loader = pane.findChild<PartitionDetailLoader*>();
    ASSERT_NE(loader, nullptr);
    // Attached before the first showDevice so that it counts both loads.
    QSignalSpy loaded(loader, &PartitionDetailLoader::loaded);

    dal::DeviceRecord a, b;
    a.info.physical_path = "/dev/held-a";
    b.info.physical_path = image.string();
    pane.showDevice(a);
    // The first load is still blocked in its opener here, so the second must be able to finish
    // without waiting for it.
    pane.showDevice(b);
    EXPECT_EQ(loadedPartitionsText(pane), kWholeFat32);

    held.release();
    // The second drive's result came first, so a count of 2 means the held one has now arrived, at
    // index 1. Had the pane accepted it, the label would read "Partitions unavailable" instead.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.count() == 2; }, 10000));
    EXPECT_EQ(loaded.at(1).at(0).value<std::string>(), "/dev/held-a");
    EXPECT_EQ(partitionsLabel(pane)->text(), kWholeFat32);
}

TEST(DeviceDetailPane, TheButtonsRequestAScanOrACloneOfTheDriveShown) {
    DeviceDetailPane pane;
    QSignalSpy scans(&pane, &DeviceDetailPane::scanRequested);
    QSignalSpy clones(&pane, &DeviceDetailPane::cloneRequested);
    dal::DeviceRecord record;
    record.info.physical_path = "/nonexistent/sdy";
    pane.showDevice(record);
    // Both start as null, so a button whose text has changed is caught by the ASSERT before it is
    // used.
    QPushButton* scan = nullptr;
    QPushButton* clone = nullptr;
    for (auto* button : pane.findChildren<QPushButton*>()) {
        if (button->text() == "Scan this device") scan = button;
        if (button->text() == "Clone this device") clone = button;
    }
    ASSERT_TRUE(scan && clone);
    EXPECT_TRUE(scan->property("primary").toBool());
    EXPECT_FALSE(clone->property("primary").toBool());
    QTest::mouseClick(scan, Qt::LeftButton);
    QTest::mouseClick(clone, Qt::LeftButton);
    // ASSERT rather than EXPECT, since at(0) below needs a recorded signal. The count of 1 also
    // shows that neither button sets off the other's request.
    ASSERT_EQ(scans.count(), 1);
    ASSERT_EQ(clones.count(), 1);
    EXPECT_EQ(scans.at(0).at(0).value<dal::DeviceRecord>().info.physical_path, "/nonexistent/sdy");
    EXPECT_EQ(clones.at(0).at(0).value<dal::DeviceRecord>().info.physical_path, "/nonexistent/sdy");
}

}  // namespace
}  // namespace tarnvik::desktop
