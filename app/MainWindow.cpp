#include "app/MainWindow.h"

#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>

#include "desktop/views/DashboardView.h"
#include "desktop/views/DeviceDetailPane.h"

namespace tarnvik::desktop {
namespace {

const QString kWindowTitle = QStringLiteral("Tarnvik desktop shell");
const QString kVersion = QStringLiteral("0.1.0");

}  // namespace

MainWindow::MainWindow(QWidget* parent) : MainWindow(os::create_device_watcher(), os::open_raw_device, parent) {}

MainWindow::MainWindow(std::unique_ptr<os::IDeviceWatcher> watcher, DeviceOpener opener, QWidget* parent)
    : QMainWindow(parent),
      deviceService_(std::make_unique<DeviceServiceInProcess>(std::move(watcher), opener, this)) {
    setWindowTitle(kWindowTitle);
    resize(1024, 720);
    statusBar()->showMessage(kWindowTitle + QLatin1Char(' ') + kVersion);

    // The splitter gets its parent when the stack takes it as a page.
    auto* splitter = new QSplitter;
    auto* dashboard = new DashboardView(deviceService_.get(), splitter);
    auto* detailPane = new DeviceDetailPane(std::move(opener), splitter);
    splitter->addWidget(dashboard);
    splitter->addWidget(detailPane);
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);

    connect(dashboard, &DashboardView::deviceSelected, detailPane, &DeviceDetailPane::showDevice);

    pageStack_ = new QStackedWidget(this);
    homeIndex_ = pageStack_->addWidget(splitter);
    setCentralWidget(pageStack_);
}

MainWindow::~MainWindow() { deviceService_.reset(); }

}  // namespace tarnvik::desktop
