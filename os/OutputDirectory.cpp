// The portable half of the output directory: which names it takes.
#include "os/OutputDirectory.h"

namespace tarnvik::os {

bool is_plain_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == '\0') return false;
    return true;
}

}  // namespace tarnvik::os
