// The right-hand pane of the home page: one drive's model, capacity, interface, serial, sector
// size and health, its partitions as read in the background, and the scan and clone commands.
#pragma once

#include <optional>
#include <string>

#include <QWidget>

#include "desktop/services/DeviceDetailResult.h"
#include "desktop/services/DeviceOpener.h"
#include "desktop/services/LostVolumeSearchLoader.h"
#include "desktop/services/PartitionDetailLoader.h"
#include "records/DeviceRecord.h"

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;

namespace tarnvik::desktop {

class InfoCardWidget;

class DeviceDetailPane : public QWidget {
    Q_OBJECT
public:
    // Partitions are read with the platform's open_raw_device unless another opener is given.
    explicit DeviceDetailPane(QWidget* parent = nullptr);
    explicit DeviceDetailPane(DeviceOpener opener, QWidget* parent = nullptr);

    // The partitions read for the drive at physicalPath when it is the one shown and they have
    // arrived: what the scan wizard offers, without reading the drive again.
    std::optional<DeviceDetailResult> loadedDetails(const std::string& physicalPath) const;

    // While a clone runs, "Clone this device" is disabled: one clone at a time.
    void setCloneRunning(bool running);

signals:
    // Both carry the record shown (a default record before the first showDevice).
    void scanRequested(tarnvik::dal::DeviceRecord record);
    void cloneRequested(tarnvik::dal::DeviceRecord record);

public slots:
    // Shows the drive at once and starts reading its partitions; a result that arrives for a
    // drive shown earlier is dropped.
    void showDevice(tarnvik::dal::DeviceRecord record);

private:
    void onPartitionsLoaded(const std::string& physicalPath, const DeviceDetailResult& result);
    // "Search for lost partitions", offered when the table shows nothing: the drive is swept in
    // the background and what it holds is listed below the table.
    void startSearch();
    void onSearchProgress(const std::string& physicalPath, const scan::ScanProgress& progress);
    void onSearchFinished(const std::string& physicalPath, const LostVolumeSearchResult& result);

    QLabel* placeholder_ = nullptr;
    QScrollArea* details_ = nullptr;  // everything but the placeholder; hidden until a drive is shown
    InfoCardWidget* modelCard_ = nullptr;
    InfoCardWidget* capacityCard_ = nullptr;
    InfoCardWidget* interfaceCard_ = nullptr;
    InfoCardWidget* serialCard_ = nullptr;
    InfoCardWidget* sectorSizeCard_ = nullptr;
    InfoCardWidget* healthCard_ = nullptr;
    QFrame* partitionsFrame_ = nullptr;
    QLabel* partitionsText_ = nullptr;
    QString listingText_;  // the table's listing, which the search's lines follow
    QPushButton* searchButton_ = nullptr;
    QPushButton* scanButton_ = nullptr;
    QPushButton* cloneButton_ = nullptr;
    PartitionDetailLoader loader_;
    LostVolumeSearchLoader searchLoader_;
    dal::DeviceRecord record_;
    std::optional<DeviceDetailResult> loaded_;  // of record_, once read
};

}  // namespace tarnvik::desktop
