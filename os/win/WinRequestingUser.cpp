// A file on Windows belongs to whoever created it: an elevated run hands nothing over.
#include "os/RequestingUser.h"

namespace tarnvik::os {

const std::optional<OwnerIds>& requesting_user() {
    static const std::optional<OwnerIds> nobody;
    return nobody;
}

bool hand_to_requesting_user(const std::string&) { return true; }

}  // namespace tarnvik::os
