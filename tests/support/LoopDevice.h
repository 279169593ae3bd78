// A disk image attached as a loop device for the length of a test, with its partitions added
// and file systems mounted on them; everything is unmounted and detached again on destruction,
// whatever the test did.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tarnvik::testkit {

class LoopDevice {
public:
    // losetup -f --show -P, then partx -a. Empty (with the reason in error) when it fails.
    static std::unique_ptr<LoopDevice> attach(const std::filesystem::path& image, std::string& error,
                                              unsigned sector_size = 512);
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    const std::string& node() const { return node_; }  // "/dev/loop3"
    std::string partition(int number) const { return node_ + "p" + std::to_string(number); }
    // Runs the mount command line (which mounts on dir) and remembers dir for unmounting.
    bool mount(const std::string& command_line, const std::filesystem::path& dir, std::string& error);
    // Unmounts everything, removes the partitions and detaches now; idempotent.
    void detach();

private:
    LoopDevice() = default;
    std::string node_;
    std::vector<std::filesystem::path> mounts_;
};

// Creates a sparse image of size_mib MiB and writes the sfdisk script to it ("label: gpt\n,8M\n,\n").
// "" on success, else what failed.
std::string make_partitioned_image(const std::filesystem::path& image, unsigned size_mib,
                                   const std::string& sfdisk_script);

// A fresh ext4 volume of size_mib MiB in image, attached and mounted on mount_point (created):
// a file system that lies on a drive, for the same-drive checks. Empty, with the reason in
// error, when any step fails.
std::unique_ptr<LoopDevice> mount_new_ext4(const std::filesystem::path& image, unsigned size_mib,
                                           const std::filesystem::path& mount_point, std::string& error);

// Why loop devices cannot be used here ("" when they can): root, losetup, partx and the
// loop-control device are needed.
std::string loop_devices_unavailable();

}  // namespace tarnvik::testkit

#define TARNVIK_REQUIRE_LOOP_DEVICES()                                            \
    do {                                                                          \
        const std::string why__ = ::tarnvik::testkit::loop_devices_unavailable(); \
        if (!why__.empty()) GTEST_SKIP() << why__;                                \
    } while (0)
