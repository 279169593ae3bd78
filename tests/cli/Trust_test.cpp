// Outputs that can be trusted, tried as a hostile run would: a clone or a deep scan killed at
// random moments and resumed ends exactly as an uninterrupted one; a map or a checkpoint of
// another source is refused; a rescued block changed between runs is named; a source that
// disappears stops the work with the rest left untried; Ctrl-C stops a run on a slow source;
// a rerun of a recovery killed half way makes no copies and leaves no temporary files.
// Processes killed with SIGKILL, sources served by nbdkit, device nodes: Linux's.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "output/MapFile.h"
#include "tests/deep/DeepScanFixtures.h"
#include "tests/support/NbdFailingFile.h"
#include "tests/support/StartedProcess.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using namespace tarnvik::testkit;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

std::string q(const fs::path& p) { return shell_quote(p.string()); }
std::string cli() { return shell_quote(tarnvik_cli_path()); }

std::string read_text(const fs::path& p) {
    const auto b = read_file_bytes(p);
    return {b.begin(), b.end()};
}

// Runs command in the background and kills it with signal after seconds (0: at once); the
// command's exit status as the shell reports it (128 + the signal when it was killed).
int run_and_kill(const std::string& command, double seconds, const char* signal = "KILL") {
    char delay[32];
    std::snprintf(delay, sizeof delay, "%.3f", seconds);
    const auto r = run_command(command + " >/dev/null 2>&1 & p=$!; sleep " + delay + "; kill -" + signal +
                               " $p 2>/dev/null; wait $p; echo status=$?");
    const auto at = r.output.find("status=");
    return at == std::string::npos ? -1 : std::atoi(r.output.c_str() + at + 7);
}

// Runs command in the background and sends it SIGINT after a second; the exit status and what
// the command printed.
CommandResult interrupt_after_a_second(const std::string& command, const fs::path& log) {
    return run_command(command + " >" + q(log) + " 2>&1 & p=$!; sleep 1; kill -INT $p; wait $p; echo exit=$?; cat " +
                       q(log));
}

void wait_for_file(const fs::path& p) {
    for (int i = 0; i < 1000 && !fs::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::vector<dal::MapBlock> blocks_of_map(const fs::path& map, std::uint64_t size) {
    const auto loaded = target::load_map_file(map.string(), size);
    return loaded.map ? loaded.map->blocks() : std::vector<dal::MapBlock>{};
}

void expect_same_blocks(const std::vector<dal::MapBlock>& a, const std::vector<dal::MapBlock>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].pos, b[i].pos) << i;
        EXPECT_EQ(a[i].size, b[i].size) << i;
        EXPECT_EQ(a[i].status, b[i].status) << i;
    }
}

std::string bad_areas_map(std::uint64_t size, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& bad) {
    std::string text = "0 + 1\n";
    std::uint64_t at = 0;
    char line[80];
    for (const auto& [offset, length] : bad) {
        if (offset > at) {
            std::snprintf(line, sizeof line, "0x%llX 0x%llX +\n", static_cast<unsigned long long>(at),
                          static_cast<unsigned long long>(offset - at));
            text += line;
        }
        std::snprintf(line, sizeof line, "0x%llX 0x%llX -\n", static_cast<unsigned long long>(offset),
                      static_cast<unsigned long long>(length));
        text += line;
        at = offset + length;
    }
    std::snprintf(line, sizeof line, "0x%llX 0x%llX +\n", static_cast<unsigned long long>(at),
                  static_cast<unsigned long long>(size - at));
    return text + line;
}

#define TARNVIK_REQUIRE_NBDFUSE()                                                    \
    TARNVIK_REQUIRE_TOOLS("nbdkit", "nbdfuse", "fusermount3");                       \
    do {                                                                             \
        if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "needs FUSE (/dev/fuse)";      \
    } while (0)

}  // namespace

// A clone of a failing source killed (SIGKILL) at random moments, run again each time, ends
// with the image byte for byte and the map of an uninterrupted clone.
TEST(CloneTrust, KilledAtRandomMomentsAndResumedEndsAsAnUninterruptedClone) {
    TARNVIK_REQUIRE_NBDFUSE();
    TempDir dir;
    const std::uint64_t size = 16 * MiB;
    const auto bytes = pseudo_random_bytes(size, 71);
    write_file_bytes(dir / "disk.img", bytes);
    const std::string bad = bad_areas_map(size, {{5 * MiB, 8192}, {11 * MiB + 4096, 4096}});
    write_file_bytes(dir / "bad.map", std::vector<std::uint8_t>(bad.begin(), bad.end()));
    NbdFailingFile served(dir, dir / "disk.img", dir / "bad.map");
    if (!served.ready()) GTEST_SKIP() << "nbdfuse did not serve the image: " << served.log();

    const auto clone = [&](const fs::path& image) {
        return cli() + " clone " + q(served.file()) + " " + q(image) + " --confirm ERASE </dev/null";
    };
    const auto whole = dir / "whole.img";
    ASSERT_EQ(run_command(clone(whole)).exit_code, 3);

    std::mt19937 random(20260103);
    std::uniform_real_distribution<double> moment(0.0, 0.25);
    const auto cut = dir / "cut.img";
    int kills = 0;
    for (int i = 0; i < 5; ++i)
        if (run_and_kill(clone(cut), moment(random)) == 137) ++kills;
    EXPECT_GT(kills, 0) << "no run was killed before it ended";
    const auto last = run_command(clone(cut));
    EXPECT_EQ(last.exit_code, 3) << last.output;
    EXPECT_NE(last.output.find("the rest is verified block by block against what was read"), std::string::npos)
        << last.output;
    EXPECT_TRUE(read_file_bytes(cut) == read_file_bytes(whole));
    expect_same_blocks(blocks_of_map(cut.string() + ".map", size), blocks_of_map(whole.string() + ".map", size));
    EXPECT_FALSE(fs::exists(cut.string() + ".part"));
}

// The map records its source: a clone run again with another source of the same size is
// refused, both named, and the image is left as it is. A block changed in the image between
// runs fails the verification and is named.
TEST(CloneTrust, AnotherSourceIsRefusedAndAChangedBlockIsNamed) {
    TempDir dir;
    const auto a = pseudo_random_bytes(8 * MiB, 72), b = pseudo_random_bytes(8 * MiB, 73);
    write_file_bytes(dir / "a.img", a);
    write_file_bytes(dir / "b.img", b);
    const auto image = dir / "copy.img";
    const auto clone = [&](const char* source) {
        return run_command(cli() + " clone " + q(dir / source) + " " + q(image) + " --confirm ERASE </dev/null");
    };
    ASSERT_EQ(clone("a.img").exit_code, 0);

    auto r = clone("b.img");
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(r.output.find("was made from another source: the image " + (dir / "a.img").string() +
                            " (8388608 bytes), not the image " + (dir / "b.img").string() + " (8388608 bytes)"),
              std::string::npos)
        << r.output;
    EXPECT_TRUE(read_file_bytes(image) == a);

    // 4 KiB flipped in a rescued block, as a disk or a person might.
    auto changed = a;
    for (std::size_t i = 5 * MiB + 12288; i < 5 * MiB + 16384; ++i) changed[i] ^= 0xFF;
    write_file_bytes(image, changed);
    r = clone("a.img");
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(r.output.find("differs: the 1 MiB block at offset 5242880"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Clone did not complete: Post-clone verification failed: the 1 MiB block at offset "
                            "5242880 does not hold what was read."),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("Source SHA-256"), std::string::npos) << r.output;
}

// nbdkit killed while the clone runs: every read fails with ENOTCONN from then on. The clone
// stops and says so; nothing is marked bad, and the map keeps the rest untried.
TEST(CloneTrust, ASourceThatDisappearsStopsTheCloneWithTheRestUntried) {
    TARNVIK_REQUIRE_NBDFUSE();
    TempDir dir;
    const std::uint64_t size = 64 * MiB;
    write_file_bytes(dir / "disk.img", pseudo_random_bytes(size, 74));
    const std::string good = bad_areas_map(size, {});
    write_file_bytes(dir / "ok.map", std::vector<std::uint8_t>(good.begin(), good.end()));
    NbdFailingFile::Pace pace;
    pace.rate = "64M";  // 8 MB/s: the clone lasts several seconds
    NbdFailingFile served(dir, dir / "disk.img", dir / "ok.map", pace);
    if (!served.ready()) GTEST_SKIP() << "nbdfuse did not serve the image: " << served.log();

    const auto image = dir / "copy.img";
    const auto map = image.string() + ".map";
    StartedProcess clone({tarnvik_cli_path(), "clone", served.file().string(), image.string(), "--confirm", "ERASE"},
                  dir / "clone.txt");
    wait_for_file(map);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    served.kill_server();
    EXPECT_EQ(clone.wait(), 1);
    const std::string said = read_text(dir / "clone.txt");
    EXPECT_NE(said.find("The source disappeared after "), std::string::npos) << said;
    EXPECT_NE(said.find("Transport endpoint is not connected"), std::string::npos) << said;
    const auto blocks = blocks_of_map(map, size);
    std::uint64_t rescued = 0, untried = 0, bad = 0;
    for (const auto& blk : blocks) {
        if (blk.status == dal::BlockStatus::Finished) rescued += blk.size;
        else if (blk.status == dal::BlockStatus::NonTried) untried += blk.size;
        else bad += blk.size;
    }
    EXPECT_GT(rescued, 0u) << said;
    EXPECT_GT(untried, 0u) << said;
    EXPECT_EQ(bad, 0u) << "nothing of a source that is gone is a bad sector";
}

// Ctrl-C on a source that gives a megabit a second: the clone and the deep scan stop (how soon
// is measured in make bench, bench/compare-interrupt.sh), with exit code 130.
TEST(CloneTrust, CtrlCStopsRunsOnASlowSource) {
    TARNVIK_REQUIRE_NBDFUSE();
    TempDir dir;
    const std::uint64_t size = 16 * MiB;
    write_file_bytes(dir / "disk.img", pseudo_random_bytes(size, 75));
    const std::string good = bad_areas_map(size, {});
    write_file_bytes(dir / "ok.map", std::vector<std::uint8_t>(good.begin(), good.end()));
    NbdFailingFile::Pace pace;
    pace.rate = "1M";
    NbdFailingFile served(dir, dir / "disk.img", dir / "ok.map", pace);
    if (!served.ready()) GTEST_SKIP() << "nbdfuse did not serve the image: " << served.log();

    const auto image = dir / "copy.img";
    auto r = interrupt_after_a_second(
        cli() + " clone " + q(served.file()) + " " + q(image) + " --confirm ERASE </dev/null", dir / "clone.txt");
    EXPECT_NE(r.output.find("exit=130"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Interrupted"), std::string::npos) << r.output;

    r = interrupt_after_a_second(cli() + " deep " + q(served.file()) + " --checkpoint " + q(dir / "ckpt"),
                                 dir / "deep.txt");
    EXPECT_NE(r.output.find("exit=130"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("status: Cancelled"), std::string::npos) << r.output;
}

// A checkpoint records its source: a deep scan of another source with it is refused, naming
// both, and the checkpoint is left as it is; a device node is never taken as a checkpoint.
TEST(DeepTrust, ACheckpointOfAnotherSourceOrADeviceIsRefused) {
    TempDir dir;
    write_file_bytes(dir / "a.img", pseudo_random_bytes(4 * MiB, 76));
    write_file_bytes(dir / "b.img", pseudo_random_bytes(4 * MiB, 77));
    const auto ck = dir / "ck";
    auto r = run_command(cli() + " deep " + q(dir / "a.img") + " --checkpoint " + q(ck) + " --stop-offset 1048576");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const auto saved = read_text(ck);

    r = run_command(cli() + " deep " + q(dir / "b.img") + " --checkpoint " + q(ck));
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(r.output.find("The checkpoint " + ck.string() + " belongs to another source: the image " +
                            (dir / "a.img").string() + " (4194304 bytes), not the image " +
                            (dir / "b.img").string() + " (4194304 bytes)."),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("OFFSET"), std::string::npos) << "no table for a scan that did not begin: " << r.output;
    EXPECT_EQ(read_text(ck), saved);

    // Cut short by a line, it is refused as damaged rather than resumed as complete.
    write_file_bytes(ck, std::vector<std::uint8_t>(saved.begin(), saved.begin() + saved.rfind("end ")));
    r = run_command(cli() + " deep " + q(dir / "a.img") + " --checkpoint " + q(ck));
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(r.output.find("is damaged (the end line is missing: the file is cut short)"), std::string::npos)
        << r.output;

    if (running_as_root()) {
        ASSERT_TRUE(run_or_fail("mknod " + q(dir / "node") + " c 1 3"));  // as /dev/null
        r = run_command(cli() + " deep " + q(dir / "a.img") + " --checkpoint " + q(dir / "node"));
        EXPECT_EQ(r.exit_code, 2) << r.output;
        EXPECT_NE(r.output.find("the checkpoint file is refused: target path names a device"), std::string::npos)
            << r.output;
        EXPECT_TRUE(fs::is_character_file(dir / "node"));
    }
}

// deep --out --checkpoint killed at random moments and run again: every carved file ends in
// the folder once, whole, none as a copy, no temporary file is left, and the last run completes.
TEST(DeepTrust, KilledAtRandomMomentsWithRecoveryLosesNoFile) {
    TempDir dir;
    deep::Bytes image(12 * MiB, 0);
    std::vector<std::uint64_t> offsets;
    for (std::uint64_t at = 4096; at + 70000 < image.size(); at += 200 * 1024) {
        deep::plant(image, at, deep::jpeg_bytes(60000 + at % 7000));
        offsets.push_back(at);
    }
    write_file_bytes(dir / "disk.img", image);
    const std::string deep_run = cli() + " deep " + q(dir / "disk.img") + " --out " + q(dir / "out") +
                                 " --checkpoint " + q(dir / "ck");
    std::mt19937 random(20260104);
    std::uniform_real_distribution<double> moment(0.0, 0.3);
    for (int i = 0; i < 6; ++i) run_and_kill(deep_run, moment(random));
    const auto last = run_command(deep_run);
    EXPECT_TRUE(last.exit_code == 0) << last.output;
    EXPECT_NE(last.output.find("status: Completed"), std::string::npos) << last.output;

    const auto files = files_below(dir / "out");
    EXPECT_EQ(files.size(), offsets.size());
    for (const auto at : offsets) {
        const std::string name = "/jpeg_" + std::to_string(at) + ".jpg";
        const auto it = files.find(name);
        ASSERT_NE(it, files.end()) << name << "\n" << last.output;
        EXPECT_TRUE(std::equal(it->second.begin(), it->second.end(), image.begin() + static_cast<std::ptrdiff_t>(at)))
            << name;
    }
}

// deep on a source served by nbdkit: unreadable areas end the scan done with unreadable data
// (exit 3, as quick and clone); the server killed part of the way stops the scan with "The
// source disappeared after N bytes" (exit 1), the rest never marked unreadable.
TEST(DeepTrust, UnreadableAreasExit3AndAVanishedSourceStopsTheScan) {
    TARNVIK_REQUIRE_NBDFUSE();
    {
        TempDir dir;
        const std::uint64_t size = 8 * MiB;
        write_file_bytes(dir / "disk.img", pseudo_random_bytes(size, 78));
        const std::string bad = bad_areas_map(size, {{2 * MiB, 64 * 1024}, {5 * MiB, 4096}});
        write_file_bytes(dir / "bad.map", std::vector<std::uint8_t>(bad.begin(), bad.end()));
        NbdFailingFile served(dir, dir / "disk.img", dir / "bad.map");
        if (!served.ready()) GTEST_SKIP() << "nbdfuse did not serve the image: " << served.log();
        const auto r = run_command(cli() + " deep " + q(served.file()) + " 2>&1");
        EXPECT_EQ(r.exit_code, 3) << r.output;
        EXPECT_NE(r.output.find("status: Completed"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("defects: 0"), std::string::npos) << r.output;
    }
    TempDir dir;
    const std::uint64_t size = 64 * MiB;
    write_file_bytes(dir / "disk.img", pseudo_random_bytes(size, 79));
    const std::string good = bad_areas_map(size, {});
    write_file_bytes(dir / "ok.map", std::vector<std::uint8_t>(good.begin(), good.end()));
    NbdFailingFile::Pace pace;
    pace.rate = "32M";  // 4 MB/s: the sweep would last 16 s
    NbdFailingFile served(dir, dir / "disk.img", dir / "ok.map", pace);
    if (!served.ready()) GTEST_SKIP() << "nbdfuse did not serve the image: " << served.log();
    StartedProcess scan({tarnvik_cli_path(), "deep", served.file().string()}, dir / "deep.txt");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    served.kill_server();
    EXPECT_EQ(scan.wait(), 1);
    const std::string said = read_text(dir / "deep.txt");
    EXPECT_NE(said.find("The source disappeared after "), std::string::npos) << said;
    EXPECT_NE(said.find("defects: 0"), std::string::npos) << "nothing of a source that is gone is unreadable: " << said;
}

// A recovery killed half way and run again: the files the first run recovered are recognised
// as already there (no "_1" copies), the file it was writing is written whole, and no temporary
// file is left.
TEST(RecoverTrust, ARerunAfterAKillMakesNoCopiesAndLeavesNoTemporaryFiles) {
    TARNVIK_REQUIRE_TOOLS("mkfs.vfat", "mcopy", "truncate");
    TempDir dir;
    const auto img = dir / "card.img";
    ASSERT_TRUE(run_or_fail("truncate -s 48M " + q(img) + " && mkfs.vfat -F 32 " + q(img) + " >/dev/null"));
    fs::create_directory(dir / "src");
    for (int i = 0; i < 60; ++i)
        write_file_bytes(dir / "src" / ("F" + std::to_string(i) + ".BIN"), pseudo_random_bytes(300 * 1024 + i, 80 + i));
    ASSERT_TRUE(run_or_fail("mcopy -s -i " + q(img) + " " + q(dir / "src") + " ::DATA"));
    const std::string recover = cli() + " recover " + q(img) + " --out " + q(dir / "out");
    std::mt19937 random(20260105);
    std::uniform_real_distribution<double> moment(0.02, 0.4);
    for (int i = 0; i < 4; ++i) run_and_kill(recover, moment(random));
    const auto last = run_command(recover);
    EXPECT_EQ(last.exit_code, 0) << last.output;
    const auto files = files_below(dir / "out");
    EXPECT_EQ(files.size(), 60u) << last.output;
    for (int i = 0; i < 60; ++i) {
        const auto it = files.find("/DATA/F" + std::to_string(i) + ".BIN");
        ASSERT_NE(it, files.end()) << i;
        EXPECT_TRUE(it->second == pseudo_random_bytes(300 * 1024 + i, 80 + i)) << i;
    }
    if (last.output.find("already there") == std::string::npos)
        std::cout << "note: every earlier run was killed before it recovered a file\n";
}
#endif
