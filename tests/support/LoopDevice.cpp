// Loop devices, partitions and mounts for tests, always cleaned up.
#include "tests/support/LoopDevice.h"

#include <chrono>
#include <sys/stat.h>
#include <thread>

#include "tests/support/TestEnvironment.h"

namespace tarnvik::testkit {
namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// losetup ends its output with a newline, which would break the node when "p1" or a command is
// joined to it.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// Busy devices (a FUSE daemon still closing its file) free themselves shortly; cleanup retries
// for a bounded while rather than leaving a device behind.
void retry(const std::string& command_line) {
    // At most 50 tries with 100 ms after each failure, so about 5 seconds plus the commands' own
    // time. Giving up is silent, and detach goes on to its next step.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (run_command(command_line).exit_code == 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace

std::string make_partitioned_image(const std::filesystem::path& image, unsigned size_mib,
                                   const std::string& sfdisk_script) {
    auto r = run_command("truncate -s " + std::to_string(size_mib) + "M " + shell_quote(image.string()));
    if (r.exit_code != 0) return "truncate: " + r.output;
    // With %s, printf passes the script on as it stands, so line breaks must be real newlines and
    // a percent sign has no special meaning.
    r = run_command("printf %s " + shell_quote(sfdisk_script) + " | sfdisk -q " + shell_quote(image.string()));
    if (r.exit_code != 0) return "sfdisk: " + r.output;
    return {};
}

std::unique_ptr<LoopDevice> mount_new_ext4(const std::filesystem::path& image, unsigned size_mib,
                                           const std::filesystem::path& mount_point, std::string& error) {
    const auto r = run_command("truncate -s " + std::to_string(size_mib) + "M " + shell_quote(image.string()) +
                               " && mkfs.ext4 -q -F " + shell_quote(image.string()));
    if (r.exit_code != 0) {
        error = "mkfs.ext4: " + r.output;
        return nullptr;
    }
    auto loop = LoopDevice::attach(image, error);
    if (!loop) return nullptr;
    std::error_code ec;
    std::filesystem::create_directories(mount_point, ec);
    // Returning null destroys loop, whose destructor detaches the device again.
    if (!loop->mount("mount -t ext4 " + loop->node() + " " + shell_quote(mount_point.string()), mount_point, error))
        return nullptr;
    return loop;
}

std::string loop_devices_unavailable() {
    if (!running_as_root()) return "needs root for loop devices";
    const std::string missing = missing_tool({"losetup", "partx"});
    if (!missing.empty()) return "needs " + missing + " on PATH";
    if (!exists("/dev/loop-control")) return "needs loop devices (/dev/loop-control)";
    return {};
}

std::unique_ptr<LoopDevice> LoopDevice::attach(const std::filesystem::path& image, std::string& error,
                                               unsigned sector_size) {
    // The constructor is private, which rules out std::make_unique. Until node_ is set, destroying
    // the object runs no commands.
    std::unique_ptr<LoopDevice> loop(new LoopDevice);
    CommandResult r;
    // Several tests attach at once; losetup can lose the race for a free device.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // -f picks a free device and --show prints its node, the output that becomes node_.
        r = run_command("losetup -f --show -P --sector-size " + std::to_string(sector_size) + " " +
                        shell_quote(image.string()));
        if (r.exit_code == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (r.exit_code != 0) {
        error = "losetup failed: " + r.output;
        return nullptr;
    }
    // From here on the object owns the device, and its destructor will detach it.
    loop->node_ = trimmed(r.output);
    // This kernel may not read partition tables itself; partx adds what it did not.
    run_command("partx -a " + shell_quote(loop->node_) + " 2>/dev/null");
    return loop;
}

bool LoopDevice::mount(const std::string& command_line, const std::filesystem::path& dir, std::string& error) {
    std::filesystem::create_directories(dir);
    auto r = run_command(command_line);
    if (r.exit_code != 0) {
        error = command_line + ": " + r.output;
        return false;
    }
    // Recorded only after the command succeeded, so detach does not try to unmount a folder that
    // was never mounted. The command line must mount on this same dir, as nothing here compares
    // the two.
    mounts_.push_back(dir);
    return true;
}

// The order matters: a mounted partition is busy and cannot be removed, and a device in use is not
// freed at once. Mounts are undone last first, so one placed inside another goes before it.
void LoopDevice::detach() {
    if (node_.empty()) return;
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) retry("umount " + shell_quote(it->string()));
    mounts_.clear();
    // The exit code is that of the final test, not of partx, so the retry lasts until the first
    // partition's node is gone. A device without partitions passes on the first try.
    retry("partx -d " + shell_quote(node_) + " 2>&1 | grep -v 'error deleting' ; test ! -e " +
          shell_quote(node_ + "p1"));
    retry("losetup -d " + shell_quote(node_));
    // An empty node turns a second call into a no-op, such as the destructor's after an explicit
    // detach.
    node_.clear();
}

LoopDevice::~LoopDevice() { detach(); }

}  // namespace tarnvik::testkit
