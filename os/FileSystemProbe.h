// Questions about paths that only the platform can answer. Paths are UTF-8.
#pragma once

#include <string>

namespace tarnvik::os {

// True when writing to the path would write to a device rather than a file: on Linux a
// resolved path that is a block or character device (links followed); on Windows paths in
// the \\.\ namespace, and \\?\ paths that do not name a drive-letter or UNC file.
bool path_names_device(const std::string& given_path, const std::string& resolved_path);

// True when the path opens as a character device (a terminal, /dev/null; on Windows NUL, CON or
// a COM port), which has no sectors to read.
bool is_character_device(const std::string& path);

// True when both paths exist and name the same file (the same device and inode, links
// followed). False when either does not exist.
bool same_file(const std::string& a, const std::string& b);

}  // namespace tarnvik::os
