// tvpreview: shows one dialog of the desktop program on its own, in the program's theme and
// settings store, so that scripts/screenshot.sh can picture dialogs that no flow opens yet.
//   tvpreview wizard TITLE DEVICE_PATH | clone IMAGE_PATH [SOURCE_BYTES] | write TARGET_PATH BYTES
//           | browser IMAGE [FOLDER]   the results of a quick scan of IMAGE with its first deleted
//             folder checked; with FOLDER, recovered there, showing the summary
//           | lost IMAGE               the results of a quick scan of IMAGE with the search for lost
//             files, each volume found or rebuilt opened
//           | search IMAGE             the detail pane of IMAGE after its search for lost partitions
//           | scan IMAGE [quit]   the scan page as the program shows it, over its scan service, after
//             a quick scan of IMAGE; with quit it ends a second after the results are shown (the
//             desktop's memory with a scan's results is measured so, by bench/compare-quick.sh)
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QTreeView>

#include "app/FontFallbacks.h"
#include "app/Theme.h"
#include "desktop/services/ScanServiceInProcess.h"
#include "desktop/services/ScannedVolume.h"
#include "desktop/views/CloneConfirmationDialog.h"
#include "desktop/views/DeviceDetailPane.h"
#include "desktop/views/ScanResultsBrowser.h"
#include "desktop/views/ScanResultsFilterModel.h"
#include "desktop/views/ScanProgressView.h"
#include "desktop/views/ScanResultsModel.h"
#include "desktop/views/ScanWizardDialog.h"
#include "desktop/views/WriteConfirmationDialog.h"
#include "operations/ImageOpener.h"
#include "operations/CloneTarget.h"
#include "operations/Drives.h"
#include "operations/QuickScanDrive.h"
#include "operations/SearchedQuickScan.h"
#include "operations/SourceLayout.h"

using namespace tarnvik::desktop;
using namespace tarnvik;

namespace {

// The browser over a quick scan of the image, its first deleted folder checked and shown.
int showBrowser(const QString& image, const QString& folder) {
    // As the window opens images: with their sector size and the map of their rescue.
    auto source = operations::open_shared_source(operations::image_reading_opener({}, nullptr), image.toStdString());
    if (!source) return 1;
    auto scanned = operations::quick_scan_drive(*source);
    auto volumes = describeScannedVolumes(scanned);
    UserPrompts prompts = UserPrompts::platform();
    prompts.existingDirectory = [folder](QWidget*, const QString&, const QString&) { return folder; };
    prompts.question = [](QWidget*, const QString&, const QString&) { return true; };
    ScanResultsBrowser browser([source] { return source; }, image, nullptr, prompts,
                               [](const QString&, const QString&) { return true; });
    browser.setWindowTitle(QStringLiteral("Results"));
    browser.resize(900, 560);
    browser.setResults(std::move(scanned.results), std::move(volumes));
    const auto& entries = browser.resultsModel()->results()->entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].directory || !entries[i].deleted) continue;
        const QModelIndex at = browser.filterModel()->mapFromSource(browser.resultsModel()->indexOfEntry(i));
        browser.filterModel()->setData(at, Qt::Checked, Qt::CheckStateRole);
        browser.treeView()->expand(at);
        browser.treeView()->setCurrentIndex(at);
        break;
    }
    browser.show();
    if (!folder.isEmpty()) browser.recoverSelected();
    return QApplication::exec();
}

// The scan page after the scan service's quick scan of the image.
int showScanPage(const QString& image, bool quit) {
    ScanServiceInProcess service;
    ScanProgressView page(&service, [&service] { return service.currentSource(); }, QStringLiteral("Disk image"),
                          image, QString());
    page.setWindowTitle(QStringLiteral("Scan"));
    page.resize(1100, 700);
    page.show();
    QObject::connect(&service, &IScanService::quickScanFinished, &page, [quit] {
        if (quit) QTimer::singleShot(1000, qApp, &QApplication::quit);
    });
    QObject::connect(&service, &IScanService::failed, qApp, [](const QString& message) {
        std::fprintf(stderr, "%s\n", message.toUtf8().constData());
        QApplication::exit(1);
    });
    service.startQuickScan(image.toStdString());
    return QApplication::exec();
}

// The wizard as the program opens it for DEVICE_PATH: with its partitions offered.
std::unique_ptr<QDialog> makeWizard(const QString& title, const QString& devicePath) {
    auto wizard = std::make_unique<ScanWizardDialog>(title, devicePath);
    if (const auto read = operations::read_source_layout(devicePath.toStdString()))
        wizard->offerPartitions(read->layout);
    return wizard;
}

// The browser over a quick scan of the image with the search, every top-level node opened.
int showSearchedBrowser(const QString& image) {
    auto source = operations::open_shared_source({}, image.toStdString());
    if (!source) return 1;
    auto scanned = operations::quick_scan_with_search(*source, {}, {}, true).drive_scan();
    auto volumes = describeScannedVolumes(scanned);
    ScanResultsBrowser browser([source] { return source; }, image, nullptr, UserPrompts::platform(),
                               [](const QString&, const QString&) { return true; });
    browser.setWindowTitle(QStringLiteral("Results"));
    browser.resize(900, 560);
    browser.setResults(std::move(scanned.results), std::move(volumes));
    auto* filter = browser.filterModel();
    for (int r = 0; r < filter->rowCount(); ++r) {
        const QModelIndex volume = filter->index(r, 0);
        browser.treeView()->expand(volume);
        for (int c = 0; c < filter->rowCount(volume); ++c) browser.treeView()->expand(filter->index(c, 0, volume));
    }
    browser.show();
    return QApplication::exec();
}

// The detail pane of the image, its search for lost partitions started once the table is read.
int showSearchedDetail(const QString& image) {
    DeviceDetailPane pane;
    pane.setWindowTitle(QStringLiteral("Details"));
    pane.resize(620, 480);
    pane.showDevice(operations::describe_drive(image.toStdString()));
    QTimer::singleShot(1000, &pane, [&pane] {
        for (auto* button : pane.findChildren<QPushButton*>())
            if (button->text() == QLatin1String("Search for lost partitions") && button->isVisible()) button->click();
    });
    pane.show();
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tarnvik"));
    QApplication::setApplicationName(QStringLiteral("tvdesktop"));
    addFontFallbacks();
    installTheme(application);

    const QStringList args = QApplication::arguments().mid(1);
    if (args.size() >= 2 && args.size() <= 3 && args[0] == QLatin1String("browser"))
        return showBrowser(args[1], args.value(2));
    if (args.size() == 2 && args[0] == QLatin1String("lost")) return showSearchedBrowser(args[1]);
    if (args.size() == 2 && args[0] == QLatin1String("search")) return showSearchedDetail(args[1]);
    if ((args.size() == 2 || (args.size() == 3 && args[2] == QLatin1String("quit"))) && args[0] == QLatin1String("scan"))
        return showScanPage(args[1], args.size() == 3);
    std::unique_ptr<QDialog> dialog;
    if (args.size() == 3 && args[0] == QLatin1String("wizard")) dialog = makeWizard(args[1], args[2]);
    else if ((args.size() == 2 || args.size() == 3) && args[0] == QLatin1String("clone"))
        dialog = std::make_unique<CloneConfirmationDialog>(
            args[1], operations::inspect_clone_target(args[1].toStdString(), args.value(2, QStringLiteral("0")).toULongLong()));
    else if (args.size() == 3 && args[0] == QLatin1String("write"))
        dialog = std::make_unique<WriteConfirmationDialog>(args[1], args[2].toULongLong());
    if (!dialog) {
        std::fprintf(stderr,
                     "usage: tvpreview wizard TITLE DEVICE_PATH | clone IMAGE_PATH [SOURCE_BYTES] | write TARGET_PATH BYTES"
                     " | browser IMAGE [FOLDER] | scan IMAGE [quit]\n");
        return 2;
    }
    dialog->show();
    return application.exec();
}
