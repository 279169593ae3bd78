// tvdesktop: the desktop program's entry. Of its own it reads only --help and --version, answered
// before the application object, which needs a display; every other argument goes to the
// application object (Qt's -platform, -style, ...), and the event loop's result is the exit code.
// Without a display it says so instead of letting Qt abort.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <QApplication>

#include "app/FontFallbacks.h"
#include "app/MainWindow.h"
#include "app/Theme.h"
#include "common/Version.h"

namespace {

const char* const kHelp =
    "Usage: tvdesktop [--help] [--version]\n"
    "\n"
    "Tarnvik's desktop program: lists the drives with their health and partitions, finds live and\n"
    "deleted files on FAT32, NTFS and exFAT (quick scan) and carves files by their contents (deep\n"
    "scan), recovers them to another drive, and clones a failing drive into a verified image.\n"
    "It never writes to the drive it reads.\n"
    "\n"
    "It runs as the user who starts it. Drives that user may not read are opened for it after\n"
    "\"Grant access to drives\" on the dashboard, read-only, through udisks or through pkexec and\n"
    "tarnvik-open-drives.\n"
    "\n"
    "Options:\n"
    "  -h, --help   print this text and exit\n"
    "  --version    print the version and exit\n"
    "\n"
    "Qt's own options (-platform, -style, ...) are accepted as well.\n"
    "The command-line tool is tarnvik (tarnvik --help).\n";

// Only X and Wayland platforms need a display named by the environment.
#if !defined(_WIN32) && !defined(__APPLE__)
const char* const kNoDisplay =
    "tvdesktop needs a graphical display (no DISPLAY or WAYLAND_DISPLAY is set); the command-line tool is tarnvik\n";

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Whether Qt will look for an X or Wayland display: the platform asked for (by -platform or
// QT_QPA_PLATFORM) is one of those, or none is asked for. Others (offscreen, vnc, eglfs) need none.
bool needsDisplay(int argc, char** argv) {
    std::string_view platform = isSet("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "";
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) platform = argv[i + 1];
    return platform.empty() || platform.starts_with("xcb") || platform.starts_with("wayland");
}
#endif

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("tvdesktop %s\n", tarnvik::version_text());
            return 0;
        }
    }
#if !defined(_WIN32) && !defined(__APPLE__)
    if (needsDisplay(argc, argv) && !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY")) {
        std::fputs(kNoDisplay, stderr);
        return 1;
    }
#endif
    QApplication application(argc, argv);
    // These two fix the settings store.
    QApplication::setOrganizationName(QStringLiteral("Tarnvik"));
    QApplication::setApplicationName(QStringLiteral("tvdesktop"));
    tarnvik::desktop::addFontFallbacks();
    tarnvik::desktop::installTheme(application);
    tarnvik::desktop::MainWindow window;
    window.show();
    return application.exec();
}
