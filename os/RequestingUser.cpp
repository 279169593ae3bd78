#include "os/RequestingUser.h"

#include <charconv>
#include <cstring>

namespace tarnvik::os {
namespace {

// A user or group id as the environment gives it: decimal digits only, not 0 (root's own
// files need no handing over), below 2^32 - 1 (which chown reads as "unchanged").
std::optional<std::uint32_t> id_from(const char* text) {
    if (!text || !*text) return std::nullopt;
    std::uint32_t id = 0;
    const char* end = text + std::strlen(text);
    const auto [rest, error] = std::from_chars(text, end, id);
    if (error != std::errc{} || rest != end || id == 0 || id == UINT32_MAX) return std::nullopt;
    return id;
}

}  // namespace

std::optional<OwnerIds> owner_for(const RunningAs& who, std::optional<std::uint32_t> (*lookup_group)(std::uint32_t)) {
    if (!who.administrator) return std::nullopt;
    if (const auto user = id_from(who.pkexec_uid))
        return OwnerIds{*user, lookup_group ? lookup_group(*user) : std::nullopt};
    if (const auto user = id_from(who.sudo_uid)) return OwnerIds{*user, id_from(who.sudo_gid)};
    return std::nullopt;
}

}  // namespace tarnvik::os
