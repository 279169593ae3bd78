// The names people know partition types by ("EFI System", "Microsoft basic data", "Linux
// filesystem"): from util-linux's libfdisk tables on Linux, from a table of the common types on
// Windows.
#pragma once

#include <cstdint>
#include <string>

namespace tarnvik::os {

// type_guid as guid_to_text gives it (upper case); "" for a type without a name.
std::string gpt_partition_type_name(const std::string& type_guid);
// The type byte of an MBR slot; "" for a type without a name.
std::string mbr_partition_type_name(std::uint8_t type);

}  // namespace tarnvik::os
