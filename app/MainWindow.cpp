// The main window's pages, and the flows that scan a drive on a page of its own and clone a
// drive into an image file.
#include "app/MainWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QKeySequence>
#include <QMenu>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QThreadPool>
#include <QToolBar>
#include <QToolButton>
#include <QtConcurrent/QtConcurrentRun>

#include "common/CapacityText.h"
#include "desktop/services/DeviceDisplay.h"
#include "desktop/views/CloneConfirmationDialog.h"
#include "desktop/views/DashboardView.h"
#include "desktop/views/DeviceDetailPane.h"
#include "desktop/views/ScanProgressView.h"
#include "desktop/views/ScanWizardDialog.h"
#include "operations/CloneTarget.h"
#include "operations/Drives.h"
#include "operations/ImageSource.h"
#include "output/CloneResult.h"

namespace tarnvik::desktop {
namespace {

const QString kWindowTitle = QStringLiteral("Tarnvik desktop shell");
const QString kVersion = QStringLiteral("0.1.0");
const QString kRecentImagesKey = QStringLiteral("images/recent");
const QString kOpenImagesKey = QStringLiteral("images/open");
const QString kImageMapsKey = QStringLiteral("images/maps");  // image path -> the map named for it
constexpr int kRecentImagesKept = 10;

// "Image with 4 unreadable areas (16.4 KB)": what the map of its rescue says it lost.
QString imageDamageText(const operations::ImageMapSummary& map) {
    return QStringLiteral("Image with %1 unreadable %2 (%3)")
        .arg(map.areas)
        .arg(map.areas == 1 ? QStringLiteral("area") : QStringLiteral("areas"),
             QString::fromStdString(capacity_text(map.bytes)));
}

void rememberImageMap(const QString& image, const QString& map) {
    QSettings settings;
    QVariantMap maps = settings.value(kImageMapsKey).toMap();
    if (map.isEmpty()) maps.remove(image);
    else maps.insert(image, map);
    settings.setValue(kImageMapsKey, maps);
}

void rememberImage(const QString& key, const QString& path, bool add) {
    QSettings settings;
    QStringList paths = settings.value(key).toStringList();
    paths.removeAll(path);
    if (add) paths.prepend(path);
    while (paths.size() > kRecentImagesKept) paths.removeLast();
    settings.setValue(key, paths);
}

}  // namespace

MainWindow::MainWindow(QWidget* parent)
    : MainWindow(operations::machine_drive_watcher(), DeviceOpener{}, parent, UserPrompts::platform(), {},
                 DriveAccessWays::platform(QCoreApplication::applicationDirPath().toStdString())) {}

MainWindow::MainWindow(std::unique_ptr<os::IDeviceWatcher> watcher, DeviceOpener opener, QWidget* parent,
                       UserPrompts prompts, OtherDriveCheck isOnOtherDrive, DriveAccessWays accessWays)
    : QMainWindow(parent),
      imageMaps_(std::make_shared<operations::ImageMapChoices>()),
      // Images are read with their maps and sector sizes wherever the window's parts open them.
      opener_(operations::image_reading_opener(std::move(opener), imageMaps_)),
      prompts_(std::move(prompts)),
      isOnOtherDrive_(isOnOtherDrive ? std::move(isOnOtherDrive) : OtherDriveCheck(desktop::isOnOtherDrive)),
      deviceService_(std::make_unique<DeviceServiceInProcess>(std::move(watcher), opener_, this)),
      // The clone job reads a source image with its map itself (the one named for it is handed
      // to each clone): the plain opener, so that the map is not applied twice.
      cloneService_(std::make_unique<CloneServiceInProcess>(std::move(opener), this)) {
    setWindowTitle(kWindowTitle);
    resize(1024, 720);
    statusBar()->showMessage(kWindowTitle + QLatin1Char(' ') + kVersion);

    // The splitter gets its parent when the stack takes it as a page.
    auto* splitter = new QSplitter;
    // The program runs as the user; the dashboard asks for access to the drives it cannot read.
    auto* driveAccess = new DriveAccessService(std::move(accessWays), this);
    auto* dashboard = new DashboardView(deviceService_.get(), splitter, isElevated, driveAccess);
    dashboard_ = dashboard;
    auto* detailPane = new DeviceDetailPane(opener_, splitter);
    detailPane_ = detailPane;
    splitter->addWidget(dashboard);
    splitter->addWidget(detailPane);
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);

    connect(dashboard, &DashboardView::deviceSelected, detailPane, &DeviceDetailPane::showDevice);
    connect(detailPane, &DeviceDetailPane::scanRequested, this, &MainWindow::onScanRequested);
    connect(detailPane, &DeviceDetailPane::cloneRequested, this, &MainWindow::onCloneRequested);
    connect(cloneService_.get(), &CloneServiceInProcess::cloneFinished, this, &MainWindow::onCloneFinished);
    connect(cloneService_.get(), &CloneServiceInProcess::cloneProgress, this, &MainWindow::onCloneProgress);
    connect(cloneService_.get(), &CloneServiceInProcess::failed, this, [this](const QString& message) {
        cancelClone_->hide();
        detailPane_->setCloneRunning(false);
        statusBar()->showMessage(message);
    });
    // A clone stopped here ends with its map written; the same clone started again resumes.
    cancelClone_ = new QPushButton(QStringLiteral("Cancel clone"), this);
    cancelClone_->setObjectName(QStringLiteral("cancelClone"));
    cancelClone_->hide();
    statusBar()->addPermanentWidget(cancelClone_);
    connect(cancelClone_, &QPushButton::clicked, this, [this] {
        cancelClone_->setEnabled(false);
        cloneService_->cancelClone();
    });

    connect(dashboard, &DashboardView::imageRemoved, this, &MainWindow::onImageRemoved);

    pageStack_ = new QStackedWidget(this);
    homeIndex_ = pageStack_->addWidget(splitter);
    setCentralWidget(pageStack_);

    auto* toolBar = addToolBar(QStringLiteral("Sources"));
    toolBar->setObjectName(QStringLiteral("sourcesToolBar"));
    toolBar->setMovable(false);
    auto* openImage = toolBar->addAction(QStringLiteral("Open Disk Image…"));
    openImage->setObjectName(QStringLiteral("openDiskImageAction"));
    openImage->setShortcut(QKeySequence::Open);
    connect(openImage, &QAction::triggered, this, &MainWindow::chooseDiskImage);
    auto* openImageWithMap = toolBar->addAction(QStringLiteral("Open Disk Image with Map…"));
    openImageWithMap->setObjectName(QStringLiteral("openDiskImageWithMapAction"));
    openImageWithMap->setToolTip(
        QStringLiteral("Open an image with the map of the rescue that made it (GNU ddrescue's mapfile), so that "
                       "what the rescue could not read is reported as unreadable"));
    connect(openImageWithMap, &QAction::triggered, this, &MainWindow::chooseDiskImageWithMap);
    recentMenu_ = new QMenu(QStringLiteral("Recent Images"), this);
    connect(recentMenu_, &QMenu::aboutToShow, this, &MainWindow::fillRecentMenu);
    auto* recentButton = new QToolButton(toolBar);
    recentButton->setText(QStringLiteral("Recent Images"));
    recentButton->setMenu(recentMenu_);
    recentButton->setPopupMode(QToolButton::InstantPopup);
    toolBar->addWidget(recentButton);

    // The images that had cards when the program last closed get them again.
    for (const QString& path : QSettings().value(kOpenImagesKey).toStringList())
        if (QFileInfo(path).isFile()) openDiskImage(path);
}

QStringList MainWindow::recentImages() { return QSettings().value(kRecentImagesKey).toStringList(); }

void MainWindow::chooseDiskImage() {
    const QString path =
        prompts_.openFileName
            ? prompts_.openFileName(this, QStringLiteral("Open Disk Image"),
                                    QStringLiteral("Disk images (*.img *.dd *.raw *.bin *.iso);;All files (*)"))
            : QString();
    if (!path.isEmpty()) openDiskImage(path);
}

void MainWindow::chooseDiskImageWithMap() {
    if (!prompts_.openFileName) return;
    const QString image =
        prompts_.openFileName(this, QStringLiteral("Open Disk Image"),
                              QStringLiteral("Disk images (*.img *.dd *.raw *.bin *.iso *.part);;All files (*)"));
    if (image.isEmpty()) return;
    const QString map =
        prompts_.openFileName(this, QStringLiteral("Map of the rescue that made %1").arg(QFileInfo(image).fileName()),
                              QStringLiteral("Maps (*.map *.log);;All files (*)"));
    if (!map.isEmpty()) openDiskImage(image, map);
}

void MainWindow::openDiskImage(const QString& path, const QString& map) {
    // In the platform's own form (C:\images\card.img on Windows): the card's path, the status
    // line and the remembered lists show it as the user knows it.
    const QString absolute = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    if (!QFileInfo(absolute).isFile()) {
        statusBar()->showMessage(QStringLiteral("Could not open %1 as a disk image.").arg(absolute));
        return;
    }
    // The map first: an image is never shown with one that does not fit it. The map named now,
    // else the one named when the image was opened before, else the one beside it.
    QString mapPath = map.isEmpty() ? QSettings().value(kImageMapsKey).toMap().value(absolute).toString()
                                    : QDir::toNativeSeparators(QFileInfo(map).absoluteFilePath());
    // A map remembered from an earlier opening that has since been deleted or moved would refuse
    // the image on every later opening, with no way past it but naming another map: it is
    // forgotten, and the image read without it (or with the one beside it), the user told.
    QString mapGone;
    if (map.isEmpty() && !mapPath.isEmpty() && !QFileInfo::exists(mapPath)) {
        mapGone = mapPath;
        mapPath.clear();
    }
    // Reading the map and describing the image open and read files: off this thread.
    auto* watcher = new QFutureWatcher<OpenedImage>(this);
    connect(watcher, &QFutureWatcher<OpenedImage>::finished, this, [this, watcher, absolute, mapGone] {
        watcher->deleteLater();
        addImageCard(absolute, watcher->result(), mapGone);
    });
    watcher->setFuture(QtConcurrent::run(
        QThreadPool::globalInstance(), [absolute, mapPath, opener = opener_, maps = imageMaps_] {
            OpenedImage opened;
            const std::string image = absolute.toStdString();
            const auto reading = operations::read_image_map(
                image, static_cast<std::uint64_t>(QFileInfo(absolute).size()), mapPath.toStdString());
            if (reading.error != operations::SourceOptionsError::None) {
                opened.refused = QString::fromStdString(reading.detail);
                return opened;
            }
            // Every later opening of the image (cards, scans, previews) reads it with this map.
            maps->choose(image, mapPath.toStdString());
            opened.mapPath = mapPath;
            opened.map = reading.summary;
            opened.record = operations::describe_drive(image, opener);
            return opened;
        }));
}

void MainWindow::addImageCard(const QString& path, const OpenedImage& opened, const QString& mapGone) {
    if (!opened.refused.isEmpty()) {
        const QString why = QStringLiteral("Could not open %1: %2.").arg(path, opened.refused);
        statusBar()->showMessage(why);
        if (prompts_.warning) prompts_.warning(this, QStringLiteral("Open Disk Image"), why);
        return;
    }
    if (opened.record.info.geometry.size_bytes == 0) {
        statusBar()->showMessage(QStringLiteral("Could not open %1 as a disk image.").arg(path));
        return;
    }
    dashboard_->addImageCard(opened.record,
                             opened.map && opened.map->areas > 0 ? imageDamageText(*opened.map) : QString());
    rememberImageMap(path, opened.mapPath);
    rememberImage(kRecentImagesKey, path, true);
    rememberImage(kOpenImagesKey, path, true);
    if (mapGone.isEmpty()) statusBar()->showMessage(QStringLiteral("Opened disk image %1.").arg(path));
    else
        statusBar()->showMessage(
            QStringLiteral("Opened disk image %1 without the map %2 named for it before: the map is gone.")
                .arg(path, mapGone));
}

void MainWindow::onImageRemoved(const std::string& physicalPath) {
    rememberImage(kOpenImagesKey, QString::fromStdString(physicalPath), false);
}

void MainWindow::fillRecentMenu() {
    recentMenu_->clear();
    const QStringList paths = recentImages();
    if (paths.isEmpty()) recentMenu_->addAction(QStringLiteral("No recent images"))->setEnabled(false);
    for (const QString& path : paths)
        connect(recentMenu_->addAction(path), &QAction::triggered, this, [this, path] { openDiskImage(path); });
}

MainWindow::~MainWindow() {
    // The clone's task holds its drive and ends at its next read.
    cloneService_.reset();
    deviceService_.reset();
}

void MainWindow::onScanRequested(const dal::DeviceRecord& record) {
    const QString title = QString::fromStdString(makeDeviceDisplay(record).title);
    const QString physicalPath = QString::fromStdString(record.info.physical_path);
    ScanWizardDialog wizard(title, physicalPath, this, prompts_, isOnOtherDrive_);
    // The partitions the detail pane read for the drive; when they have not arrived, read in
    // the background and offered when they do, while the wizard is open.
    if (const auto details = detailPane_->loadedDetails(record.info.physical_path)) {
        if (details->ok) wizard.offerPartitions(details->layout);
    } else {
        auto* loader = new PartitionDetailLoader(opener_, &wizard);
        connect(loader, &PartitionDetailLoader::loaded, &wizard,
                [&wizard](const std::string&, const DeviceDetailResult& result) {
                    if (result.ok) wizard.offerPartitions(result.layout);
                });
        loader->load(record.info.physical_path);
    }
    if (wizard.exec() != QDialog::Accepted) return;

    auto* service = new ScanServiceInProcess(opener_, this);
    SourceProvider sourceProvider = [service] { return service->currentSource(); };
    // The page connects to the service as it is built, before the scan starts, so that it sees
    // everything the scan reports.
    auto* view = new ScanProgressView(service, std::move(sourceProvider), title, physicalPath,
                                      wizard.autoRecoverFolder(), pageStack_, prompts_, isOnOtherDrive_);
    connect(view, &ScanProgressView::backRequested, this, [this, view, service] { leaveScanPage(view, service); });
    pageStack_->setCurrentIndex(pageStack_->addWidget(view));

    if (wizard.isDeepScanSelected())
        service->startDeepScan(record.info.physical_path, wizard.autoRecoverFolder().toStdString());
    else if (wizard.isSearchSelected()) service->startSearchScan(record.info.physical_path);
    else if (const auto partition = wizard.chosenPartition())
        service->startQuickScanOfPartition(record.info.physical_path, *partition);
    else service->startQuickScan(record.info.physical_path);
}

void MainWindow::leaveScanPage(ScanProgressView* view, ScanServiceInProcess* service) {
    pageStack_->setCurrentIndex(homeIndex_);
    pageStack_->removeWidget(view);
    view->hide();
    // The scan is cancelled with its service. Recoveries and previews still running share the
    // drive and close it when the last of them is done.
    view->deleteLater();
    service->deleteLater();
}

void MainWindow::onCloneRequested(const dal::DeviceRecord& record) {
    if (cloneService_->isRunning()) {
        statusBar()->showMessage(
            QStringLiteral("A clone is already running. Wait for it to finish before starting "
                           "another."));
        return;
    }
    const QString title = QString::fromStdString(makeDeviceDisplay(record).title);
    const QString physicalPath = QString::fromStdString(record.info.physical_path);
    const QString imagePath = prompts_.saveFileName
                                  ? prompts_.saveFileName(this, QStringLiteral("Clone %1 to image file").arg(title),
                                                          QString())
                                  : QString();
    if (imagePath.isEmpty()) return;
    if (!isOnOtherDrive_(imagePath, physicalPath)) {
        warnSameDrive(prompts_, this, OutputKind::Image);
        return;
    }
    CloneConfirmationDialog confirm(
        imagePath, operations::inspect_clone_target(imagePath.toStdString(), record.info.geometry.size_bytes), this);
    if (confirm.exec() != QDialog::Accepted) return;

    // The typed text is the confirmation the clone job's token is issued from.
    cloneService_->startClone(record.info.physical_path, imagePath.toStdString(),
                              confirm.confirmationText().toStdString(),
                              imageMaps_->map_for(record.info.physical_path));
    cloneTitle_ = title;
    statusBar()->showMessage(QStringLiteral("Cloning %1...").arg(title));
    cancelClone_->setEnabled(true);
    cancelClone_->show();
    detailPane_->setCloneRunning(true);
}

void MainWindow::onCloneProgress(const operations::CloneJobProgress& progress) {
    // "Cloning X... Scraping, pass 1: 42 % (130 MB/s, about 25 min left)"; the time is left out
    // while unknown.
    const auto& info = progress.info;
    const qint64 percent = info.total ? static_cast<qint64>(progress.settled * 100 / info.total) : 100;
    QString detail = QStringLiteral("%1 MB/s").arg(qRound64(progress.rate.bytes_per_second / 1e6));
    if (progress.rate.eta_valid) {
        const auto seconds = static_cast<qint64>(progress.rate.eta_seconds);
        detail += seconds < 60 ? QStringLiteral(", about %1 s left").arg(seconds)
                               : QStringLiteral(", about %1 min left").arg((seconds + 30) / 60);
    }
    const QString phase = QString::fromLatin1(operations::clone_phase_name(info.phase));
    const QString where = info.phase == target::ClonePhase::Verifying
                              ? phase
                              : QStringLiteral("%1, pass %2").arg(phase).arg(info.pass);
    statusBar()->showMessage(
        QStringLiteral("Cloning %1... %2: %3 % (%4)").arg(cloneTitle_, where).arg(percent).arg(detail));
}

void MainWindow::onCloneFinished(const target::CloneResult& result) {
    cancelClone_->hide();
    detailPane_->setCloneRunning(false);
    statusBar()->showMessage(QString::fromStdString(target::clone_outcome_text(result)));
}

}  // namespace tarnvik::desktop
