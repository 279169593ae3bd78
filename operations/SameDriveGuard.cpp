/*
 * Decides whether an output may be written, first by where it lies relative to the source and
 * then, for single files, by its path.
 */
#include "operations/SameDriveGuard.h"

#include "os/FileSystemProbe.h"
#include "os/PlatformChecks.h"
#include "output/TargetPathValidation.h"

namespace tarnvik::operations {

OutputPlace output_place(const std::string& source, const std::string& output) {
    if (os::same_file(source, output)) return OutputPlace::IsTheSource;
    if (os::target_is_on_other_drive(output, source)) return OutputPlace::OtherDrive;
    // Whatever is not reported to be on another drive counts as on the source's.
    return OutputPlace::OnSourceDrive;
}

OutputFileCheck check_output_file(const std::string& source, const std::string& path) {
    OutputFileCheck check;
    check.place = output_place(source, path);
    // The path is not validated here, so rejected stays empty and place alone makes ok() false.
    if (check.place != OutputPlace::OtherDrive) return check;
    const auto validation = target::validate_target_path(path);
    if (!validation.ok) check.rejected = validation.error;
    return check;
}

}  // namespace tarnvik::operations
