/*
 * Turns the outcome of a lost volume search into plain text. One pass over the volumes builds the
 * lines and the count together; the heading depends on the count, so it is put in front
 * afterwards, and the closing remarks follow.
 */
#include "desktop/views/LostVolumesText.h"

#include "common/CapacityText.h"

namespace tarnvik::desktop {

std::string lostVolumesText(const operations::LostVolumeListing& listing) {
    std::string lines;
    std::size_t found = 0;
    for (const auto& v : listing.volumes) {
        // Skipped before counting, so the heading agrees with the lines: three volumes, one of
        // them nested, give "Found 2".
        if (v.table_index || v.whole_source || v.nested) continue;
        ++found;
        lines += "  " + (v.file_system.empty() ? std::string("Unknown file system") : v.file_system) + " at byte " +
                 std::to_string(v.start) + ", " + capacity_text(v.length);
        if (!v.label.empty()) lines += ", label " + v.label;
        lines += std::string(" (") + lost::found_by_text(v.found_by) + ")\n";
    }
    std::string text = found == 0   ? "No lost volumes found\n"
                       : found == 1 ? "Found 1 lost volume:\n" + lines
                                    : "Found " + std::to_string(found) + " lost volumes:\n" + lines;
    // What reads them: the quick scan sees only what the table holds.
    if (found > 0) text += "To browse and recover their files, scan this device with \"Search for lost files\".\n";
    // A stopped search that also met unreadable parts reports only the stop.
    if (listing.cancelled) text += "The search was stopped before the end of the drive.\n";
    else if (!listing.unreadable.empty()) text += "Parts of the drive could not be read.\n";
    return text;
}

}  // namespace tarnvik::desktop
