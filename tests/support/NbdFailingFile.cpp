#include "tests/support/NbdFailingFile.h"

namespace tarnvik::testkit {
namespace fs = std::filesystem;

namespace {
std::string q(const fs::path& p) { return shell_quote(p.string()); }
}  // namespace

NbdFailingFile::NbdFailingFile(const TempDir& dir, const fs::path& image, const fs::path& bad_map,
                               unsigned read_delay_ms)
    : mount_(dir / "mnt"), log_(dir / "nbdfuse.log") {
    fs::create_directory(mount_);
    const auto pid = dir / "nbdfuse.pid";
    run_command("nbdfuse -P " + q(pid) + " " + q(mount_ / "disk") +
                " --command nbdkit -s --filter=ddrescue --filter=delay file file=" + q(image) +
                " ddrescue-mapfile=" + q(bad_map) + " delay-read=" + std::to_string(read_delay_ms) + "ms >" + q(log_) +
                " 2>&1 &");
    for (int i = 0; i < 100 && !(fs::exists(pid) && fs::file_size(pid) > 0); ++i) run_command("sleep 0.05");
    ready_ = fs::exists(mount_ / "disk");
}

NbdFailingFile::~NbdFailingFile() { run_command("fusermount3 -u " + q(mount_)); }

std::string NbdFailingFile::log() const { return run_command("cat " + q(log_)).output; }

}  // namespace tarnvik::testkit
