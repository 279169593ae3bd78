// The platform's own file dialogs and message boxes behind UserPrompts.
#include "desktop/views/UserPrompts.h"

#include <QFileDialog>
#include <QMessageBox>

namespace tarnvik::desktop {

UserPrompts UserPrompts::platform() {
    UserPrompts prompts;
    prompts.existingDirectory = [](QWidget* parent, const QString& caption, const QString& startDirectory) {
        return QFileDialog::getExistingDirectory(parent, caption, startDirectory, QFileDialog::ShowDirsOnly);
    };
    prompts.saveFileName = [](QWidget* parent, const QString& caption, const QString& proposedName) {
        return QFileDialog::getSaveFileName(parent, caption, proposedName);
    };
    prompts.question = [](QWidget* parent, const QString& title, const QString& text) {
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton) ==
               QMessageBox::Yes;
    };
    prompts.warning = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox::warning(parent, title, text, QMessageBox::Ok);
    };
    return prompts;
}

}  // namespace tarnvik::desktop
