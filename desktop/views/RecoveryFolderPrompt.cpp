/*
 * Asks for a destination folder and returns it only once it has passed the other-drive check and
 * been confirmed; otherwise the result is empty.
 */
#include "desktop/views/RecoveryFolderPrompt.h"

namespace tarnvik::desktop {

QString askRecoveryFolder(const UserPrompts& prompts, QWidget* parent, const OtherDriveCheck& isOnOtherDrive,
                          const QString& physicalPath, const QString& startFolder, qsizetype fileCount) {
    // A prompt that is not set counts as a cancelled one.
    const QString folder = prompts.existingDirectory
                               ? prompts.existingDirectory(parent, QStringLiteral("Recover selected files to"),
                                                           startFolder)
                               : QString();
    if (folder.isEmpty()) return {};
    if (!isOnOtherDrive(folder, physicalPath)) {
        warnSameDrive(prompts, parent, OutputKind::Folder);
        return {};
    }
    // The folder is filled in last, so a "%1" in its name is not taken for a placeholder.
    const QString question = QStringLiteral(
                                 "Recover %1 selected file(s) to:\n%2\n\nYour source device will not be modified.")
                                 .arg(fileCount)
                                 .arg(folder);
    // Without a question prompt nobody can confirm, so the answer is no.
    if (!prompts.question || !prompts.question(parent, QStringLiteral("Recover selected files"), question)) return {};
    return folder;
}

}  // namespace tarnvik::desktop
