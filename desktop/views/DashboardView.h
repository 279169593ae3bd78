// The first page: the "Devices" heading, the banner shown while drives cannot be read (with
// "Grant access to drives", which asks for access and says how that went), and a scrolling
// column of device cards kept in step with the device service. The dashboard starts the service.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <QWidget>

#include "desktop/services/DriveAccessService.h"
#include "desktop/services/IDeviceService.h"
#include "records/DeviceRecord.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tarnvik::desktop {

class DeviceCardWidget;

// Whether this process may open every drive for raw reading: elevated on Windows; on Linux root,
// or read access to each drive's node, or a descriptor of it handed over (the privilege check).
bool isElevated();

class DashboardView : public QWidget {
    Q_OBJECT
public:
    using ElevationCheck = std::function<bool()>;

    // Connects to the service and starts it, so the drives present now have their cards when
    // the constructor returns. elevated decides whether the banner is shown (asked again as
    // drives come and go and after access was granted); access, when it can ask, gives the
    // banner its button.
    explicit DashboardView(IDeviceService* service, QWidget* parent = nullptr,
                           const ElevationCheck& elevated = isElevated, DriveAccessService* access = nullptr);

    // A card for a disk image the user opened, with a "Remove" button and, when it is not empty,
    // the line on what the image lost (DeviceCardWidget::showImageDamage); replaces a card of the
    // same path. Image cards are not touched by the device service's signals.
    void addImageCard(const dal::DeviceRecord& record, const QString& damage = {});
    bool hasCard(const std::string& physicalPath) const { return cards_.count(physicalPath) > 0; }

signals:
    // The user clicked this drive's card; a copy of the card's record.
    void deviceSelected(tarnvik::dal::DeviceRecord record);
    // The user removed the card of this image.
    void imageRemoved(std::string physicalPath);

private:
    void addCards(const std::vector<dal::DeviceRecord>& records);
    // Replaces a card of the same path, in its place when keepPlace, else at the end.
    void addCard(const dal::DeviceRecord& record, bool keepPlace = false);
    void removeCard(const std::string& physicalPath);
    void onCardClicked(const std::string& physicalPath);
    // Shows the banner with its first text when drives cannot be read, hides it otherwise.
    void updateBanner();
    void askForAccess();
    void onAccessAnswered(const operations::DriveAccessOutcome& outcome);

    IDeviceService* service_ = nullptr;
    ElevationCheck elevated_;
    DriveAccessService* access_ = nullptr;
    QWidget* banner_ = nullptr;
    QLabel* bannerText_ = nullptr;
    QPushButton* grantButton_ = nullptr;
    std::set<std::string> images_;  // the cards of image files, which access is not asked for
    std::size_t asked_ = 0;         // drives in the last request
    QWidget* cardsHolder_ = nullptr;
    QVBoxLayout* cardsLayout_ = nullptr;  // the cards, then one stretch
    std::unordered_map<std::string, DeviceCardWidget*> cards_;
};

}  // namespace tarnvik::desktop
