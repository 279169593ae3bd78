// The sector size a partition table counts in. A drive says its own; an image file does not, and
// one taken from a drive with 4096-byte sectors has a table whose numbers count 4096-byte
// sectors: read with 512-byte ones, its partitions land in the wrong places and the logical
// partitions behind an extended one are missed.
#pragma once

#include <cstdint>

#include "partition/PartitionTable.h"
#include "records/IBlockSource.h"

namespace tarnvik::partition {

enum class SectorSizeReason : std::uint32_t {
    Device = 0,      // a drive: the sector size it reports
    Given = 1,       // the user gave it
    GptHeader = 2,   // the image's GPT header passes its checks only as 4096-byte sectors (at byte 4096)
    MbrLayout = 3,   // the image's MBR partitions fit it, and hold file systems, only as 4096-byte sectors
    NoOtherSign = 4, // an image whose table (or lack of one) reads right with 512-byte sectors
};

struct SectorSizeChoice {
    std::uint32_t size = 512;
    SectorSizeReason reason = SectorSizeReason::Device;
};

// The enumerator's name, for JSON: "Device", "Given", "GptHeader", "MbrLayout", "NoOtherSign".
const char* sector_size_reason_name(SectorSizeReason reason);

// Reads the table of an image (a source of 512-byte logical sectors) both ways and decides:
// 4096 when a GPT header (at LBA 1, or the backup at the last LBA) passes its checks with
// 4096-byte sectors but none does with 512-byte ones, or when an MBR's partitions all fit the image as 4096-byte sectors and more of them
// hold a file system the probe recognises (or, behind an extended partition, a chain of boot
// records) that way; 512 otherwise (NoOtherSign). A few sectors and a probe per partition.
SectorSizeChoice find_image_sector_size(dal::IBlockSource& image, const FileSystemProbe& probe);

}  // namespace tarnvik::partition
