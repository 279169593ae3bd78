// Partition type names from libfdisk's own tables, which fdisk and sfdisk print.
#include <libfdisk/libfdisk.h>

#include <memory>

#include "os/PartitionTypeNames.h"

namespace tarnvik::os {
namespace {

struct ContextDeleter {
    void operator()(fdisk_context* context) const { fdisk_unref_context(context); }
};

// One context for the process: its labels hold the type tables, which lookups only read.
const fdisk_label* label(const char* name) {
    static const std::unique_ptr<fdisk_context, ContextDeleter> context(fdisk_new_context());
    return context ? fdisk_get_label(context.get(), name) : nullptr;
}

// The table's types are its own (not allocated per lookup): nothing to release.
std::string name_of(const fdisk_parttype* type) {
    if (!type || fdisk_parttype_is_unknown(type)) return {};
    const char* name = fdisk_parttype_get_name(type);
    return name ? name : "";
}

}  // namespace

std::string gpt_partition_type_name(const std::string& type_guid) {
    const fdisk_label* gpt = label("gpt");
    return gpt ? name_of(fdisk_label_get_parttype_from_string(gpt, type_guid.c_str())) : std::string();
}

std::string mbr_partition_type_name(std::uint8_t type) {
    const fdisk_label* dos = label("dos");
    return dos ? name_of(fdisk_label_get_parttype_from_code(dos, type)) : std::string();
}

}  // namespace tarnvik::os
