#include "operations/SameDriveGuard.h"

#include "os/FileSystemProbe.h"
#include "os/PlatformChecks.h"

namespace tarnvik::operations {

OutputPlace output_place(const std::string& source, const std::string& output) {
    if (os::same_file(source, output)) return OutputPlace::IsTheSource;
    if (os::target_is_on_other_drive(output, source)) return OutputPlace::OtherDrive;
    return OutputPlace::OnSourceDrive;
}

}  // namespace tarnvik::operations
