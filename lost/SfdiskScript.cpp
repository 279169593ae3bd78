/*
 * Turns found volumes into sfdisk input in two stages. First the candidates are ranked and
 * overlapping ones dropped, which leaves a list in start order; then each survivor becomes one
 * line, with byte positions divided into sectors. A single type GUID among the survivors makes the
 * whole script GPT. Otherwise it is a DOS table, where volumes are split between primary slots and
 * one extended container.
 */
#include "lost/SfdiskScript.h"

#include <algorithm>

#include "lost/LostLayouts.h"

namespace tarnvik::lost {
namespace {

// The weights keep the criteria in strict order: being in the current table (8) outranks both
// other scores, and 4 and 2 exclude each other, so a table volume with no other credit still beats
// a boot sector find, 8 to 4.
int preference(const FoundVolume& v) {
    int score = 0;
    if (v.table_index || v.whole_source) score += 8;
    if (v.found_by == FoundBy::BootSector || v.found_by == FoundBy::GptHeader ||
        v.found_by == FoundBy::ExtendedBootRecord)
        score += 4;
    if (v.found_by == FoundBy::BackupBootSector) score += 2;
    return score;
}

// Takes the longer of file system and partition entry, so that the overlap test covers all the
// space either one claims.
std::uint64_t end_of(const FoundVolume& v) {
    const std::uint64_t length = std::max(v.length, v.entry_length);
    return v.start + length;
}

std::uint8_t mbr_type_for(const FoundVolume& v) {
    if (v.mbr_type != 0) return v.mbr_type;
    if (v.file_system == "FAT32") return mbr_extra::type_fat32_lba;
    if (v.file_system == "FAT16") return mbr_extra::type_fat16_lba;
    if (v.file_system == "FAT12") return mbr_extra::type_fat12;
    return mbr_extra::type_ntfs_exfat;
}

// Lower-case hex without a prefix or leading zero: 12 gives "c", 131 gives "83".
std::string hex_type(std::uint8_t type) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    if (type >= 16) out += digits[type >> 4];
    out += digits[type & 15];
    return out;
}

// "Microsoft basic data": what Windows gives a FAT, NTFS or exFAT partition.
constexpr const char* kBasicData = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::vector<FoundVolume> volumes_for_table(const std::vector<FoundVolume>& volumes) {
    std::vector<FoundVolume> candidates;
    for (const auto& v : volumes)
        if (!v.nested && !v.file_system.empty() && v.start != 0) candidates.push_back(v);
    // Best first, because the loop below is greedy: a volume once kept is never displaced by a
    // later one.
    std::sort(candidates.begin(), candidates.end(), [](const FoundVolume& a, const FoundVolume& b) {
        if (preference(a) != preference(b)) return preference(a) > preference(b);
        if (a.length != b.length) return a.length > b.length;
        return a.start < b.start;
    });
    std::vector<FoundVolume> kept;
    for (const auto& v : candidates) {
        // Ranges are half-open, so a volume that starts exactly where another ends does not
        // overlap it.
        const bool overlaps = std::any_of(kept.begin(), kept.end(), [&](const FoundVolume& k) {
            return v.start < end_of(k) && k.start < end_of(v);
        });
        if (!overlaps) kept.push_back(v);
    }
    std::sort(kept.begin(), kept.end(), [](const FoundVolume& a, const FoundVolume& b) { return a.start < b.start; });
    return kept;
}

std::string sfdisk_script(const std::vector<FoundVolume>& found, std::uint32_t sector_size, std::uint64_t source_size) {
    const std::uint64_t s = sector_size ? sector_size : 512;
    const auto volumes = volumes_for_table(found);
    const bool gpt = std::any_of(volumes.begin(), volumes.end(),
                                 [](const FoundVolume& v) { return !v.type_guid.empty(); });
    // A GPT keeps its backup entries and header in the last 33 sectors.
    const std::uint64_t usable_end = gpt ? (source_size > 33 * s ? source_size - 33 * s : 0) : source_size;
    const auto sectors = [&](const FoundVolume& v) {
        // Rounds up, so a partial sector still counts: 1000 bytes in 512-byte sectors give 2. An
        // entry's length is used as it stands, without the MiB rounding below.
        if (v.entry_length) return (v.entry_length + s - 1) / s;
        std::uint64_t end = v.start + v.length;
        constexpr std::uint64_t kMiB = 1 << 20;
        if (v.start % kMiB == 0 && end % kMiB != 0) {
            std::uint64_t limit = usable_end;
            for (const auto& next : volumes)
                if (next.start > v.start) limit = std::min(limit, next.start);
            // A volume from 1 MiB to 10.5 MiB is taken on to 11 MiB if the next volume starts
            // there or later and usable_end allows it; otherwise it keeps its own end.
            if (const std::uint64_t whole = (end / kMiB + 1) * kMiB; whole <= limit) end = whole;
        }
        return (end - v.start + s - 1) / s;
    };
    std::string out = std::string("label: ") + (gpt ? "gpt" : "dos") +
                      "\nunit: sectors\nsector-size: " + std::to_string(s) + "\n\n";
    const auto line = [&](const FoundVolume& v) {
        std::string text = "start=" + std::to_string(v.start / s) + ", size=" + std::to_string(sectors(v));
        if (gpt) {
            text += ", type=" + (v.type_guid.empty() ? std::string(kBasicData) : v.type_guid);
            if (!v.unique_guid.empty()) text += ", uuid=" + v.unique_guid;
            if (!v.entry_name.empty()) text += ", name=" + quoted(v.entry_name);
        } else {
            text += ", type=" + hex_type(mbr_type_for(v));
        }
        return text + "\n";
    };
    if (gpt) {
        for (const auto& v : volumes) out += line(v);
        return out;
    }
    // Primary slots for the volumes no extended record described, while they last; the rest
    // go into one extended container, each after the sector its record takes.
    std::vector<const FoundVolume*> primary, logical;
    for (const auto& v : volumes) (v.logical ? logical : primary).push_back(&v);
    // An MBR has four slots and the container takes one. Five primaries and no logical volumes
    // become three primaries and two logical ones; four primaries and one logical give the same
    // split.
    if (primary.size() + (logical.empty() ? 0 : 1) > 4) {
        while (primary.size() > 3) {
            // The volumes are in start order, so the back is the primary furthest into the source.
            logical.insert(logical.begin(), primary.back());
            primary.pop_back();
        }
    }
    // Moved volumes were put in front whatever their start, and the container's start below is
    // first taken from the front element.
    std::sort(logical.begin(), logical.end(),
              [](const FoundVolume* a, const FoundVolume* b) { return a->start < b->start; });
    for (const FoundVolume* v : primary) out += line(*v);
    if (logical.empty()) return out;
    // A zero record_offset means no record position is known; the sector just before the volume is
    // then left for its record.
    std::uint64_t first = logical.front()->record_offset ? logical.front()->record_offset : logical.front()->start - s;
    std::uint64_t last = 0;
    for (const FoundVolume* v : logical) {
        if (v->record_offset) first = std::min(first, v->record_offset);
        // Uses the same rounded size as the volume's own line, so the container reaches the end of
        // each logical partition written below.
        last = std::max(last, v->start + sectors(*v) * s);
    }
    out += "start=" + std::to_string(first / s) + ", size=" + std::to_string((last - first) / s) + ", type=f\n";
    for (const FoundVolume* v : logical) out += line(*v);
    return out;
}

}  // namespace tarnvik::lost
