// tvdesktop: the desktop program's entry. It reads no options of its own; the arguments go to
// the application object, and the event loop's result is the exit code.
#include <QApplication>

#include "app/MainWindow.h"
#include "app/Theme.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // These two fix the settings store.
    QApplication::setOrganizationName(QStringLiteral("Tarnvik"));
    QApplication::setApplicationName(QStringLiteral("tvdesktop"));
    tarnvik::desktop::installTheme(application);
    tarnvik::desktop::MainWindow window;
    window.show();
    return application.exec();
}
