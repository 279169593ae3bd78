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

// The guard of the files a job keeps beside its work (a clone's image, map and digest file, a
// deep scan's checkpoint): where the file lies, and whether the target path validation takes
// its path (a device node, a reserved name, ... are refused).
struct OutputFileCheck {
    OutputPlace place = OutputPlace::OtherDrive;
    std::string rejected;  // the validation's refusal, "" when it takes the path
    bool ok() const { return place == OutputPlace::OtherDrive && rejected.empty(); }
};
OutputFileCheck check_output_file(const std::string& source, const std::string& path);

}  // namespace tarnvik::operations
