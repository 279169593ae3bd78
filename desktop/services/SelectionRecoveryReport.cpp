/*
 * Builds the one-line summary of a finished recovery from its counts. A refused or unusable folder
 * gives a sentence of its own and ends there; otherwise the text grows clause by clause.
 * Recovered, unreadable and failed counts are always told, the others when they are above zero.
 */
#include "desktop/services/SelectionRecoveryReport.h"

namespace tarnvik::desktop {

QString selectionRecoverySummaryText(const SelectionRecoverySummary& summary) {
    switch (summary.outcome) {
    case SelectionRecoveryOutcome::FolderRefused:
        return QStringLiteral("Nothing was recovered: %1 is on the drive being recovered from.").arg(summary.folder);
    case SelectionRecoveryOutcome::FolderUnusable:
        return QStringLiteral("Nothing was recovered: the folder %1 cannot be used.").arg(summary.folder);
    case SelectionRecoveryOutcome::Finished:
    case SelectionRecoveryOutcome::Cancelled: break;
    }
    QString text = summary.recovered == 1 ? QStringLiteral("1 file recovered")
                                          : QStringLiteral("%1 files recovered").arg(summary.recovered);
    text += QStringLiteral(", %1 with unreadable bytes").arg(summary.withUnreadableBytes);
    // Each clause is filled in before it is appended, so a path that contains %1 is not taken for
    // a placeholder by a later arg.
    if (!summary.damaged.isEmpty()) {
        QString names = summary.damaged.join(QStringLiteral(", "));
        // The list holds just the first paths, the count covers them all: 25 files with 20 names
        // listed end in an ellipsis, 3 files with 3 names do not.
        if (summary.withUnreadableBytes > static_cast<std::uint64_t>(summary.damaged.size()))
            names += QStringLiteral(", …");
        text += QStringLiteral(" (zeros where the drive could not be read: %1)").arg(names);
    }
    text += QStringLiteral(", %1 failed").arg(summary.failed);
    if (summary.overwritten > 0)
        text += QStringLiteral(", %1 overwritten (their clusters hold other data now)").arg(summary.overwritten);
    if (summary.crossLinked > 0)
        text += QStringLiteral(", %1 cross-linked (other files claim their clusters too)").arg(summary.crossLinked);
    if (summary.skipped > 0) text += QStringLiteral(", %1 skipped (no clusters recorded)").arg(summary.skipped);
    if (summary.skippedRepeated > 0)
        text += QStringLiteral(", %1 skipped (their clusters were written already, as much again as the source holds)")
                    .arg(summary.skippedRepeated);
    if (summary.systemFilesLeftOut > 0)
        text += QStringLiteral(", %1 of the file system's own files left out").arg(summary.systemFilesLeftOut);
    // A cancelled recovery keeps its counts, since files written before the stop remain.
    if (summary.outcome == SelectionRecoveryOutcome::Cancelled) text = QStringLiteral("Recovery cancelled: ") + text;
    return text;
}

}  // namespace tarnvik::desktop
