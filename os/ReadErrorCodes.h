// The platform's error codes for the reads the program fails itself, in the form a drive's own
// failures come in (IoError::os_error): a request that breaks the read contract, and a sector
// known to be unreadable.
#pragma once

#include <cstdint>

#ifndef _WIN32
#include <cerrno>
#endif

namespace tarnvik::os {

#ifdef _WIN32
inline constexpr std::uint32_t kInvalidRequestError = 87;  // ERROR_INVALID_PARAMETER
inline constexpr std::uint32_t kMediumError = 23;          // ERROR_CRC: what a bad sector gives
#else
inline constexpr std::uint32_t kInvalidRequestError = EINVAL;
inline constexpr std::uint32_t kMediumError = EIO;
#endif

}  // namespace tarnvik::os
