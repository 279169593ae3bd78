// Asks the user to confirm a clone into an image file, in the words of what it will do: create a
// new file (with its size), destroy what an existing file holds (typing ERASE), or resume the
// interrupted clone whose map lies beside the image; a map that cannot be used is explained and
// nothing can be confirmed. What the user confirmed becomes the clone's confirmation.
#pragma once

#include <QDialog>
#include <QString>

#include "operations/CloneTarget.h"

class QLineEdit;
class QPushButton;

namespace tarnvik::desktop {

class CloneConfirmationDialog : public QDialog {
    Q_OBJECT
public:
    // imagePath is the file the clone writes, target what inspect_clone_target found there (the
    // drive being cloned is only read).
    CloneConfirmationDialog(const QString& imagePath, const operations::CloneTarget& target, QWidget* parent = nullptr);

    // What confirms the clone: for an existing file what the user typed (exactly "ERASE" once
    // the dialog was accepted); for a new file or a resumed clone, accepting is the confirmation
    // and this is the clone phrase.
    QString confirmationText() const;

private:
    QLineEdit* confirmationEdit_ = nullptr;  // existing files only
    QPushButton* confirmButton_ = nullptr;   // for an existing file enabled exactly while the text is "ERASE"
};

}  // namespace tarnvik::desktop
