// The platform's own file dialogs and message boxes behind UserPrompts.
#include "desktop/views/UserPrompts.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace tarnvik::desktop {

// The lambdas capture nothing, so the returned set depends on no other object and can be copied or
// kept freely.
UserPrompts UserPrompts::platform() {
    UserPrompts prompts;
    prompts.existingDirectory = [](QWidget* parent, const QString& caption, const QString& startDirectory) {
        return QFileDialog::getExistingDirectory(parent, caption, startDirectory, QFileDialog::ShowDirsOnly);
    };
    // The proposed name may carry a folder, where the dialog then opens. Qt's dialog itself asks
    // before an existing file is chosen.
    prompts.saveFileName = [](QWidget* parent, const QString& caption, const QString& proposedName) {
        return QFileDialog::getSaveFileName(parent, caption, proposedName);
    };
    prompts.openFileName = [](QWidget* parent, const QString& caption, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
    };
    // Comparing with Yes turns every other way of closing the box, Escape included, into false.
    prompts.question = [](QWidget* parent, const QString& title, const QString& text) {
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton) ==
               QMessageBox::Yes;
    };
    prompts.warning = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox::warning(parent, title, text, QMessageBox::Ok);
    };
    // fromLocalFile makes a file URL; parsed as a plain URL, a Windows path's drive letter would
    // be taken for the scheme.
    prompts.openFolder = [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
    return prompts;
}

}  // namespace tarnvik::desktop
