// The check every target path passes before a file is opened for writing, and the names a
// file must never have on any platform (so a recovered file can still be copied to Windows).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnvik::target {

struct TargetPathValidation {
    bool ok = false;
    std::string error;          // empty when accepted
    std::string resolved_path;  // the resolved absolute path (UTF-8) when accepted
};

// Paths are UTF-8 on every platform. Rules, first failure decides: empty; embedded NUL;
// reserved device name in the final component; a relative path climbing above its start;
// resolution (directories resolved through the file system, the final component kept as
// given so a link planted there is not followed); a path naming a device; the allowed root,
// compared component by component. Creates nothing.
TargetPathValidation validate_target_path(const std::string& path,
                                          const std::optional<std::string>& allowed_root = std::nullopt);

// True when a final path component is a device name as Windows matches it: the part before
// the first "." (after cutting at the first ":"), with trailing spaces and dots removed, is
// CON, PRN, AUX, NUL, COM1-COM9 or LPT1-LPT9 in any letter case.
bool is_reserved_device_name(std::string_view component);

}  // namespace tarnvik::target
