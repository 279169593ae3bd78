// The guard every output passes (recovered files, image files, checkpoints): never the source
// itself, never on the drive being read.
#pragma once

#include <string>

namespace tarnvik::operations {

enum class OutputPlace {
    OtherDrive,     // allowed
    IsTheSource,    // the output names the source itself
    OnSourceDrive,  // a file written there could land on the drive or image being read
};

// Where output (a file or folder, UTF-8, existing or not) lies relative to the source.
OutputPlace output_place(const std::string& source, const std::string& output);

}  // namespace tarnvik::operations
