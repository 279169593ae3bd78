// Which entries of one parse claim the same bytes of the source: a cluster that two files claim
// is a cross-link (a damaged or crafted volume), an extent list that names a cluster twice is
// damaged, and either way a recovery that wrote every claimant would write those bytes again
// and again. And which of them lie where the source is known to be unreadable (an image whose
// rescue could not read there): those cannot be had whole.
#pragma once

#include <cstdint>

#include <vector>

#include "records/ReadFailure.h"
#include "scan/ScanEntry.h"

namespace tarnvik::scan {

// Sets repeated_bytes of every file entry, and grades by it. Entries are taken in this order,
// each in scan order: live files, then the file system's own files, then deleted files; an
// entry's bytes are its extents cut to its size and to the source, sparse ones left out.
// repeated_bytes counts those an entry taken before it claims too, and those its own extents
// name more than once. A live file whose bytes an earlier live file claims becomes CrossLinked;
// a file whose extents repeat themselves becomes Damaged. Deleted files keep their grade (the
// parsers judge them by the allocation map), and so do the file system's own files, whose data
// holds other files' resident data (NTFS's $MFT). With inode_names_file (NTFS, where the inode
// is the file's record), entries that share an inode are the links of one file, not a
// cross-link; their bytes still count as repeated.
void grade_shared_clusters(ScanResults& results, std::uint64_t source_size, bool inode_names_file);

// Files whose bytes (as above) touch an area known to be unreadable (areas in offset order; see
// IBlockSource::known_unreadable_areas) cannot be had whole: live, free and cross-linked ones
// become Damaged. Deleted files over reused clusters keep that grade, which says more.
void grade_unreadable_data(ScanResults& results, std::uint64_t source_size,
                           const std::vector<dal::ReadFailure>& areas);

}  // namespace tarnvik::scan
