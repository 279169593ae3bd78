#include "desktop/views/CloneConfirmationDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "operations/CloneJob.h"

namespace tarnvik::desktop {
namespace {

// The clone job's own phrase, compared exactly: case-sensitive, no trimming.
const QString kConfirmationWord = QString::fromLatin1(operations::kClonePhrase);

}  // namespace

CloneConfirmationDialog::CloneConfirmationDialog(const QString& imagePath, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Erase target drive and clone?"));
    auto* layout = new QVBoxLayout(this);
    auto* warning = new QLabel(QStringLiteral("WARNING: ALL data on %1 will be permanently destroyed.").arg(imagePath),
                               this);
    warning->setWordWrap(true);
    warning->setStyleSheet(
        QStringLiteral("QLabel { color: white; background-color: %1; padding: 8px; font-weight: bold; "
                       "border-radius: 4px; }")
            .arg(QLatin1String("#EF4444")));
    layout->addWidget(warning);
    layout->addWidget(new QLabel(QStringLiteral("Type %1 to continue:").arg(kConfirmationWord), this));
    confirmationEdit_ = new QLineEdit(this);
    layout->addWidget(confirmationEdit_);

    auto* buttons = new QDialogButtonBox(this);
    eraseButton_ = buttons->addButton(QStringLiteral("Erase and clone"), QDialogButtonBox::AcceptRole);
    eraseButton_->setEnabled(false);
    buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);

    connect(eraseButton_, &QPushButton::clicked, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(confirmationEdit_, &QLineEdit::textChanged, this,
            [this](const QString& text) { eraseButton_->setEnabled(text == kConfirmationWord); });
}

QString CloneConfirmationDialog::confirmationText() const { return confirmationEdit_->text(); }

}  // namespace tarnvik::desktop
