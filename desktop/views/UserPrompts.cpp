#include "desktop/views/UserPrompts.h"

#include <QFileDialog>
#include <QMessageBox>

namespace tarnvik::desktop {

UserPrompts UserPrompts::platform() {
    UserPrompts prompts;
    prompts.existingDirectory = [](QWidget* parent, const QString& caption, const QString& startDirectory) {
        return QFileDialog::getExistingDirectory(parent, caption, startDirectory, QFileDialog::ShowDirsOnly);
    };
    prompts.warning = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox::warning(parent, title, text, QMessageBox::Ok);
    };
    return prompts;
}

}  // namespace tarnvik::desktop
