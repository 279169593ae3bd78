// The dashboard over a device service whose drives the test chooses: one card per drive in the
// order reported, hot-plug changes, clicks, the administrator banner and the at-risk looks.
#include <gtest/gtest.h>

#include "tests/support/qt/QtPrinters.h"

#include <QCoreApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "desktop/views/DashboardView.h"
#include "desktop/views/DeviceCardWidget.h"
#include "desktop/views/HealthChipWidget.h"

namespace tarnvik::desktop {
namespace {

// Reports the drives it was given when started; the test emits the hot-plug signals itself.
class FakeDeviceService : public IDeviceService {
public:
    explicit FakeDeviceService(std::vector<dal::DeviceRecord> present) : present_(std::move(present)) {}
    void start() override {
        ++starts;
        emit devicesEnumerated(present_);
    }
    int starts = 0;

private:
    std::vector<dal::DeviceRecord> present_;
};

dal::DeviceRecord drive(const std::string& path, const std::string& model) {
    dal::DeviceRecord record;
    record.info.physical_path = path;
    record.info.model = model;
    record.info.bus = dal::BusType::Usb;
    record.info.media_kind = dal::MediaKind::Ssd;
    record.info.geometry.size_bytes = 512110190592ULL;
    return record;
}

dal::DeviceRecord unreadable(const std::string& path) {
    dal::DeviceRecord record;
    record.info.physical_path = path;
    return record;
}

// The cards in column order, after deferred deletions have run.
std::vector<DeviceCardWidget*> cardsOf(DashboardView& view) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::vector<DeviceCardWidget*> cards;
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

QStringList labelTexts(const QWidget& widget) {
    QStringList texts;
    for (auto* label : widget.findChildren<QLabel*>()) texts << label->text();
    return texts;
}

const bool kElevated = true;
auto elevatedIs(bool value) {
    return [value] { return value; };
}

TEST(DashboardView, StartsTheServiceAndShowsOneCardPerDriveInListOrder) {
    FakeDeviceService service({drive("/dev/sdb", "Beta"), drive("/dev/sda", "Alpha"), unreadable("/dev/sdc")});
    DashboardView view(&service, nullptr, elevatedIs(kElevated));
    EXPECT_EQ(service.starts, 1);
    EXPECT_EQ(pathsOf(view), (std::vector<std::string>{"/dev/sdb", "/dev/sda", "/dev/sdc"}));
    const auto cards = cardsOf(view);
    EXPECT_TRUE(labelTexts(*cards[0]).contains("Beta"));
    EXPECT_TRUE(labelTexts(*cards[0]).contains("512.1 GB - USB SSD"));
    EXPECT_TRUE(labelTexts(*cards[0]).contains("Unrecognized layout - still scannable"));
    for (auto* card : cards) EXPECT_EQ(card->objectName(), "deviceCard");
}

TEST(DashboardView, HotPlugAddsRemovesAndMovesAReaddedDriveToTheEnd) {
    FakeDeviceService service({drive("/dev/sda", "Alpha"), drive("/dev/sdb", "Beta")});
    DashboardView view(&service, nullptr, elevatedIs(kElevated));

    emit service.deviceAdded(drive("/dev/sda", "Alpha again"));
    EXPECT_EQ(pathsOf(view), (std::vector<std::string>{"/dev/sdb", "/dev/sda"}));
    EXPECT_TRUE(labelTexts(*cardsOf(view)[1]).contains("Alpha again"));  // replaced, not kept

    emit service.deviceRemoved("/dev/nvme9n1");
    EXPECT_EQ(pathsOf(view), (std::vector<std::string>{"/dev/sdb", "/dev/sda"}));

    emit service.deviceAdded(drive("/dev/sdc", "Gamma"));
    emit service.deviceRemoved("/dev/sdb");
    EXPECT_EQ(pathsOf(view), (std::vector<std::string>{"/dev/sda", "/dev/sdc"}));
}

TEST(DashboardView, ALeftClickSelectsTheCardsDriveAndOtherButtonsDoNothing) {
    FakeDeviceService service({drive("/dev/sda", "Alpha"), drive("/dev/sdb", "Beta")});
    DashboardView view(&service, nullptr, elevatedIs(kElevated));
    QSignalSpy selected(&view, &DashboardView::deviceSelected);

    auto* beta = cardsOf(view)[1];
    QTest::mouseClick(beta, Qt::RightButton);
    QTest::mouseClick(beta, Qt::MiddleButton);
    EXPECT_EQ(selected.count(), 0);

    QTest::mouseClick(beta, Qt::LeftButton);
    ASSERT_EQ(selected.count(), 1);
    const auto record = selected.at(0).at(0).value<dal::DeviceRecord>();
    EXPECT_EQ(record.info.physical_path, "/dev/sdb");
    EXPECT_EQ(record.info.model, "Beta");
}

TEST(DashboardView, TheBannerFollowsTheAdministratorCheck) {
    for (const bool elevated : {true, false}) {
        SCOPED_TRACE(elevated ? "elevated" : "not elevated");
        FakeDeviceService service({unreadable("/dev/sda")});
        DashboardView view(&service, nullptr, elevatedIs(elevated));
        auto* banner = view.findChild<QLabel*>("elevationBanner");
        EXPECT_EQ(banner == nullptr, elevated);
        if (!banner) continue;
        EXPECT_EQ(banner->text(),
                  "Running without Administrator privileges - every drive below will show as inaccessible. "
                  "Close tvDesktop and reopen it with \"Run as administrator\".");
        // Right under the heading.
        auto* layout = view.layout();
        EXPECT_EQ(qobject_cast<QLabel*>(layout->itemAt(0)->widget())->text(), "Devices");
        EXPECT_EQ(layout->itemAt(1)->widget(), banner);
    }
}

TEST(DashboardView, HealthChipAndWarningsFollowTheDrive) {
    auto atRisk = drive("/dev/sda", "Failing");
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
        EXPECT_EQ(texts.contains("Run tvDesktop as Administrator to read this drive"), expected[i].inaccessible);
    }
    for (auto* label : cards[0]->findChildren<QLabel*>()) {
        if (label->text() == "Image this drive first") {
            EXPECT_TRUE(label->styleSheet().contains("#EF4444"));
        }
    }
}

TEST(HealthChipWidget, NamesEveryStateAndAnyOtherValueAsUnknown) {
    HealthChipWidget chip;
    EXPECT_EQ(chip.text(), "Unknown");
    chip.setHealth(dal::HealthState::Warning);
    EXPECT_EQ(chip.text(), "Warning");
    EXPECT_TRUE(chip.styleSheet().contains("#F59E0B"));
    chip.setHealth(static_cast<dal::HealthState>(7));
    EXPECT_EQ(chip.text(), "Unknown");
    EXPECT_TRUE(chip.styleSheet().contains("#94A3B8"));
}

}  // namespace
}  // namespace tarnvik::desktop
