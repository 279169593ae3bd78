// A deep scan as a job: every carved file reported and, with a recovery folder, recovered as it
// is found (named type_offset.extension, never replacing), failures counted, progress and
// cancelling from the worker's own callbacks, and the end learnt by waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>

#include "operations/DeepScanJob.h"
#include "operations/OutputFolder.h"
#include "tests/support/MemoryBlockSource.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using testkit::shell_quote;
namespace fs = std::filesystem;

namespace {

struct Planted {
    std::vector<std::uint8_t> disk, jpeg, png;
};

// A real JPEG at 12345 and a real PNG at 600001 on an otherwise empty 1 MiB disk.
bool plant(const testkit::TempDir& dir, Planted& p) {
    if (!testkit::run_or_fail("convert -size 160x120 plasma:fractal " + shell_quote((dir / "a.jpg").string()) +
                              " && convert -size 90x60 gradient:red-blue " + shell_quote((dir / "b.png").string())))
        return false;
    p.jpeg = testkit::read_file_bytes(dir / "a.jpg");
    p.png = testkit::read_file_bytes(dir / "b.png");
    p.disk.assign(1024 * 1024, 0);
    std::copy(p.jpeg.begin(), p.jpeg.end(), p.disk.begin() + 12345);
    std::copy(p.png.begin(), p.png.end(), p.disk.begin() + 600001);
    return true;
}

// The callbacks in the order they came, from the one worker thread.
struct Recorder {
    std::vector<std::string> events;
    std::vector<recover::PlacedFile> placed;
    std::thread::id thread;
    bool one_thread = true;

    operations::DeepScanCallbacks callbacks() {
        operations::DeepScanCallbacks c;
        c.on_file_found = [this](const scan::CarvedFile& f) {
            note();
            events.push_back("found " + std::to_string(f.offset));
        };
        c.on_file_recovered = [this](const scan::CarvedFile& f, const recover::PlacedFile& p) {
            note();
            events.push_back("recovered " + std::to_string(f.offset));
            placed.push_back(p);
        };
        return c;
    }
    void note() {
        if (thread == std::thread::id()) thread = std::this_thread::get_id();
        one_thread = one_thread && thread == std::this_thread::get_id() && thread != main;
    }
    const std::thread::id main = std::this_thread::get_id();
};

// The user's confirmation of a recovery folder, as the CLI gives it.
safety::ConfirmationToken folder_token(const fs::path& folder) {
    return *safety::issue_confirmation_token(operations::output_folder_confirmation(folder.string()), folder.string());
}

// The planted disk and a recovery folder for it.
class DeepScanJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testkit::missing_tool({"convert"}).empty()) GTEST_SKIP() << "needs convert on PATH";
        ASSERT_TRUE(plant(dir, p));
        source.emplace(p.disk);
        fs::create_directory(dir / "out");
        folder.emplace((dir / "out").string(), folder_token(dir / "out"));
    }
    testkit::TempDir dir;
    Planted p;
    std::optional<testkit::MemoryBlockSource> source;
    std::optional<recover::RecoveryFolder> folder;
};

}  // namespace

// Each carved file is recovered as it is found and told of once it is on the disk, which with
// files finished in batches is by the end of the scan at the latest.
TEST_F(DeepScanJobTest, RecoversEveryCarvedFileAsItIsFound) {
    for (const std::string suffix : {"", "_1"}) {
        Recorder rec;
        operations::DeepScanJob job(*source, {}, rec.callbacks(), &*folder);
        job.start();
        const auto outcome = job.wait();
        EXPECT_EQ(outcome.scan.status, scan::DeepScanStatus::Completed);
        EXPECT_EQ(outcome.recover_failures, 0u);
        EXPECT_TRUE(rec.one_thread);
        EXPECT_EQ(rec.events,
                  (std::vector<std::string>{"found 12345", "found 600001", "recovered 12345", "recovered 600001"}));
        ASSERT_EQ(rec.placed.size(), 2u);
        // A second run into the same folder keeps the first files and numbers its own.
        EXPECT_EQ(rec.placed[0].path, folder->root() + "/jpeg_12345" + suffix + ".jpg");
        EXPECT_EQ(rec.placed[1].path, folder->root() + "/png_600001" + suffix + ".png");
        EXPECT_EQ(testkit::read_file_bytes(rec.placed[0].path), p.jpeg);
        EXPECT_EQ(testkit::read_file_bytes(rec.placed[1].path), p.png);
    }

    // Without a folder the files are only reported.
    Recorder rec;
    operations::DeepScanJob job(*source, {}, rec.callbacks());
    job.start();
    EXPECT_EQ(job.wait().scan.carved.size(), 2u);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"found 12345", "found 600001"}));
}

TEST_F(DeepScanJobTest, CountsFilesThatCannotBeRecovered) {
    fs::remove(dir / "out");  // taken away once opened
    Recorder rec;
    operations::DeepScanJob job(*source, {}, rec.callbacks(), &*folder);
    job.start();
    const auto outcome = job.wait();
    EXPECT_EQ(outcome.scan.status, scan::DeepScanStatus::Completed);
    EXPECT_EQ(outcome.recover_failures, 2u);
    ASSERT_EQ(rec.placed.size(), 2u);
    for (const auto& placed : rec.placed) {
        EXPECT_NE(placed.result.status(), safety::OperationStatus::Success);
        EXPECT_FALSE(placed.result.message.empty());
    }
}

// The CLI's way: progress on the worker, cancelling from inside it, the end learnt by waiting.
TEST(DeepScanJob, ProgressAndCancelFromTheWorker) {
    testkit::MemoryBlockSource source(std::vector<std::uint8_t>(64u << 20, 0));
    operations::DeepScanJob* running = nullptr;
    std::atomic<int> reports{0};
    operations::DeepScanCallbacks callbacks;
    callbacks.on_progress = [&](const scan::ScanProgress& p) {
        EXPECT_EQ(p.bytes_total, 64u << 20);
        if (++reports == 1) running->cancel();
    };
    operations::DeepScanJob job(source, {}, std::move(callbacks));
    running = &job;
    // Before the first piece the total is known already.
    EXPECT_EQ(job.progress().bytes_total, 64u << 20);
    EXPECT_EQ(job.progress().bytes_done, 0u);
    job.start();
    const auto outcome = job.wait();
    EXPECT_EQ(outcome.scan.status, scan::DeepScanStatus::Cancelled);
    EXPECT_LT(outcome.scan.bytes_swept, 64u << 20);
    EXPECT_EQ(reports.load(), 1);
}

// A scan that resumes from its checkpoint recovers the files the checkpoint holds and the
// folder lacks (an earlier run was stopped or killed before it recovered them); files the folder
// holds whole are left alone, and nothing is swept twice.
TEST_F(DeepScanJobTest, AResumedScanRecoversTheCheckpointsFilesTheFolderLacks) {
    operations::DeepScanSettings settings;
    settings.checkpoint_path = (dir / "ck").string();
    {
        Recorder rec;
        operations::DeepScanJob job(*source, settings, rec.callbacks(), &*folder);
        job.start();
        ASSERT_EQ(job.wait().scan.status, scan::DeepScanStatus::Completed);
        ASSERT_EQ(rec.placed.size(), 2u);
    }
    fs::remove(dir / "out" / "png_600001.png");

    recover::RecoveryFolder again((dir / "out").string(), folder_token(dir / "out"));
    Recorder rec;
    operations::DeepScanJob job(*source, settings, rec.callbacks(), &again);
    job.start();
    const auto outcome = job.wait();
    EXPECT_EQ(outcome.scan.status, scan::DeepScanStatus::Completed);
    EXPECT_EQ(outcome.scan.carved.size(), 2u);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"recovered 600001"}));
    EXPECT_EQ(testkit::read_file_bytes(dir / "out" / "png_600001.png"), p.png);
    EXPECT_EQ(testkit::files_below(dir / "out").size(), 2u);

    // A new recovery into the same folder recognises every file as already there.
    recover::RecoveryFolder third((dir / "out").string(), folder_token(dir / "out"));
    Recorder again_rec;
    operations::DeepScanJob fresh(*source, {}, again_rec.callbacks(), &third);
    fresh.start();
    fresh.wait();
    ASSERT_EQ(again_rec.placed.size(), 2u);
    for (const auto& placed : again_rec.placed) EXPECT_EQ(placed.result.code, recover::RecoverCode::AlreadyThere);
    EXPECT_EQ(testkit::files_below(dir / "out").size(), 2u);
}
