// Records of the quick scan: one found file or directory and where its data lies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/ReadFailure.h"
#include "scan/FileTimes.h"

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
    // Part of its data cannot be had from this source: its extents are shorter than its size (a
    // chain cut short, or one that runs through unreadable allocation-table sectors), reach
    // past the end of the source, repeat themselves, or lie where the source is known to be
    // unreadable (an image whose rescue could not read there).
    Damaged = 4,
    // A live file some of whose clusters an earlier live file claims too: one of them, at least,
    // holds what is not its own (see grade_shared_clusters).
    CrossLinked = 5,
};

const char* recoverability_name(Recoverability r);

struct ScanEntry {
    std::string name;        // UTF-8. FAT: the long name, else the 8.3 name; NTFS and exFAT: the long name
    std::string short_name;  // FAT only, "" elsewhere: the 8.3 name, also when there is a long name
    std::string path;        // parent's path + "/" + name; the root's own path is ""
    std::uint64_t size = 0;
    bool deleted = false;
    bool directory = false;
    Recoverability recoverability = Recoverability::Unknown;
    std::uint32_t inode = 0;  // first cluster (FAT, exFAT) or MFT record number (NTFS)
    std::vector<Extent> extents;
    // Index (as the partition table numbers it) of the partition the entry was found on, when a
    // whole drive was scanned partition by partition; -1 when it was not found through a table.
    int partition_index = -1;
    // The file system's own metadata rather than a user's file: NTFS's $-files in the root and
    // everything in $Extend.
    bool system_file = false;
    FileTimes times;          // what the volume holds; deleted entries keep theirs
    SecondTimes name_times;   // NTFS: the times of the file-name attribute the entry is named by
    // Bytes of its data that an entry before it claims too, or that its own extents name more
    // than once (see grade_shared_clusters): what a recovery would write again.
    std::uint64_t repeated_bytes = 0;
    // How much of the file was ever written, when that is less than size (NTFS: the initialized
    // size of non-resident data; exFAT: the valid data length). The bytes after it read as
    // zeros, whatever their clusters hold. Unset when every byte up to size is valid.
    std::optional<std::uint64_t> valid_size;
    // Index into ScanResults::volumes of the volume it was found on when no partition of the
    // table holds that volume (the lost-volume search found it, or rebuilt it from what outlived
    // it); -1 otherwise.
    int volume = -1;
};

// A volume of a source that its partition table does not hold: found by the lost-volume search
// by its boot sector or another copy of its metadata, or rebuilt from the metadata of a file
// system that is gone.
struct ScanVolume {
    std::uint64_t start = 0;   // bytes from the start of the source
    std::uint64_t length = 0;  // 0 when unknown (a rebuilt volume)
    std::string file_system;
    std::string label;
    std::string found_by;  // "boot sector", "backup boot sector", "file records", ...
    bool rebuilt = false;
    std::string title;   // "NTFS volume at 1048576", "Lost NTFS volume at 168820736"
    std::string folder;  // the folder recover puts its tree in: "lost-168820736-NTFS"
};

// Where a found file's bytes are read from, in file order: its extents, except that from
// valid_size on one sparse extent up to size takes the place of the clusters, so those bytes
// read as zeros. Recovery and preview read through this. When the extents end before
// valid_size they are given as they are: what lies between cannot be told.
std::vector<Extent> data_extents(const ScanEntry& entry);

// How far a quick scan got: why nothing was found, when nothing was.
enum class ScanOutcome : std::uint32_t {
    Parsed = 0,         // a parser accepted the source and walked its directories
    NotRecognised = 1,  // no parser accepted the source
    Unreadable = 2,     // the boot sector or the first metadata reads failed
    DamagedField = 3,   // a parser accepted the signature but a field of the volume is impossible
};

// The deepest a directory walk enters below the root. Loops end at the walk's set of visited
// directories, not here: this is far beyond real trees (a Windows path of 32,767 characters
// holds fewer levels), and a walk that stops at it says so (MetadataDamage).
inline constexpr unsigned kMaxDirectoryDepth = 4096;

// What a parse could not read or trust of the volume's metadata, beyond the failed reads
// themselves: how much of the listing may be missing, and why. All zero on a healthy volume.
struct MetadataDamage {
    // Directory data that could not be read, exactly: the entries it held are missing.
    std::uint64_t directory_bytes_unread = 0;
    // Directories whose cluster chain runs into allocation-table entries no copy could give:
    // entries past that point are missing.
    std::uint64_t directories_cut = 0;
    // Directories deeper than kMaxDirectoryDepth: listed, not entered.
    std::uint64_t directories_too_deep = 0;
    // Bytes of the file allocation table that no copy could give: the chains through them end
    // there, and the files among them are graded Damaged.
    std::uint64_t fat_bytes_unread = 0;
    // Bytes of the file allocation table that the copy in use could not give and another did.
    std::uint64_t fat_bytes_from_copy = 0;
    // Sectors in which readable copies of the file allocation table differ; the copy in use
    // (the first, unless the volume names another) is followed.
    std::uint64_t fat_sectors_differing = 0;

    bool any() const { return *this != MetadataDamage{}; }
    bool operator==(const MetadataDamage&) const = default;
    MetadataDamage& operator+=(const MetadataDamage& other);
};

// A volume whose boot sector was damaged and read from its copy instead.
struct BootSectorBackupUse {
    int partition_index = -1;  // as ScanEntry's: -1 for a volume no partition of the table holds
    std::uint64_t start = 0;   // of the volume, in bytes on the source scanned
    std::uint64_t sector = 0;  // of the copy, from the volume's start
};

struct ScanResults {
    // "FAT12", "FAT16", "FAT32", "NTFS", "exFAT"; for a drive scanned partition by partition the names of the
    // partitions scanned, in table order, joined by " + " ("NTFS + FAT32"); empty when nothing
    // was recognised.
    std::string file_system;
    std::vector<ScanEntry> entries;
    ScanOutcome outcome = ScanOutcome::NotRecognised;  // set where the parser ends
    // The metadata reads that failed, whatever the outcome: entries may be missing from them.
    std::vector<dal::ReadFailure> read_failures{};
    MetadataDamage damage{};
    // DamagedField: the field and its value, for people ("bytes per sector is 0").
    std::string damaged_field{};
    // The volumes read through the copy of their boot sector.
    std::vector<BootSectorBackupUse> boot_sector_backups{};
    // The volumes entries point to by their volume index.
    std::vector<ScanVolume> volumes{};
};

// Places every entry's times stored without a zone (FAT's, exFAT's without an offset) in UTC
// as zone reads them. Called once, where the results leave the scan.
void apply_local_time_zone(ScanResults& results, const LocalTimeZone& zone);

// What a parser returns where it gives up: the results so far, with the reason; for a damaged
// field, the field and its value.
inline ScanResults given_up(ScanResults results, ScanOutcome why, std::string damaged_field = {}) {
    results.outcome = why;
    results.damaged_field = std::move(damaged_field);
    return results;
}

}  // namespace tarnvik::scan
