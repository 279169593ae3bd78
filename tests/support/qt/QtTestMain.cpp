// The main of the Qt tests: one QApplication for the whole run on the offscreen platform, with
// the program's organisation and application names, Qt's test mode for standard paths, and a
// settings store of this process's own in a fresh folder: settings a test writes never reach
// the user's store, an earlier run's or that of a test binary running at the same time. The
// store is an INI file on every platform: Windows' native store is the registry, which
// QSettings::setPath does not move. The variables are set here rather than by the caller
// because wine does not pass on those that start with QT_.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's warnings on standard error beside the test's output (on Windows they go to the
    // debugger otherwise).
    qputenv("QT_FORCE_STDERR_LOGGING", "1");
    QStandardPaths::setTestModeEnabled(true);
    const QTemporaryDir settingsDir;
    if (!settingsDir.isValid()) return 1;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tarnvik"));
    QApplication::setApplicationName(QStringLiteral("tvdesktop"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
