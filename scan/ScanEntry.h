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
    Damaged = 4,  // its extents reach past the end of the source: part of it cannot be on this source
};

const char* recoverability_name(Recoverability r);

struct ScanEntry {
    std::string name;  // FAT32: 8.3 short name; NTFS and exFAT: long name folded to 7-bit ASCII
    std::string path;  // parent's path + "/" + name; the root's own path is ""
    std::uint64_t size = 0;
    bool deleted = false;
    bool directory = false;
    Recoverability recoverability = Recoverability::Unknown;
    std::uint32_t inode = 0;  // first cluster (FAT32, exFAT) or MFT record number (NTFS)
    std::vector<Extent> extents;
};

// How far a quick scan got: why nothing was found, when nothing was.
enum class ScanOutcome : std::uint32_t {
    Parsed = 0,         // a parser accepted the source and walked its directories
    NotRecognised = 1,  // no parser accepted the source
    Unreadable = 2,     // the boot sector or the first metadata reads failed
    DamagedField = 3,   // a parser accepted the signature but a field of the volume is impossible
};

struct ScanResults {
    std::string file_system;  // "FAT32", "NTFS", "exFAT"; empty when nothing was recognised
    std::vector<ScanEntry> entries;
    ScanOutcome outcome = ScanOutcome::NotRecognised;  // set where the parser ends
};

// What a parser returns where it gives up: the results so far, with the reason.
inline ScanResults given_up(ScanResults results, ScanOutcome why) {
    results.outcome = why;
    return results;
}

}  // namespace tarnvik::scan
