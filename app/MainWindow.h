// The one top-level window: owns the device service and holds the pages in a stack, the first
// of which is the home page, the dashboard beside the selected drive's detail pane. Scanning a
// drive opens a scan page of its own; cloning a drive runs in the background and reports in the
// status bar. The window reads no drive itself: every read runs in a task that shares the source
// it reads, so pages can be left and the window closed while work finishes.
#pragma once

#include <memory>

#include <QMainWindow>
#include <QPushButton>

#include "desktop/services/CloneServiceInProcess.h"
#include "desktop/services/DeviceOpener.h"
#include "desktop/services/DeviceServiceInProcess.h"
#include "desktop/services/DriveAccessService.h"
#include "desktop/services/ScanServiceInProcess.h"
#include "desktop/views/SameDriveWarning.h"
#include "desktop/views/UserPrompts.h"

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
    // start; a message in the status bar when it cannot be opened.
    void openDiskImage(const QString& path);
    // The images opened lately, the latest first.
    static QStringList recentImages();

private:
    void onScanRequested(const dal::DeviceRecord& record);
    void onCloneRequested(const dal::DeviceRecord& record);
    void onCloneFinished(const target::CloneResult& result);
    void onCloneProgress(const operations::CloneJobProgress& progress);
    void leaveScanPage(ScanProgressView* view, ScanServiceInProcess* service);
    void chooseDiskImage();
    void onImageRemoved(const std::string& physicalPath);
    void fillRecentMenu();
    void addImageCard(const QString& path, const dal::DeviceRecord& record);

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
