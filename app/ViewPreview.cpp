// tvpreview: shows one dialog of the desktop program on its own, in the program's theme and
// settings store, so that scripts/screenshot.sh can picture dialogs that no flow opens yet.
//   tvpreview wizard TITLE DEVICE_PATH | clone IMAGE_PATH | write TARGET_PATH BYTES
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QDialog>
#include <QStringList>

#include "app/Theme.h"
#include "desktop/views/CloneConfirmationDialog.h"
#include "desktop/views/ScanWizardDialog.h"
#include "desktop/views/WriteConfirmationDialog.h"

using namespace tarnvik::desktop;

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tarnvik"));
    QApplication::setApplicationName(QStringLiteral("tvdesktop"));
    application.setStyleSheet(themeStyleSheet());

    const QStringList args = QApplication::arguments().mid(1);
    std::unique_ptr<QDialog> dialog;
    if (args.size() == 3 && args[0] == QLatin1String("wizard"))
        dialog = std::make_unique<ScanWizardDialog>(args[1], args[2]);
    else if (args.size() == 2 && args[0] == QLatin1String("clone"))
        dialog = std::make_unique<CloneConfirmationDialog>(args[1]);
    else if (args.size() == 3 && args[0] == QLatin1String("write"))
        dialog = std::make_unique<WriteConfirmationDialog>(args[1], args[2].toULongLong());
    if (!dialog) {
        std::fprintf(stderr, "usage: tvpreview wizard TITLE DEVICE_PATH | clone IMAGE_PATH | write TARGET_PATH BYTES\n");
        return 2;
    }
    dialog->show();
    return application.exec();
}
