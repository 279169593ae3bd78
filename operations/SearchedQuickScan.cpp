/*
 * Combines three kinds of volumes in one result: those of the partition table, those a sweep finds
 * outside it, and those rebuilt from leftover metadata. The current volumes are parsed first,
 * through a recorder, because what they read and occupy becomes the claims the rebuilds are given.
 * All this work is done in offsets on the scanned source; only at the end are starts, and extents
 * if asked, moved to the drive. Entries of rebuilt volumes are not stored but made on request from
 * their trees.
 */
#include "operations/SearchedQuickScan.h"

#include <map>

#include "lost/ReadRangeRecorder.h"
#include "lost/VolumeRebuild.h"
#include "lost/VolumeSearch.h"
#include "operations/QuickScanDrive.h"
#include "operations/TreeRecovery.h"
#include "partition/PartitionBlockSource.h"
#include "partition/PartitionTable.h"
#include "scan/ParserSet.h"
#include "scan/VolumeLayout.h"

namespace tarnvik::operations {
namespace {

// The entries of a volume the search found that the scan of the table did not list, under a
// volume of their own; a partition of the table whose file system the parser set did not
// recognise (a copy of its boot sector where the partition's window does not end) is listed as
// that partition.
void add_volume_entries(scan::ScanResults& all, scan::ScanResults found, const lost::FoundVolume& v) {
    // Taken before the push below, so it is the position the new volume will have, which its
    // entries then carry.
    const int index = static_cast<int>(all.volumes.size());
    const int partition = v.table_index ? static_cast<int>(*v.table_index) : -1;
    scan::ScanVolume d;
    d.start = v.start;
    d.length = v.length;
    d.file_system = v.file_system;
    d.label = v.label;
    d.found_by = lost::found_by_text(v.found_by);
    // The others are named once their starts are the drive's.
    if (partition >= 0) {
        d.title = "Partition #" + std::to_string(partition);
        d.folder = partition_folder_name(partition);
    }
    all.volumes.push_back(std::move(d));
    // Joins the names of the file systems: "NTFS" followed by a found "FAT32" reads "NTFS +
    // FAT32".
    if (!all.file_system.empty()) all.file_system += " + ";
    all.file_system += found.file_system;
    // One parsed volume is enough for the whole scan to count as parsed; a failed one never lowers
    // the outcome.
    if (found.outcome == scan::ScanOutcome::Parsed) all.outcome = scan::ScanOutcome::Parsed;
    for (auto use : found.boot_sector_backups) {
        use.partition_index = partition;
        use.start = v.start;
        all.boot_sector_backups.push_back(use);
    }
    // The parser saw only the window, so its extents count from the volume's start. An extent at
    // 8192 in a volume at 4096 becomes 12288 on the scanned source, the coordinates the claims
    // need.
    rebase_extents(found, v.start);
    for (const auto& f : found.read_failures) dal::add_read_failure(all.read_failures, {v.start + f.offset, f.length});
    for (auto& e : found.entries) {
        e.volume = index;
        e.partition_index = partition;
        all.entries.push_back(std::move(e));
    }
}

// Every entry of the table's volumes names its volume too: a partition, or the whole source
// when it has no table.
void describe_table_volumes(scan::ScanResults& results, const partition::PartitionLayout& table,
                            std::uint32_t sector_size, std::uint64_t size, int chosen_partition) {
    // Maps a partition index to its position in volumes. A volume is made when its first entry
    // turns up, so a partition without entries gets none here.
    std::map<int, int> by_partition;
    for (auto& e : results.entries) {
        auto it = by_partition.find(e.partition_index);
        if (it == by_partition.end()) {
            scan::ScanVolume d;
            d.found_by = "partition table";
            if (e.partition_index < 0) {
                // The whole source: a drive without a table, or the one partition chosen.
                d.length = size;
                d.file_system = results.file_system;
                d.found_by = chosen_partition >= 0 ? "partition table" : "whole source";
                d.title = chosen_partition >= 0 ? "Partition #" + std::to_string(chosen_partition) : "Whole source";
            } else {
                // When the partition has no byte range, start, length and file system keep their
                // defaults, but the title and folder are still set.
                for (const auto& p : table.partitions)
                    if (static_cast<int>(p.index) == e.partition_index)
                        if (const auto range = partition::partition_byte_range(p, sector_size)) {
                            d.start = range->offset;
                            d.length = range->length;
                            d.file_system = p.filesystem;
                        }
                d.title = "Partition #" + std::to_string(e.partition_index);
                d.folder = partition_folder_name(e.partition_index);
            }
            // The size before the push is the new volume's position, so this line must stay ahead
            // of push_back.
            it = by_partition.emplace(e.partition_index, static_cast<int>(results.volumes.size())).first;
            results.volumes.push_back(std::move(d));
        }
        e.volume = it->second;
    }
}

}  // namespace

// The start is part of the name so that two volumes with the same file system do not share a
// folder. It must already be the offset on the drive when this is called.
std::string search_volume_folder(const scan::ScanVolume& volume) {
    return (volume.rebuilt ? "lost-" : "volume-") + std::to_string(volume.start) + "-" + volume.file_system;
}

std::size_t SearchedScan::rebuilt_entry_count() const {
    std::size_t n = 0;
    for (const auto& t : rebuilt) n += t.size();
    return n;
}

void SearchedScan::rebuilt_entries(std::size_t k, std::size_t from, std::size_t count,
                                   std::vector<scan::ScanEntry>& out) const {
    // out may already hold entries with final offsets, as it does in all_entries, so only those
    // appended from here on are shifted.
    const std::size_t before = out.size();
    rebuilt[k].entries(from, count, static_cast<int>(first_rebuilt + k), out);
    if (base_offset == 0) return;
    for (std::size_t i = before; i < out.size(); ++i)
        for (auto& x : out[i].extents)
            if (!x.sparse) x.offset += base_offset;
}

// Works on a copy, leaving results without the rebuilt entries, so repeated calls do not pile them
// up.
scan::ScanResults SearchedScan::all_entries() const {
    scan::ScanResults all = results;
    all.entries.reserve(all.entries.size() + rebuilt_entry_count());
    for (std::size_t k = 0; k < rebuilt.size(); ++k) rebuilt_entries(k, 0, rebuilt[k].size(), all.entries);
    return all;
}

DriveScan SearchedScan::drive_scan() const {
    DriveScan scan;
    scan.results = all_entries();
    scan.layout = layout;
    scan.sector_size = sector_size;
    scan.size_bytes = size_bytes;
    return scan;
}

SearchedScan quick_scan_with_search(ScanSource& source, const LostSearchControl& control, bool drive_offsets) {
    return quick_scan_with_search(source.scanned(), {source.base_offset, source.partition_index}, control,
                                  drive_offsets);
}

SearchedScan quick_scan_with_search(dal::IBlockSource& scanned, const SearchedPlace& place,
                                    const LostSearchControl& control, bool drive_offsets) {
    SearchedScan out;
    const std::uint64_t size = scanned.geometry().size_bytes;
    const std::uint32_t sector = partition::table_sector_size(scanned);
    const auto parsers = scan::create_default_parsers();
    const auto table = scan::read_volume_layout(scanned, parsers);

    auto findings = sweep_with_control(scanned, control, true);
    out.bytes_swept = findings.bytes_swept;
    out.bytes_total = findings.bytes_total;
    out.cancelled = findings.cancelled;
    out.unreadable = findings.unreadable;
    // Needs the complete findings, so it runs before ntfs_records is emptied below.
    const auto volumes = lost::find_volumes(findings, scanned, table);

    // The current volumes, every read of their parses noted: the metadata they read is theirs.
    lost::ReadRangeRecorder recorder(scanned);
    // Every parse of a current volume, here and in the loop below, must go through the recorder,
    // since its ranges become claims. Reads made on scanned itself, such as the sweep's, are not
    // noted.
    auto current = quick_scan_drive(recorder, parsers);
    out.results = std::move(current.results);
    out.layout = std::move(current.layout);
    out.sector_size = current.sector_size;
    out.size_bytes = current.size_bytes;
    // Must run before found volumes are added: it sets the volume of every entry by partition
    // index alone and would overwrite theirs.
    describe_table_volumes(out.results, table, sector, size, place.partition_index);
    // A partition whose file system a parser recognised was parsed above.
    const auto parsed = [&](const lost::FoundVolume& v) {
        if (v.whole_source) return true;
        if (!v.table_index) return false;
        for (const auto& p : table.partitions)
            if (p.index == *v.table_index) return !p.filesystem.empty();
        return false;
    };
    for (const auto& v : volumes) {
        // The start check also protects the subtraction below: size - v.start is unsigned and
        // would wrap for a volume starting past the end.
        if (parsed(v) || v.file_system.empty() || v.start >= size) continue;
        // The parser set reads a volume whose boot sector is damaged through its copy.
        partition::PartitionBlockSource window(recorder, v.start, std::min(v.length, size - v.start));
        add_volume_entries(out.results, scan::parse_file_system(parsers, window), v);
    }

    // Claims combine the metadata just read with the extents of live files. Deleted files' extents
    // are left out, so they do not count as in use. Offsets must still be those of the scanned
    // source here, because the rebuilds read from it.
    lost::SourceClaims claims;
    for (const auto& [offset, length] : recorder.ranges()) claims.add_read(offset, length);
    for (const auto& e : out.results.entries)
        if (!e.deleted)
            for (const auto& x : e.extents)
                if (!x.sparse) claims.add_in_use(x.offset, x.length);
    claims.finish();

    // Possible volume starts come from both the table and the search, and nothing here removes
    // duplicates.
    lost::RebuildHints hints;
    for (const auto& e : table.partitions)
        if (const auto range = partition::partition_byte_range(e, sector)) hints.starts.push_back(range->offset);
    for (const auto& v : volumes) hints.starts.push_back(v.start);
    auto ntfs = lost::rebuild_ntfs(findings, hints, claims, scanned);
    // The NTFS rebuild is the last user of these records; code added after this line finds them
    // empty.
    findings.ntfs_records = {};
    auto fat = lost::rebuild_fat(findings, hints, claims, scanned);
    auto exfat = lost::rebuild_exfat(findings, hints, claims, scanned);
    for (auto* list : {&ntfs, &fat, &exfat})
        for (auto& tree : *list)
            if (tree.size() > 0) out.rebuilt.push_back(std::move(tree));

    // Set after the last current volume is added and before the first rebuilt one, which is what
    // makes volumes[first_rebuilt + k] match rebuilt[k].
    out.first_rebuilt = out.results.volumes.size();
    // Volumes are named by where they lie on the drive, whatever their extents are relative to.
    for (auto& v : out.results.volumes) v.start += place.base_offset;
    // Stored entries are shifted now, while rebuilt ones get base_offset when rebuilt_entries
    // makes them. With a partition at 1048576, an extent at 12288 ends at 1060864 either way.
    if (drive_offsets) {
        out.base_offset = place.base_offset;
        rebase_extents(out.results, place.base_offset);
        for (auto& f : out.results.read_failures) f.offset += place.base_offset;
        for (auto& use : out.results.boot_sector_backups) use.start += place.base_offset;
    }
    // Pushes in the order of rebuilt, one volume per tree. The loop above has already run, so the
    // base is added here.
    for (const auto& tree : out.rebuilt) {
        scan::ScanVolume d;
        d.start = tree.start + place.base_offset;
        d.file_system = tree.file_system;
        d.found_by = lost::found_by_text(tree.found_by);
        d.rebuilt = true;
        out.results.volumes.push_back(std::move(d));
    }
    // Titles and folders contain the start, so they are made last: a rebuilt NTFS volume at
    // 168820736 becomes "Lost NTFS volume at 168820736". Names set earlier for partitions are
    // kept.
    for (auto& v : out.results.volumes) {
        if (v.title.empty())
            v.title = (v.rebuilt ? "Lost " : "") + v.file_system + " volume at " + std::to_string(v.start);
        // A whole source keeps an empty folder, so its entries are recovered under their own
        // paths.
        if (v.folder.empty() && v.found_by != "whole source") v.folder = search_volume_folder(v);
    }
    return out;
}

}  // namespace tarnvik::operations
