/*
 * Runs a sweep over the source under the caller's hooks and turns its findings into a list of
 * volumes. The caller's polled stop function is translated into the stop token that the sweep
 * watches.
 */
#include "operations/LostVolumeSearch.h"

#include <stop_token>

#include "lost/LostSweep.h"
#include "lost/SfdiskScript.h"
#include "lost/VolumeSearch.h"

namespace tarnvik::operations {

lost::SweepFindings sweep_with_control(dal::IBlockSource& source, const LostSearchControl& control,
                                       bool index_metadata) {
    std::stop_source stop;
    lost::LostSweepOptions options;
    options.index_metadata = index_metadata;
    options.retries = control.retries;
    options.stop = stop.get_token();
    // The stop question rides on the progress report, so it is asked as often as the sweep
    // reports. Both hooks may be unset.
    options.on_progress = [&](const scan::ScanProgress& p) {
        if (control.on_progress) control.on_progress(p);
        if (control.stop_requested && control.stop_requested()) stop.request_stop();
    };
    // Asked once before the sweep too; otherwise a search already given up would run until its
    // first report.
    if (control.stop_requested && control.stop_requested()) stop.request_stop();
    return lost::sweep_for_volumes(source, options);
}

LostVolumeListing search_lost_volumes(dal::IBlockSource& source, const partition::PartitionLayout& table,
                                      const LostSearchControl& control) {
    LostVolumeListing listing;
    const auto findings = sweep_with_control(source, control, false);
    listing.bytes_swept = findings.bytes_swept;
    listing.bytes_total = findings.bytes_total;
    listing.cancelled = findings.cancelled;
    listing.unreadable = findings.unreadable;
    // Also runs after a cancelled sweep, on what was found until then; cancelled tells the caller
    // that the list may be incomplete.
    listing.volumes = lost::find_volumes(findings, source, table);
    return listing;
}

std::string sfdisk_script(const std::vector<lost::FoundVolume>& volumes, std::uint32_t sector_size,
                          std::uint64_t source_size) {
    return lost::sfdisk_script(volumes, sector_size, source_size);
}

}  // namespace tarnvik::operations
