/*
 * Drives lost-disk.sh to make and damage test disks, reads the layout file kept beside an image,
 * and scores a recovery against the files as written. A disk has to be made before it can be
 * copied or its layout read. Scoring holds both file trees in memory and compares contents byte
 * for byte.
 */
#include "tests/support/LostDisk.h"

#include <algorithm>
#include <fstream>

#include "tests/support/LoopDevice.h"
#include "tests/support/TestEnvironment.h"

#ifndef TARNVIK_TEST_SUPPORT_DIR
// This relative fallback finds the script only when the tests run from the folder that contains
// tests/support.
#define TARNVIK_TEST_SUPPORT_DIR "tests/support"
#endif

namespace tarnvik::testkit {
namespace {

std::string script() { return shell_quote(std::string(TARNVIK_TEST_SUPPORT_DIR) + "/lost-disk.sh"); }

// "/DCIM/100CANON/IMG_1.JPG" -> "100CANON/IMG_1.JPG"; a file in the root keeps its name.
std::string below_top(const std::string& path) {
    // The search starts at 1 to step over the leading slash, so "/A.TXT" has no second slash and
    // gives "A.TXT".
    const auto second = path.find('/', 1);
    return second == std::string::npos ? path.substr(1) : path.substr(second + 1);
}

}  // namespace

std::string LostDisk::unavailable() {
    if (!running_as_root()) return "needs root";
    if (!std::filesystem::exists("/dev/fuse")) return "needs /dev/fuse for ntfs-3g and exfat-fuse";
    if (const auto why = loop_devices_unavailable(); !why.empty()) return why;
    const std::string missing = missing_tool({"sfdisk", "mkfs.vfat", "mcopy", "mkntfs", "ntfs-3g", "mkfs.exfat",
                                              "mount.exfat-fuse", "openssl", "dd", "truncate", "losetup"});
    return missing.empty() ? "" : "needs " + missing + " on PATH";
}

bool LostDisk::make(const std::filesystem::path& dir, unsigned size_mib) {
    return run_or_fail("bash " + script() + " make " + shell_quote(dir.string()) + " " + std::to_string(size_mib));
}

bool LostDisk::damaged_copy(const std::filesystem::path& from, const std::filesystem::path& to,
                            const std::string& how) {
    // cp needs an existing folder to take two files. The damage is then done in that folder, which
    // leaves the source disk usable for further copies.
    std::filesystem::create_directories(to);
    return run_or_fail("cp --sparse=always " + shell_quote((from / "disk.img").string()) + " " +
                       shell_quote((from / "layout").string()) + " " + shell_quote(to.string()) + " && bash " +
                       script() + " damage " + shell_quote(to.string()) + " " + how);
}

// A missing file gives an empty map, and reading stops at the first entry that does not parse. A
// repeated name keeps its last values.
std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> LostDisk::layout(const std::filesystem::path& dir) {
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> out;
    std::ifstream in(dir / "layout");
    std::string name;
    std::uint64_t start = 0, count = 0;
    while (in >> name >> start >> count) out[name] = {start, count};
    return out;
}

RecoveryScore score_recovery(const std::filesystem::path& written, const std::filesystem::path& recovered) {
    RecoveryScore score;
    std::map<std::string, std::vector<std::uint8_t>> got;
    // A recovery that created no folder scores zero out of the total instead of failing here.
    if (std::filesystem::exists(recovered)) got = files_below(recovered);
    // Points into got to avoid copying file contents, so got must not change from here on. Each
    // tail has a list because several top folders can hold the same path below them.
    std::map<std::string, std::vector<const std::vector<std::uint8_t>*>> by_tail;
    for (const auto& [path, bytes] : got) by_tail[below_top(path)].push_back(&bytes);
    for (const auto& [path, bytes] : files_below(written)) {
        ++score.total;
        const auto at = got.find(path);
        if (at != got.end() && at->second == bytes) ++score.exact_path;
        const auto& same_tail = by_tail[below_top(path)];
        // A file that matched at its own path is in this list too, so exact_path never exceeds
        // exact_name. "/DCIM/A/1.JPG" recovered as "/X/A/1.JPG" raises only exact_name.
        if (std::any_of(same_tail.begin(), same_tail.end(), [&](const auto* b) { return *b == bytes; }))
            ++score.exact_name;
    }
    return score;
}

}  // namespace tarnvik::testkit
