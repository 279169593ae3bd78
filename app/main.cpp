// tvdesktop: the desktop program's entry. It reads --version alone; the other arguments go to
// the application object, and the event loop's result is the exit code.
#include <cstdio>
#include <cstring>

#include <QApplication>

#include "app/MainWindow.h"
#include "app/Theme.h"
#include "common/Version.h"

int main(int argc, char** argv) {
    // Answered before the application object, which needs a display.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("tvdesktop %s\n", tarnvik::version_text());
            return 0;
        }
    QApplication application(argc, argv);
    // These two fix the settings store.
    QApplication::setOrganizationName(QStringLiteral("Tarnvik"));
    QApplication::setApplicationName(QStringLiteral("tvdesktop"));
    application.setStyleSheet(tarnvik::desktop::themeStyleSheet());
    tarnvik::desktop::MainWindow window;
    window.show();
    return application.exec();
}
