// tarnvik devices: the listing as JSON and text, and --watch following a loop device that is
// attached and detached while it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#endif

#include "tests/support/LoopDevice.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using nlohmann::json;

#ifndef _WIN32
extern char** environ;
#endif

namespace {

#ifndef _WIN32
// The tool running in the background with its standard output on a pipe; killed when the test
// ends, however it ends.
class Background {
public:
    explicit Background(std::vector<std::string> args) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~Background() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    bool running() const { return pid_ > 0; }

    // The next line that contains every one of `needles`, within a generous bound; "" when
    // none came.
    std::string line_with(std::initializer_list<std::string> needles) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            for (auto nl = buffer_.find('\n'); nl != std::string::npos; nl = buffer_.find('\n')) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                if (std::all_of(needles.begin(), needles.end(),
                                [&](const std::string& n) { return line.find(n) != std::string::npos; }))
                    return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0) return {};
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
            char chunk[4096];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) return {};
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // Interrupts the tool and returns its exit code.
    int interrupt() {
        ::kill(pid_, SIGINT);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

// The number the kernel gives each medium of a block device (/sys/block/NAME/diskseq), and its
// size in sectors; 0 when they cannot be read.
std::uint64_t sysfs_number(const std::string& node, const char* file) {
    const std::string name = node.substr(node.rfind('/') + 1);
    std::ifstream in("/sys/block/" + name + "/" + file);
    std::uint64_t v = 0;
    in >> v;
    return v;
}

// Waits until the medium with that sequence number has left the node: the detach of a loop
// device that another process (a listing of every drive, say) still holds open happens only when
// that process closes it, and the watcher can only report what the kernel has done.
void wait_until_medium_left(const std::string& node, std::uint64_t sequence) {
    for (int i = 0; i < 30000; ++i) {
        if (sysfs_number(node, "size") == 0 || sysfs_number(node, "diskseq") != sequence) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
#endif

const json* find_device(const json& devices, const std::string& path) {
    for (const auto& d : devices)
        if (d["physical_path"] == path) return &d;
    return nullptr;
}

}  // namespace

TEST(DevicesCommand, JsonListingHasEveryField) {
    const auto r = testkit::run_command_split(testkit::tarnvik_command("devices --json"));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const json doc = json::parse(r.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.out;
    ASSERT_TRUE(doc["devices"].is_array());
    for (const auto& d : doc["devices"]) {
        for (const char* key : {"physical_path", "model", "serial", "firmware_revision", "bus", "media_kind",
                                "geometry", "trim_enabled", "incurs_seek_penalty", "volumes", "health"})
            EXPECT_TRUE(d.contains(key)) << key;
        EXPECT_TRUE(d["health"].contains("state"));
    }
}

// A mounted ext4 volume and an unmounted FAT one, each named with its file system.
TEST(DevicesCommand, ListsALoopDeviceWithItsVolume) {
    TARNVIK_REQUIRE_LOOP_DEVICES();
    TARNVIK_REQUIRE_TOOLS("sfdisk", "mkfs.ext4", "mkfs.vfat");
    testkit::TempDir dir;
    const auto image = dir / "listed.img";
    auto error = testkit::make_partitioned_image(image, 12, "label: gpt\n,8M\n,\n");
    ASSERT_TRUE(error.empty()) << error;
    auto loop = testkit::LoopDevice::attach(image, error);
    ASSERT_TRUE(loop) << error;
    ASSERT_TRUE(testkit::run_or_fail("mkfs.ext4 -q -L LISTED " + loop->partition(1)));
    ASSERT_TRUE(testkit::run_or_fail("mkfs.vfat -F 12 -n SPARE " + loop->partition(2) + " >/dev/null"));
    const auto mnt = std::filesystem::canonical(dir.path()) / "mnt";
    ASSERT_TRUE(loop->mount("mount -t ext4 " + loop->partition(1) + " " + mnt.string(), mnt, error)) << error;

    auto r = testkit::run_command(testkit::shell_quote(testkit::tarnvik_cli_path()) + " devices --json 2>/dev/null");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const json doc = json::parse(r.output, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.output;
    const json* d = find_device(doc["devices"], loop->node());
    ASSERT_TRUE(d) << r.output;
    EXPECT_EQ((*d)["bus"], "FileBackedVirtual");
    EXPECT_EQ((*d)["model"], "listed.img");
    EXPECT_EQ((*d)["accessible"], true);
    EXPECT_EQ((*d)["geometry"]["size_bytes"], 12u << 20);
    EXPECT_EQ((*d)["geometry"]["logical_sector_size"], 512);
    EXPECT_EQ((*d)["health"]["available"], false);
    EXPECT_EQ((*d)["health"]["state"], "Unknown");
    ASSERT_EQ((*d)["volumes"].size(), 2u) << (*d)["volumes"];
    EXPECT_EQ((*d)["volumes"][0]["volume_path"], mnt.string());
    EXPECT_EQ((*d)["volumes"][0]["label"], "LISTED");
    EXPECT_EQ((*d)["volumes"][0]["file_system"], "ext4");
    EXPECT_EQ((*d)["volumes"][0]["start_offset"], 1u << 20);
    EXPECT_TRUE((*d)["volumes"][0]["drive_letter"].is_null());
    EXPECT_EQ((*d)["volumes"][1]["volume_path"], "");
    EXPECT_EQ((*d)["volumes"][1]["label"], "SPARE");
    EXPECT_EQ((*d)["volumes"][1]["file_system"], "FAT12");
    EXPECT_EQ((*d)["volumes"][1]["start_offset"], 9u << 20);

    // The text listing names the same drive and volume.
    r = testkit::run_command(testkit::shell_quote(testkit::tarnvik_cli_path()) + " devices 2>/dev/null");
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_NE(r.output.find(loop->node() + "\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(mnt.string() + "  ext4  label \"LISTED\""), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("(not mounted)  FAT12  label \"SPARE\""), std::string::npos) << r.output;
}

TEST(DevicesCommand, WatchReportsAttachAndDetachUntilInterrupted) {
    TARNVIK_REQUIRE_LOOP_DEVICES();
#ifndef _WIN32
    testkit::TempDir dir;
    ASSERT_TRUE(testkit::run_or_fail("truncate -s 4M " + (dir / "watched.img").string()));
    Background watch({testkit::tarnvik_cli_path(), "devices", "--watch", "--json"});
    ASSERT_TRUE(watch.running());
    // The listing comes out once watching has begun.
    ASSERT_FALSE(watch.line_with({"\"event\":\"enumerated\""}).empty());

    std::string error;
    auto loop = testkit::LoopDevice::attach(dir / "watched.img", error);
    ASSERT_TRUE(loop) << error;
    const std::string node = loop->node();
    const std::uint64_t sequence = sysfs_number(node, "diskseq");
    // Lines about other tests' devices may come in between, also about an earlier image on the
    // same device number, until its test detached it and this one got the number.
    const std::string added = watch.line_with(
        {"\"physical_path\":\"" + node + "\"", "\"event\":\"added\"", "\"model\":\"watched.img\""});
    ASSERT_FALSE(added.empty()) << "no arrival of " << node;
    const json a = json::parse(added, nullptr, false);
    ASSERT_FALSE(a.is_discarded()) << added;
    EXPECT_EQ(a["device"]["geometry"]["size_bytes"], 4u << 20);

    loop->detach();
    wait_until_medium_left(node, sequence);
    const std::string removed = watch.line_with({"\"physical_path\":\"" + node + "\"", "\"event\":\"removed\""});
    ASSERT_FALSE(removed.empty()) << "no removal of " << node;
    EXPECT_EQ(watch.interrupt(), 130);
#endif
}
