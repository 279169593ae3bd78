// The quick scan with the lost-volume search: the volumes of the source's table as the quick
// scan lists them, the volumes the search finds that the table does not hold (each parsed as a
// partition, through its boot sector's copy when that is what found it), and the volumes rebuilt
// from the metadata of file systems that are gone, all from one sweep over the source.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lost/LostTree.h"
#include "operations/LostVolumeSearch.h"
#include "operations/QuickScanDrive.h"
#include "operations/ScanSource.h"
#include "scan/ScanEntry.h"

namespace tarnvik::operations {

struct SearchedScan {
    // The entries of the table's volumes (by partition index) and of the volumes the search
    // found (by volume index). volumes describes every volume an entry may name, the rebuilt
    // ones included: volumes[first_rebuilt + k] is rebuilt[k].
    scan::ScanResults results;
    std::vector<lost::LostTree> rebuilt;
    std::size_t first_rebuilt = 0;
    std::uint64_t base_offset = 0;  // added to the rebuilt volumes' offsets as their entries are made
    std::uint64_t bytes_swept = 0;
    std::uint64_t bytes_total = 0;
    bool cancelled = false;
    std::vector<dal::ReadFailure> unreadable;  // areas of the sweep that did not read
    // The searched source's table, as quick_scan_drive read it, and the source's size.
    partition::PartitionLayout layout;
    std::uint32_t sector_size = 512;
    std::uint64_t size_bytes = 0;

    std::size_t rebuilt_entry_count() const;
    // Entries [from, from + count) of rebuilt volume k, appended to out: as results' entries are,
    // with their volume index set.
    void rebuilt_entries(std::size_t k, std::size_t from, std::size_t count, std::vector<scan::ScanEntry>& out) const;
    // Every entry in one list: results' and then each rebuilt volume's (the desktop's browser).
    scan::ScanResults all_entries() const;
    // The same with the table, as a drive's quick scan gives it (the desktop's scan page).
    DriveScan drive_scan() const;
};

// Where the searched source lies: a whole drive, or one partition of it.
struct SearchedPlace {
    std::uint64_t base_offset = 0;  // of the searched source on the drive
    int partition_index = -1;       // of that partition in the drive's table, -1 for the whole drive
};

// Searches scanned, which lies at place. With drive_offsets, extents are offsets on the drive
// (for reading back from the whole drive); otherwise on the scanned source. Volumes' starts are
// on the drive.
SearchedScan quick_scan_with_search(dal::IBlockSource& scanned, const SearchedPlace& place,
                                    const LostSearchControl& control, bool drive_offsets);
// The same for source.scanned().
SearchedScan quick_scan_with_search(ScanSource& source, const LostSearchControl& control, bool drive_offsets);

// "lost-168820736-NTFS": the folder of recover for a rebuilt volume; "volume-1048576-FAT32" for
// one the search found whole.
std::string search_volume_folder(const scan::ScanVolume& volume);

}  // namespace tarnvik::operations
