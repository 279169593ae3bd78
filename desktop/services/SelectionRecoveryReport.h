// What a recovery of the entries picked in the results browser reports while it runs and when
// it ends, and the summary line shown for it.
#pragma once

#include <cstdint>
#include <vector>

#include <QString>
#include <QStringList>

#include "operations/Verdict.h"
#include "recover/RecoverResult.h"

namespace tarnvik::desktop {

struct SelectionRecoveryProgress {
    std::uint64_t filesDone = 0;   // files finished, recovered or not
    std::uint64_t filesTotal = 0;  // files picked
    std::uint64_t bytesDone = 0;   // of the picked files' sizes, the file being written included
    std::uint64_t bytesTotal = 0;
    double bytesPerSecond = 0;
    bool etaValid = false;
    std::uint64_t etaSeconds = 0;
};

enum class SelectionRecoveryOutcome {
    Finished,        // every picked entry was taken
    Cancelled,       // stopped by the user between two files
    FolderRefused,   // the folder is the source or lies on its drive; nothing was written
    FolderUnusable,  // the folder cannot be made or is not a folder; nothing was written
};

// What became of one picked entry that did not simply come back whole.
struct SelectionEntryOutcome {
    std::size_t entryIndex = 0;  // into the results the recovery was given
    operations::EntryAction action = operations::EntryAction::Recovered;
    recover::RecoverResult result;
};

// The counts are those the command line's recover prints for the same entries.
struct SelectionRecoverySummary {
    SelectionRecoveryOutcome outcome = SelectionRecoveryOutcome::Finished;
    operations::Verdict verdict = operations::Verdict::Done;
    QString folder;                         // the folder chosen, as given
    std::uint64_t recovered = 0;            // files written whole
    std::uint64_t withUnreadableBytes = 0;  // files written with bytes the source could not give (zeros there)
    std::uint64_t overwritten = 0;          // written, but their clusters hold other data by now
    std::uint64_t crossLinked = 0;          // written, but other files claim some of their clusters too
    std::uint64_t failed = 0;               // files not written, folders not made
    std::uint64_t skipped = 0;              // deleted files whose clusters were not recorded
    std::uint64_t skippedRepeated = 0;      // files not written: their clusters were written already, as far as
                                            // one recovery writes such bytes (the source's size)
    std::uint64_t systemFilesLeftOut = 0;   // the file systems' own metadata files picked, left out
    std::uint64_t bytes = 0;                // written into the files recovered whole
    QStringList failures;                   // "path: reason" for the first failures
    QStringList damaged;                    // the paths of the first files written with unreadable bytes
    std::vector<SelectionEntryOutcome> entries;  // every entry not recovered whole, in recovery order
};

// "412 files recovered, 3 with unreadable bytes (zeros where the drive could not be read: /A.JPG,
// /B.JPG, /C.JPG), 2 failed", with the overwritten, cross-linked and skipped files when there are
// any, and the reason first when the recovery did not run to its end.
QString selectionRecoverySummaryText(const SelectionRecoverySummary& summary);

}  // namespace tarnvik::desktop
