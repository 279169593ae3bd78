// The platform dialogs through which a view asks the user something outside its own window: a
// folder or a file to pick, a question or a warning to answer; and the file manager showing a
// folder. Tests hand in their own answers instead.
#pragma once

#include <functional>

#include <QString>

class QWidget;

namespace tarnvik::desktop {

struct UserPrompts {
    // The directory picked (directories only), or an empty string when the user cancelled.
    std::function<QString(QWidget* parent, const QString& caption, const QString& startDirectory)> existingDirectory;
    // The file to write (any name, no filter), or an empty string when the user cancelled.
    std::function<QString(QWidget* parent, const QString& caption, const QString& proposedName)> saveFileName;
    // An existing file to open, shown through filter ("Disk images (*.img *.dd)"), or an empty
    // string when the user cancelled.
    std::function<QString(QWidget* parent, const QString& caption, const QString& filter)> openFileName;
    // A question box with Yes and No and no default button; true only for Yes.
    std::function<bool(QWidget* parent, const QString& title, const QString& text)> question;
    // A warning box with a single OK button.
    std::function<void(QWidget* parent, const QString& title, const QString& text)> warning;
    // Shows a folder in the desktop's file manager.
    std::function<void(const QString& folder)> openFolder;

    // QFileDialog, QMessageBox and QDesktopServices.
    static UserPrompts platform();
};

}  // namespace tarnvik::desktop
