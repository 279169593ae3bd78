// The first page: the "Devices" heading, the banner asking for administrator rights when the
// drives cannot be read, and a scrolling column of device cards kept in step with the device
// service. The dashboard starts the service.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QWidget>

#include "desktop/services/IDeviceService.h"
#include "records/DeviceRecord.h"

class QVBoxLayout;

namespace tarnvik::desktop {

class DeviceCardWidget;

// Whether this process may open drives for raw reading (the platform's administrator check).
bool isElevated();

class DashboardView : public QWidget {
    Q_OBJECT
public:
    using ElevationCheck = std::function<bool()>;

    // Connects to the service and starts it, so the drives present now have their cards when
    // the constructor returns. elevated decides whether the banner is shown.
    explicit DashboardView(IDeviceService* service, QWidget* parent = nullptr,
                           const ElevationCheck& elevated = isElevated);

    // A card for a disk image the user opened, with a "Remove" button; replaces a card of the
    // same path. Image cards are not touched by the device service's signals.
    void addImageCard(const dal::DeviceRecord& record);
    bool hasCard(const std::string& physicalPath) const { return cards_.count(physicalPath) > 0; }

signals:
    // The user clicked this drive's card; a copy of the card's record.
    void deviceSelected(tarnvik::dal::DeviceRecord record);
    // The user removed the card of this image.
    void imageRemoved(std::string physicalPath);
    // The banner's "Restart as administrator" was pressed.
    void restartAsAdministratorRequested();

private:
    void addCards(const std::vector<dal::DeviceRecord>& records);
    void addCard(const dal::DeviceRecord& record);
    void removeCard(const std::string& physicalPath);
    void onCardClicked(const std::string& physicalPath);

    QWidget* cardsHolder_ = nullptr;
    QVBoxLayout* cardsLayout_ = nullptr;  // the cards, then one stretch
    std::unordered_map<std::string, DeviceCardWidget*> cards_;
};

}  // namespace tarnvik::desktop
