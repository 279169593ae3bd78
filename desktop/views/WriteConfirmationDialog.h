// Asks the user to confirm the recovery of one file to a chosen path; the answer is whether
// the dialog was accepted.
#pragma once

#include <cstdint>

#include <QDialog>
#include <QString>

namespace tarnvik::desktop {

class WriteConfirmationDialog : public QDialog {
    Q_OBJECT
public:
    // byteCount is the number of bytes that will be written (the entry's size).
    WriteConfirmationDialog(const QString& targetPath, std::uint64_t byteCount, QWidget* parent = nullptr);
};

}  // namespace tarnvik::desktop
