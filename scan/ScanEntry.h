// Records of the quick scan: one found file or directory and where its data lies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnvik::scan {

// One contiguous byte range of the block source holding part of a file, in file order.
// A sparse extent has no bytes on the source: its length reads as zeros.
struct Extent {
    std::uint64_t offset = 0;  // from byte 0 of the block source
    std::uint64_t length = 0;
    bool sparse = false;
};

enum class Recoverability : std::uint32_t {
    NotDeleted = 0,
    ClustersFree = 1,
    ClustersReused = 2,
    Unknown = 3,
};

const char* recoverability_name(Recoverability r);

struct ScanEntry {
    std::string name;  // FAT32: 8.3 short name; NTFS and exFAT: the long name as UTF-8
    std::string path;  // parent's path + "/" + name; the root's own path is ""
    std::uint64_t size = 0;
    bool deleted = false;
    bool directory = false;
    Recoverability recoverability = Recoverability::Unknown;
    std::uint32_t inode = 0;  // first cluster (FAT32, exFAT) or MFT record number (NTFS)
    std::vector<Extent> extents;
};

struct ScanResults {
    std::string file_system;  // "FAT32", "NTFS", "exFAT"; empty when nothing was recognised
    std::vector<ScanEntry> entries;
};

}  // namespace tarnvik::scan
