// The one top-level window: owns the device service and holds the pages in a stack, the first
// of which is the home page, the dashboard beside the selected drive's detail pane. Scanning a
// drive opens a scan page of its own; cloning a drive runs in the background and reports in the
// status bar. The window reads no drive itself: every read runs in a task that shares the source
// it reads, so pages can be left and the window closed while work finishes.
#pragma once

#include <memory>
#include <optional>

#include <QMainWindow>
#include <QPushButton>

#include "desktop/services/CloneServiceInProcess.h"
#include "desktop/services/DeviceOpener.h"
#include "desktop/services/DeviceServiceInProcess.h"
#include "desktop/services/DriveAccessService.h"
#include "desktop/services/ScanServiceInProcess.h"
#include "desktop/views/SameDriveWarning.h"
#include "desktop/views/UserPrompts.h"
#include "operations/ImageOpener.h"
#include "operations/ImageSource.h"

class QMenu;
class QStackedWidget;

namespace tarnvik::desktop {

class DashboardView;
class DeviceDetailPane;
class ScanProgressView;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The machine's drives, through the platform's watcher and os::open_raw_device, with access
    // to them asked for the ways the machine offers.
    explicit MainWindow(QWidget* parent = nullptr);
    // The drives that watcher lists, opened with opener, for the services and the detail pane
    // alike (tests, and working on image files); prompts answer the file and message dialogs;
    // access is asked for the ways given (none by default).
    MainWindow(std::unique_ptr<os::IDeviceWatcher> watcher, DeviceOpener opener, QWidget* parent = nullptr,
               UserPrompts prompts = UserPrompts::platform(), OtherDriveCheck isOnOtherDrive = {},
               DriveAccessWays accessWays = {});
    // Asks a running clone to stop (its map keeps what it rescued), then deletes the device
    // service before the widgets that listen to it; a scan page still open goes with the window.
    ~MainWindow() override;

    int homeIndex() const { return homeIndex_; }

    // Adds the image file (a clone, a dd copy) as a card on the dashboard once it is described
    // (in the background), remembered among the recent images and opened again at the next
    // start. The image is read with the map of the rescue that made it: map, else the map named
    // when it was opened before, else IMAGE.map beside it; its card tells what that map could not
    // rescue. A message in the status bar when it cannot be opened; a map that does not fit it is
    // refused with a warning, and the image gets no card.
    void openDiskImage(const QString& path, const QString& map = {});
    // The images opened lately, the latest first.
    static QStringList recentImages();

private:
    void onScanRequested(const dal::DeviceRecord& record);
    void onCloneRequested(const dal::DeviceRecord& record);
    void onCloneFinished(const target::CloneResult& result);
    void onCloneProgress(const operations::CloneJobProgress& progress);
    void leaveScanPage(ScanProgressView* view, ScanServiceInProcess* service);
    void chooseDiskImage();
    // The image, then the map of the rescue that made it.
    void chooseDiskImageWithMap();
    void onImageRemoved(const std::string& physicalPath);
    void fillRecentMenu();
    // What opening an image in the background found: why its map was refused, or the image
    // described with the map it is read with.
    struct OpenedImage {
        QString refused;  // for people; the image gets no card
        QString mapPath;  // the map it is read with; empty: none
        std::optional<operations::ImageMapSummary> map;
        dal::DeviceRecord record;
    };
    // mapGone: the map remembered for the image that is no longer there (empty: none).
    void addImageCard(const QString& path, const OpenedImage& opened, const QString& mapGone);

    // The maps named for images, which every opening of an image through opener_ reads it with.
    std::shared_ptr<operations::ImageMapChoices> imageMaps_;
    DeviceOpener opener_;
    UserPrompts prompts_;
    OtherDriveCheck isOnOtherDrive_;
    std::unique_ptr<DeviceServiceInProcess> deviceService_;  // also a Qt child of the window
    std::unique_ptr<CloneServiceInProcess> cloneService_;    // also a Qt child
    QString cloneTitle_;                                     // the running clone's drive, as shown
    QPushButton* cancelClone_ = nullptr;                     // in the status bar, shown while a clone runs
    QStackedWidget* pageStack_ = nullptr;
    DashboardView* dashboard_ = nullptr;
    DeviceDetailPane* detailPane_ = nullptr;
    QMenu* recentMenu_ = nullptr;
    int homeIndex_ = 0;
};

}  // namespace tarnvik::desktop
