#include "operations/SourceAccess.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/Utf8Path.h"
#include "os/FileSystemProbe.h"

namespace tarnvik::operations {

SourceProblem source_problem(const std::string& source) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(utf8_path(source), ec);
    if (ec && ec == std::errc::permission_denied) return SourceProblem::PermissionDenied;
    // Windows' devices (NUL, CON) are not in any folder, so std::filesystem does not find them.
    if (os::is_character_device(source)) return SourceProblem::CharacterDevice;
    if (status.type() == fs::file_type::not_found || (ec && ec == std::errc::no_such_file_or_directory))
        return SourceProblem::NotFound;
    switch (status.type()) {
    case fs::file_type::directory: return SourceProblem::Folder;
    case fs::file_type::fifo:
    case fs::file_type::socket: return SourceProblem::NotADriveOrImage;
    default: break;
    }
    // A regular file or a block device: only an attempt tells whether this user may read it.
    // The streams open through the C library, which leaves the reason in errno.
    errno = 0;
    std::ifstream file(utf8_path(source), std::ios::binary);
    if (file.is_open()) return SourceProblem::Unknown;
    return errno == EACCES || errno == EPERM ? SourceProblem::PermissionDenied : SourceProblem::Unknown;
}

}  // namespace tarnvik::operations
