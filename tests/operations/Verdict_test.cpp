// The verdicts both programs tell: what became of a file from its recovery's result and what the
// scan knew of its clusters, the sentence the desktop shows for it, how a quick scan, a deep scan
// and a clone ended, and unreadable blocks merged into the areas people are told of.
#include <gtest/gtest.h>

#include "operations/TreeRecovery.h"
#include "operations/Verdict.h"

using namespace tarnvik;
using operations::EntryAction;
using operations::Verdict;
using recover::RecoverCode;
using scan::Recoverability;

namespace {

recover::RecoverResult result(RecoverCode code, std::uint64_t unreadable = 0, std::string message = {}) {
    recover::RecoverResult r;
    r.code = code;
    r.unreadable_bytes = unreadable;
    r.message = std::move(message);
    return r;
}

}  // namespace

TEST(Verdict, WhatBecameOfAFileAndHowItIsSaid) {
    struct Case {
        RecoverCode code;
        Recoverability recoverability;
        EntryAction action;
        bool written;
        const char* text;
    };
    const Case cases[] = {
        {RecoverCode::Ok, Recoverability::NotDeleted, EntryAction::Recovered, true, "Recovered"},
        {RecoverCode::Ok, Recoverability::ClustersFree, EntryAction::Recovered, true, "Recovered"},
        // Written with zeros where the drive could not be read: recovered, never "Failed".
        {RecoverCode::Unreadable, Recoverability::Unknown, EntryAction::PartlyUnreadable, true,
         "Recovered with 4096 unreadable bytes"},
        // Clusters another file took: whatever was read is not this file's content any more.
        {RecoverCode::Ok, Recoverability::ClustersReused, EntryAction::Overwritten, true,
         "Overwritten: its clusters hold other data now"},
        {RecoverCode::Unreadable, Recoverability::ClustersReused, EntryAction::Overwritten, true,
         "Overwritten: its clusters hold other data now"},
        // Another live file claims some of its clusters: written, but which file they hold is unknown.
        {RecoverCode::Ok, Recoverability::CrossLinked, EntryAction::CrossLinked, true,
         "Cross-linked: another file claims some of its clusters too"},
        {RecoverCode::Repetitive, Recoverability::CrossLinked, EntryAction::Failed, false, "Failed: disk full"},
        {RecoverCode::Cancelled, Recoverability::NotDeleted, EntryAction::Cancelled, false, "Interrupted"},
        {RecoverCode::WriteFailed, Recoverability::NotDeleted, EntryAction::Failed, false, "Failed: disk full"},
        {RecoverCode::Denied, Recoverability::NotDeleted, EntryAction::Failed, false, "Failed: disk full"},
    };
    for (const auto& c : cases) {
        const auto r = result(c.code, 4096, "disk full");
        const auto action = operations::entry_action(r, c.recoverability);
        EXPECT_EQ(action, c.action) << c.text;
        EXPECT_EQ(operations::entry_written(action), c.written) << c.text;
        EXPECT_EQ(operations::entry_outcome_text(action, r), c.text);
    }
}

TEST(Verdict, HowAJobEnded) {
    scan::ScanResults listed;
    listed.outcome = scan::ScanOutcome::Parsed;
    scan::ScanResults blank;
    scan::ScanResults holes = listed;
    holes.read_failures = {{4096, 512}};
    scan::ScanResults unreadableBlank = blank;
    unreadableBlank.read_failures = {{0, 512}};
    EXPECT_EQ(operations::quick_scan_verdict(listed), Verdict::Done);
    EXPECT_EQ(operations::quick_scan_verdict(blank), Verdict::NothingFound);
    EXPECT_EQ(operations::quick_scan_verdict(holes), Verdict::Unreadable);
    EXPECT_EQ(operations::quick_scan_verdict(unreadableBlank), Verdict::Unreadable);

    scan::DeepScanResult swept;
    swept.status = scan::DeepScanStatus::Completed;
    auto damaged = swept;
    damaged.defects = {{0, 4096, 5}};
    auto cancelled = damaged;
    cancelled.status = scan::DeepScanStatus::Cancelled;
    EXPECT_EQ(operations::deep_scan_verdict(swept, 0, 0), Verdict::Done);
    EXPECT_EQ(operations::deep_scan_verdict(damaged, 0, 0), Verdict::Unreadable);
    EXPECT_EQ(operations::deep_scan_verdict(swept, 0, 1), Verdict::Unreadable);
    EXPECT_EQ(operations::deep_scan_verdict(damaged, 1, 0), Verdict::Failed);
    EXPECT_EQ(operations::deep_scan_verdict(cancelled, 1, 1), Verdict::Cancelled);

    operations::TreeRecoveryTotals totals;
    EXPECT_EQ(totals.verdict(), Verdict::Done);
    totals.unreadable = 8;
    EXPECT_EQ(totals.verdict(), Verdict::Unreadable);
    totals.failed = 1;
    EXPECT_EQ(totals.verdict(), Verdict::Failed);
    totals.stopped = true;
    EXPECT_EQ(totals.verdict(), Verdict::Cancelled);

    target::CloneResult clone;
    EXPECT_EQ(operations::clone_verdict(clone), Verdict::Done);
    clone.code = target::CloneCode::Unreadable;
    EXPECT_EQ(operations::clone_verdict(clone), Verdict::Unreadable);
    clone.code = target::CloneCode::VerificationFailed;
    EXPECT_EQ(operations::clone_verdict(clone), Verdict::Failed);
}

// Blocks that touch or overlap are one area, in offset order, whatever order the sweep found
// them in; each keeps the error code of its first block.
TEST(Verdict, UnreadableBlocksAreMergedIntoAreas) {
    const std::vector<scan::DefectRegion> blocks = {
        {8192, 4096, 5}, {0, 4096, 61}, {4096, 4096, 5}, {65536, 4096, 5}, {66000, 8192, 5}};
    const auto areas = operations::merged_defects(blocks);
    EXPECT_EQ(areas, (std::vector<scan::DefectRegion>{{0, 12288, 61}, {65536, 8656, 5}}));
    EXPECT_EQ(operations::defect_bytes(areas), 12288u + 8656u);
    EXPECT_TRUE(operations::merged_defects({}).empty());
}
