/*
 * Replaces a file by writing a temporary one beside it, syncing and closing that, then renaming it
 * over the target, which stays untouched until the new contents are complete.
 */
#include "os/WriteFileDurably.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "common/Utf8Path.h"
#include "os/DurableFile.h"
#include "os/IOutputFile.h"

namespace tarnvik::os {

bool write_file_durably(const std::string& path, const std::string& contents) {
    const std::string temp = path + ".tmp";
    const std::filesystem::path temp_path = utf8_path(temp);
    std::error_code ec;
    std::filesystem::remove(temp_path, ec);
    auto opened = open_output_file(temp, OutputMode::CreateNew);
    if (!opened.file) return false;
    const bool written = opened.file->write(reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size()) &&
                         opened.file->sync();
    // close() comes first so that it runs even after a failed write.
    if (opened.file->close() && written && replace_file_durably(temp, path)) return true;
    std::filesystem::remove(temp_path, ec);
    return false;
}

}  // namespace tarnvik::os
