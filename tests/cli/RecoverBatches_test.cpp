// tarnvik recover finishes its files in batches. Killed (SIGKILL) in the middle of one, it
// leaves only whole files under their names (the batch's files wait under temporary names),
// and the next run into the folder removes those and recovers the rest without copies;
// interrupted (Ctrl-C) in the middle of one, it finishes and reports the files complete by then.
// Processes signalled by their process ids: POSIX only.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "output/FileTarget.h"
#include "tests/support/StartedProcess.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using namespace tarnvik::testkit;
namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 1200;

std::string q(const fs::path& p) { return shell_quote(p.string()); }

// A FAT32 card with kFiles files of 16 KB in three folders (mkfs.vfat, mcopy), and their bytes
// by path.
class RecoverBatches : public ::testing::Test {
protected:
    void SetUp() override {
        TARNVIK_REQUIRE_TOOLS("mkfs.vfat", "mcopy", "truncate");
        ASSERT_TRUE(run_or_fail("truncate -s 64M " + q(image) + " && mkfs.vfat -F 32 " + q(image) + " >/dev/null"));
        for (int i = 0; i < kFiles; ++i) {
            const std::string path = "/D" + std::to_string(i % 3) + "/F" + std::to_string(i) + ".BIN";
            files[path] = pseudo_random_bytes(16 * 1024 + i, 2800 + i);
            fs::create_directories(dir / ("src" + path.substr(0, 3)));
            write_file_bytes(dir / ("src" + path), files[path]);
        }
        ASSERT_TRUE(
            run_or_fail("cd " + q(dir / "src") + " && MTOOLS_SKIP_CHECK=1 mcopy -s -i " + q(image) + " D0 D1 D2 ::/"));
    }

    struct Seen {
        std::size_t named = 0, temporary = 0;
    };
    // What the output folder holds now: files under their names, and temporary files.
    Seen look(const fs::path& out) const {
        Seen seen;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(out, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (!it->is_regular_file(ec)) continue;
            if (target::is_temporary_name(it->path().filename().string())) ++seen.temporary;
            else ++seen.named;
        }
        return seen;
    }

    // Starts a recovery into out and sends it signal once it is in the middle of a batch: an
    // earlier batch named, and at least min_temporary files of the next one written and waiting.
    // What the folder held then; false when the run ended first (the test then tries again).
    bool signal_mid_batch(const fs::path& out, const fs::path& log, int signal_number, Seen& at_signal) {
        fs::remove_all(out);
        StartedProcess run({tarnvik_cli_path(), "recover", image.string(), "--out", out.string(), "--json"}, log);
        if (!run.started()) return false;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (run.running() && std::chrono::steady_clock::now() < give_up) {
            const Seen seen = look(out);
            if (seen.named > 0 && seen.temporary >= 20) {
                run.signal(signal_number);
                at_signal = seen;
                status = run.wait();
                return true;
            }
        }
        run.wait();
        return false;
    }

    // Every file under its name in out holds exactly the bytes of its file on the card; no
    // ".incomplete" copy and no numbered copy exists.
    void expect_only_whole_files(const fs::path& out) const {
        for (const auto& [path, bytes] : files_below(out)) {
            if (target::is_temporary_name(fs::path(path).filename().string())) continue;
            const auto it = files.find(path);
            ASSERT_NE(it, files.end()) << "not a file of the card: " << path;
            EXPECT_TRUE(bytes == it->second) << "not whole: " << path;
        }
    }

    TempDir dir;
    fs::path image = dir / "card.img";
    std::map<std::string, std::vector<std::uint8_t>> files;
    int status = -1;
};

std::vector<nlohmann::json> json_lines(const fs::path& log) {
    const auto bytes = read_file_bytes(log);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::vector<nlohmann::json> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line.front() == '{') lines.push_back(nlohmann::json::parse(line, nullptr, false));
    return lines;
}

}  // namespace

TEST_F(RecoverBatches, AKillInTheMiddleOfABatchLeavesOnlyWholeFilesAndTheNextRunClearsTheRest) {
    const auto out = dir / "out";
    Seen at_kill;
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt)
        caught = signal_mid_batch(out, dir / "kill.log", SIGKILL, at_kill);
    ASSERT_TRUE(caught) << "every run ended before it could be killed in the middle of a batch";
    EXPECT_EQ(status, 128 + SIGKILL);
    const Seen left = look(out);
    EXPECT_GE(left.temporary, 1u);  // the open batch's files, never named
    expect_only_whole_files(out);
    // What it reported recovered before it was killed is there, whole.
    for (const auto& line : json_lines(dir / "kill.log"))
        if (line.value("record", "") == "recovered") {
            const std::string output = line.value("output", "");
            EXPECT_TRUE(fs::exists(output)) << output;
        }

    const auto again = run_command_split(tarnvik_command("recover " + q(image) + " --out " + q(out)));
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(look(out).temporary, 0u);  // the killed run's temporary files are gone
    const auto recovered = files_below(out);
    EXPECT_EQ(recovered.size(), files.size());  // each file once: no "_1" copies
    expect_only_whole_files(out);
}

TEST_F(RecoverBatches, CtrlCInTheMiddleOfABatchFinishesAndReportsWhatIsComplete) {
    const auto out = dir / "out";
    const auto log = dir / "int.log";
    Seen at_signal;
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) caught = signal_mid_batch(out, log, SIGINT, at_signal);
    ASSERT_TRUE(caught) << "every run ended before it could be interrupted in the middle of a batch";
    EXPECT_EQ(status, 130);
    const Seen left = look(out);
    EXPECT_EQ(left.temporary, 0u);  // finished, or (the file being written) given up
    expect_only_whole_files(out);
    std::size_t reported = 0;
    bool interrupted = false;
    for (const auto& line : json_lines(log)) {
        if (line.value("record", "") == "recovered") {
            ++reported;
            EXPECT_TRUE(fs::exists(line.value("output", ""))) << line.dump();
        }
        if (line.value("record", "") == "summary") interrupted = line.value("interrupted", false);
    }
    EXPECT_TRUE(interrupted);
    EXPECT_EQ(reported, left.named);  // every file kept is reported, and only those
    // Of the files waiting in the open batch when Ctrl-C came, all but the one being written
    // were finished and reported.
    EXPECT_GE(reported + 1, at_signal.named + at_signal.temporary);
}
#endif
