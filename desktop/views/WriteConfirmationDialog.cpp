/*
 * Builds a dialog with the message above its OK and Cancel buttons, and ends it through QDialog's
 * accept or reject. It writes nothing itself: the caller acts on the dialog's result.
 */
#include "desktop/views/WriteConfirmationDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/views/ThemeLooks.h"

namespace tarnvik::desktop {

WriteConfirmationDialog::WriteConfirmationDialog(const QString& targetPath, std::uint64_t byteCount, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Recover file"));
    auto* layout = new QVBoxLayout(this);
    // Both values go into one arg call, which fills the markers in a single pass, so a path that
    // itself contains %2 is shown unchanged.
    auto* text =
        new QLabel(QStringLiteral(
                       "Recover to:\n%1\n\n%2 bytes will be written.\n\nYour source device will not be modified.")
                       .arg(targetPath, QString::number(byteCount)),
                   this);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    markPrimary(buttons->button(QDialogButtonBox::Ok));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

}  // namespace tarnvik::desktop
