#include "tests/support/NbdFailingFile.h"

#include <cstdio>
#include <string>

namespace tarnvik::testkit {
namespace fs = std::filesystem;

namespace {
std::string q(const fs::path& p) { return shell_quote(p.string()); }
}  // namespace

NbdFailingFile::NbdFailingFile(const TempDir& dir, const fs::path& image, const fs::path& bad_map)
    : NbdFailingFile(dir, image, bad_map, Pace{}) {}

NbdFailingFile::NbdFailingFile(const TempDir& dir, const fs::path& image, const fs::path& bad_map, const Pace& pace)
    : mount_(dir / "mnt"), log_(dir / "nbdfuse.log") {
    fs::create_directory(mount_);
    // A pid file left by an earlier serving in the same folder would end the wait at once.
    pid_file_ = dir / "nbdfuse.pid";
    fs::remove(pid_file_);
    const std::string rate = pace.rate.empty() ? "" : " --filter=rate";
    run_command("nbdfuse -P " + q(pid_file_) + " " + q(mount_ / "disk") + " --command nbdkit -s" + rate +
                " --filter=ddrescue --filter=delay file file=" + q(image) + " ddrescue-mapfile=" + q(bad_map) +
                " delay-read=" + pace.delay_read + (pace.rate.empty() ? "" : " rate=" + pace.rate) + " >" + q(log_) +
                " 2>&1 &");
    for (int i = 0; i < 100 && !(fs::exists(pid_file_) && fs::file_size(pid_file_) > 0); ++i) run_command("sleep 0.05");
    ready_ = fs::exists(mount_ / "disk");
}

void NbdFailingFile::kill_server() {
    // nbdkit is nbdfuse's only child. nbdfuse goes too: with only nbdkit gone it would answer
    // EINVAL for as long as it lives, where a source that is gone answers ENOTCONN.
    run_command("p=$(cat " + q(pid_file_) + ") && for c in $(cat /proc/$p/task/*/children); do kill -9 $c; done; kill -9 $p");
}

NbdFailingFile::~NbdFailingFile() { run_command("fusermount3 -u " + q(mount_)); }

std::string NbdFailingFile::log() const { return run_command("cat " + q(log_)).output; }

void write_bad_area_map(const fs::path& map, std::uint64_t size, std::uint64_t bad_offset, std::uint64_t bad_length) {
    const auto hex = [](std::uint64_t v) {
        char text[24];
        std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
        return std::string(text);
    };
    // A mapfile lists no empty block.
    std::string text = "0 +\n";
    if (bad_offset > 0) text += "0x0 " + hex(bad_offset) + " +\n";
    text += hex(bad_offset) + " " + hex(bad_length) + " -\n";
    const std::uint64_t end = bad_offset + bad_length;
    if (end < size) text += hex(end) + " " + hex(size - end) + " +\n";
    write_file_bytes(map, std::vector<std::uint8_t>(text.begin(), text.end()));
}

}  // namespace tarnvik::testkit
