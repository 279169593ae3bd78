/*
 * Finds the two programs needed to open drives with more rights, and passes the request on to the
 * platform layer. The opener is looked for first in the given program directory and then at the
 * path fixed by the build, while its launcher is searched for on PATH. A command is given only
 * when both are found; on Windows there is none.
 */
#include "operations/DriveAccess.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>

#ifndef TARNVIK_DRIVE_OPENER_PATH
#define TARNVIK_DRIVE_OPENER_PATH ""
#endif

namespace tarnvik::operations {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
bool is_executable_file(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    // The status follows symbolic links, so a link to a program passes and a directory does not.
    if (ec || !fs::is_regular_file(status)) return false;
    const auto perms = status.permissions();
    // Any one execute bit is enough; whether this user may run the file is not tested.
    return (perms & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) != fs::perms::none;
}

// The program on PATH, as the launcher would be found when started; empty when it is not there.
std::string find_on_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        // With "/usr/bin:/bin", the first turn takes "/usr/bin" and leaves "/bin". The second
        // finds no colon, takes all that is left and empties rest, which ends the loop.
        const std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (dir.empty() || dir.front() != '/') continue;  // a relative entry names no fixed place
        const fs::path candidate = fs::path(dir) / name;
        if (is_executable_file(candidate)) return candidate.string();
    }
    return {};
}
#endif

}  // namespace

std::optional<DriveOpenerCommand> find_drive_opener(const std::string& program_dir) {
#ifdef _WIN32
    (void)program_dir;
    return std::nullopt;  // the program runs elevated there
#else
    std::string opener;
    // An empty program_dir is skipped, as joining it would give a bare relative name, looked up in
    // the current directory.
    if (!program_dir.empty() && is_executable_file(fs::path(program_dir) / kDriveOpenerName))
        opener = (fs::path(program_dir) / kDriveOpenerName).string();
    else if (is_executable_file(TARNVIK_DRIVE_OPENER_PATH))
        opener = TARNVIK_DRIVE_OPENER_PATH;
    const std::string launcher = find_on_path(kDriveOpenerLauncher);
    if (opener.empty() || launcher.empty()) return std::nullopt;
    return DriveOpenerCommand{{launcher}, opener};
#endif
}

DriveAccessOutcome open_drives(const DriveOpenerCommand& command, const std::vector<std::string>& paths) {
    return os::open_drives_with_helper(command, paths);
}

bool keep_drive_descriptor(const std::string& path, int fd) { return os::accept_drive_descriptor(path, fd); }

}  // namespace tarnvik::operations
