// The times a written file or folder is given: those its volume kept for the file recovered.
// Implemented per platform.
#pragma once

#include <string>

#include "common/FileTime.h"

namespace tarnvik::os {

// Times for a written file or folder; an absent one is left as the system sets it.
struct OutputTimes {
    FileTime modified;
    FileTime accessed;
    FileTime created;  // Windows only: Linux file systems let nobody set a creation time

    bool any() const { return modified.known() || accessed.known() || created.known(); }
};

// Sets the times of the folder at path (UTF-8; a final link is not followed). Set a folder's
// times after its contents are written: every file made in it sets them to now again.
bool set_folder_times(const std::string& path, const OutputTimes& times);

}  // namespace tarnvik::os
