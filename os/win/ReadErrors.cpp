// Read errors on Windows: a drive that went away answers "device not connected", "device
// does not exist" or "device removed"; a read cut short by CancelIoEx "operation aborted".
#include "os/ReadErrors.h"

#include <windows.h>

namespace tarnvik::os {

bool read_error_means_source_gone(std::uint32_t os_error) {
    switch (os_error) {
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_REMOVED: return true;
    default: return false;
    }
}

bool read_error_is_interruption(std::uint32_t os_error) { return os_error == ERROR_OPERATION_ABORTED; }

std::uint32_t interruption_error() { return ERROR_OPERATION_ABORTED; }

}  // namespace tarnvik::os
