// Read errors on Linux: a device that went away answers ENODEV or ENXIO (the raw device also
// turns an EIO into ENODEV once the drive is gone from sysfs), a FUSE or network export whose
// server ended ENOTCONN or ESHUTDOWN.
#include "os/ReadErrors.h"

#include <cerrno>

namespace tarnvik::os {

bool read_error_means_source_gone(std::uint32_t os_error) {
    switch (static_cast<int>(os_error)) {
    case ENOTCONN:
    case ENODEV:
    case ENXIO:
    case ESHUTDOWN: return true;
    default: return false;
    }
}

bool read_error_is_interruption(std::uint32_t os_error) { return static_cast<int>(os_error) == EINTR; }

std::uint32_t interruption_error() { return EINTR; }

}  // namespace tarnvik::os
