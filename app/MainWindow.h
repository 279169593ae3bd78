// The one top-level window: owns the device service and holds the pages in a stack, the first
// of which is the home page, the dashboard beside the selected drive's detail pane.
#pragma once

#include <memory>

#include <QMainWindow>

#include "desktop/services/DeviceOpener.h"
#include "desktop/services/DeviceServiceInProcess.h"
#include "os/IDeviceWatcher.h"

class QStackedWidget;

namespace tarnvik::desktop {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The machine's drives, through the platform's watcher and os::open_raw_device.
    explicit MainWindow(QWidget* parent = nullptr);
    // The drives that watcher lists, opened with opener, for the service and the detail pane
    // alike (tests, and working on image files).
    MainWindow(std::unique_ptr<os::IDeviceWatcher> watcher, DeviceOpener opener, QWidget* parent = nullptr);
    // Deletes the device service before the widgets that listen to it.
    ~MainWindow() override;

    int homeIndex() const { return homeIndex_; }

private:
    std::unique_ptr<DeviceServiceInProcess> deviceService_;  // also a Qt child of the window
    QStackedWidget* pageStack_ = nullptr;
    int homeIndex_ = 0;
};

}  // namespace tarnvik::desktop
