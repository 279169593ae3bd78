// Asks the user to type ERASE before a drive is cloned into an image file that will be
// overwritten; the typed text becomes the clone's confirmation.
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

namespace tarnvik::desktop {

class CloneConfirmationDialog : public QDialog {
    Q_OBJECT
public:
    // imagePath is the file the clone writes: its present contents are what will be destroyed
    // (the drive being cloned is only read).
    explicit CloneConfirmationDialog(const QString& imagePath, QWidget* parent = nullptr);

    // What the user typed; exactly "ERASE" once the dialog was accepted.
    QString confirmationText() const;

private:
    QLineEdit* confirmationEdit_ = nullptr;
    QPushButton* eraseButton_ = nullptr;  // enabled exactly while the text is "ERASE"
};

}  // namespace tarnvik::desktop
