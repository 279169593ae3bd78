// Questions about the machine that the user interface and the command line ask before they
// read a drive or write beside one. Implemented per platform.
#pragma once

#include <string>

namespace tarnvik::os {

// True when this process may open drives for raw reading (an elevated token on Windows;
// effective uid 0, or for every drive listed read access to its node or a descriptor handed
// to the process, on Linux). False when no drive is listed and the process is not privileged.
bool process_can_read_drives();

// The same for one drive path.
bool process_can_read_drive(const std::string& physical_path);

// True when a file written at target_path cannot land on the drive at physical_path: the file
// system that would hold it (found from the nearest existing ancestor of the target) lives on
// other drives only. An empty physical_path, or a target whose storage cannot be told, gives
// true; for a disk-image source only the image itself gives false.
bool target_is_on_other_drive(const std::string& target_path, const std::string& physical_path);

}  // namespace tarnvik::os
