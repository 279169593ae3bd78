// The clone service on the shared clone job: only the clone phrase confirms, a failing drive is
// cloned in passes whose phases are reported with the command line's outcome text, the same
// clone started again resumes from its map, a clone that cannot start says why, and an image is
// cloned with the map of its rescue named for it.
#include <gtest/gtest.h>

#include <set>

#include <QSignalSpy>

#include "desktop/services/CloneServiceInProcess.h"
#include "tests/desktop/services/SignalWait.h"
#include "tests/support/RecordingRawDevice.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using desktop::CloneServiceInProcess;
using safety::OperationStatus;

// A refused phrase is not a failure to start: startClone returns true for all four phrases, and
// the refusal arrives through cloneFinished as a result with status Denied. The test therefore
// waits for that signal every time and reads the status from the result.
TEST(CloneService, OnlyTheClonePhraseConfirms) {
    testkit::TempDir dir;
    const auto bytes = testkit::pseudo_random_bytes(1 << 20, 5);
    testkit::write_file_bytes(dir / "drive.img", bytes);
    CloneServiceInProcess service;
    QSignalSpy finished(&service, &CloneServiceInProcess::cloneFinished);
    // The refused phrases differ from the accepted one by case, by one trailing space and by being
    // empty, so a comparison that trims or ignores case would fail here.
    const std::pair<const char*, OperationStatus> cases[] = {{"erase", OperationStatus::Denied},
                                                             {"ERASE ", OperationStatus::Denied},
                                                             {"", OperationStatus::Denied},
                                                             {"ERASE", OperationStatus::Success}};
    for (const auto& [typed, status] : cases) {
        // Each phrase gets its own target, so a file found later can only come from the clone
        // started with that phrase.
        const auto image = dir / ("clone-" + std::string(typed) + ".img");
        // The spy keeps the signals of earlier rounds, so it is emptied before the start;
        // otherwise at(0) would be the previous phrase's result.
        finished.clear();
        ASSERT_TRUE(service.startClone((dir / "drive.img").string(), image.string(), typed));
        // Asked before waiting for the first clone's signal. The second start has to be turned
        // down even when the phrase of the first is one that will be denied.
        EXPECT_FALSE(service.startClone((dir / "drive.img").string(), image.string(), typed)) << "one at a time";
        ASSERT_TRUE(testkit::wait_for_count(finished, 1)) << typed;
        const auto result = finished.at(0).at(0).value<target::CloneResult>();
        EXPECT_EQ(result.status(), status) << typed;
        if (status == OperationStatus::Denied) {
            EXPECT_EQ(result.message, "Clone denied: no valid confirmation token.") << typed;
            // A denied clone must not even create its target.
            EXPECT_FALSE(std::filesystem::exists(image)) << typed;
        } else {
            EXPECT_EQ(result.bytes_copied, bytes.size());
            EXPECT_TRUE(testkit::read_file_bytes(image) == bytes);
        }
    }
}

TEST(CloneService, AFailingDriveIsClonedInPassesAndTheSameCloneResumes) {
    testkit::TempDir dir;
    const auto bytes = testkit::pseudo_random_bytes(8 << 20, 7);
    testkit::write_file_bytes(dir / "drive.img", bytes);
    auto log = std::make_shared<testkit::DriveReadLog>();
    // One area fails: 64 KiB from 3 MiB on, bytes 3145728 to 3211263. The log is shared with the
    // opener, so reads can be counted from here across both clones.
    CloneServiceInProcess service(testkit::recording_opener(log, {{3 << 20, 64 << 10}}));
    QSignalSpy finished(&service, &CloneServiceInProcess::cloneFinished);
    // A set, because progress is reported many times within a phase and only which phases occurred
    // matters. It is read after the first clone has finished.
    std::set<target::ClonePhase> phases;
    QObject::connect(&service, &CloneServiceInProcess::cloneProgress,
                     [&](const operations::CloneJobProgress& p) { phases.insert(p.info.phase); });
    const auto image = (dir / "copy.img").string();

    ASSERT_TRUE(service.startClone((dir / "drive.img").string(), image, "ERASE"));
    ASSERT_TRUE(testkit::wait_for_count(finished, 1));
    auto result = finished.at(0).at(0).value<target::CloneResult>();
    EXPECT_EQ(result.code, target::CloneCode::Unreadable) << result.message;
    EXPECT_EQ(operations::clone_verdict(result), operations::Verdict::Unreadable);
    // The reported range must be exactly the failing one, not rounded out to the larger reads that
    // first ran into it.
    EXPECT_EQ(result.bad_ranges, (std::vector<target::ByteRange>{{3 << 20, 64 << 10}}));
    EXPECT_TRUE(
        target::clone_outcome_text(result).starts_with("Clone finished: 65536 bytes in 1 area could not be read"))
        << target::clone_outcome_text(result);
    // Only these three phases are required; others may be reported without failing the test.
    for (auto phase : {target::ClonePhase::Copying, target::ClonePhase::Trimming, target::ClonePhase::Verifying})
        EXPECT_TRUE(phases.count(phase)) << operations::clone_phase_name(phase);
    // The map lies beside the image under the image's full name plus .map. The second clone is
    // given no map, only the same source and image.
    EXPECT_TRUE(std::filesystem::exists(image + ".map"));

    // Started again, it reads only what its map does not call rescued.
    const auto firstReads = log->calls();
    finished.clear();
    ASSERT_TRUE(service.startClone((dir / "drive.img").string(), image, "ERASE"));
    ASSERT_TRUE(testkit::wait_for_count(finished, 1));
    result = finished.at(0).at(0).value<target::CloneResult>();
    EXPECT_EQ(result.code, target::CloneCode::Unreadable);
    // The log goes on counting over both clones, so the first total is subtracted. The resumed
    // clone may still read something, but less than half as many times as the first, and its
    // result is still Unreadable because the area still fails.
    EXPECT_LT(log->calls() - firstReads, firstReads / 2);
}

TEST(CloneService, ACloneThatCannotStartSaysWhy) {
    testkit::TempDir dir;
    testkit::write_file_bytes(dir / "drive.img", std::vector<std::uint8_t>(1 << 20, 1));
    CloneServiceInProcess service;
    QSignalSpy failed(&service, &CloneServiceInProcess::failed);
    // Pairs of a source and the exact text shown to the user, so a change of wording in the
    // service has to be made here too.
    const std::pair<std::string, QString> cases[] = {
        {(dir / "missing.img").string(), "Could not open the source device to clone it."},
        {(dir / "drive.img").string(), "That image file is on the same drive you're cloning. Choose an image file on a "
                                       "separate drive."},
    };
    for (const auto& [source, why] : cases) {
        failed.clear();
        // In the second case the drive is its own target, which puts source and image on the same
        // drive; the missing source gets an ordinary separate target.
        const auto image = source == (dir / "drive.img").string() ? source : (dir / "copy.img").string();
        // The start is accepted even though the clone cannot run: the reason comes later, through
        // failed.
        ASSERT_TRUE(service.startClone(source, image, "ERASE"));
        ASSERT_TRUE(testkit::wait_for_count(failed, 1));
        EXPECT_EQ(failed.at(0).at(0).toString(), why);
        // The service must be idle again once failed has been seen, or the next case could not
        // start.
        EXPECT_FALSE(service.isRunning());
    }
    // The refused clone named the source as its target, so the source is compared byte for byte
    // with what was written at the start.
    EXPECT_EQ(testkit::read_file_bytes(dir / "drive.img"), std::vector<std::uint8_t>(1 << 20, 1));
}

// An image opened with the map of its rescue is cloned with it: what that rescue lost stays lost
// in the clone (its map names the area), and a map of another image stops the clone with the
// reason.
TEST(CloneService, AnImageIsClonedWithTheMapNamedForIt) {
    testkit::TempDir dir;
    testkit::write_file_bytes(dir / "rescued.img", testkit::pseudo_random_bytes(1 << 20, 9));
    const auto write_text = [](const std::filesystem::path& path, const std::string& text) {
        testkit::write_file_bytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    };
    // Kept away from the image, so that only the map named for it can say what it lost.
    write_text(dir / "maps-rescue.map", "0 + 1\n0x0 0x20000 +\n0x20000 0x2000 -\n0x22000 0xDE000 +\n");
    // This map accounts for only 0x1000 bytes, 4 KiB of a 1 MiB image, which is how it is told to
    // belong to another image.
    write_text(dir / "maps-small.map", "0 + 1\n0x0 0x1000 +\n");
    CloneServiceInProcess service;
    QSignalSpy finished(&service, &CloneServiceInProcess::cloneFinished);
    QSignalSpy failed(&service, &CloneServiceInProcess::failed);

    ASSERT_TRUE(service.startClone((dir / "rescued.img").string(), (dir / "copy.img").string(), "ERASE",
                                   (dir / "maps-rescue.map").string()));
    ASSERT_TRUE(testkit::wait_for_count(finished, 1));
    const auto result = finished.at(0).at(0).value<target::CloneResult>();
    EXPECT_EQ(result.code, target::CloneCode::Unreadable) << result.message;
    // The image file itself reads without error, so this range can only come from the map. There
    // the areas join up as 0x20000 + 0x2000 = 0x22000 and 0x22000 + 0xDE000 = 0x100000, exactly
    // the image's 1 MiB.
    EXPECT_EQ(result.bad_ranges, (std::vector<target::ByteRange>{{0x20000, 0x2000}}));

    ASSERT_TRUE(service.startClone((dir / "rescued.img").string(), (dir / "other.img").string(), "ERASE",
                                   (dir / "maps-small.map").string()));
    ASSERT_TRUE(testkit::wait_for_count(failed, 1));
    EXPECT_TRUE(failed.at(0).at(0).toString().startsWith("Could not clone the image: the map "))
        << failed.at(0).at(0).toString().toStdString();
    EXPECT_TRUE(failed.at(0).at(0).toString().endsWith("it is the map of another image."))
        << failed.at(0).at(0).toString().toStdString();
    // The wrong map has to stop the clone without leaving a target behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "other.img"));
}
