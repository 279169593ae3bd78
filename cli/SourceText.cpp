/*
 * Turns the results of opening and scanning a source into messages on standard error and into JSON
 * values. A failed opening goes to print_open_failure, which hands the plain cannot-open case to
 * print_cannot_open; that one asks source_problem for the reason and words it with problem_text.
 * After a quick scan, report_nothing_scanned decides whether there was anything to list, and adds
 * read_failures_text when reads failed. The functions share no state, so they need no order among
 * themselves.
 */
#include "cli/SourceText.h"

#include <iostream>

#include "cli/TerminalText.h"
#include "operations/SourceAccess.h"
#include "operations/Verdict.h"

namespace tarnvik::cli {
namespace {

const char* problem_text(operations::SourceProblem problem) {
    using operations::SourceProblem;
    // Unknown leaves the switch for the general wording below, as would a value that has no case
    // here.
    switch (problem) {
    case SourceProblem::NotFound: return "no such file or device";
    case SourceProblem::Folder: return "it is a folder; give a drive or a disk image";
    case SourceProblem::CharacterDevice: return "it is a character device; give a block device or a disk image";
    case SourceProblem::NotADriveOrImage: return "it is neither a drive nor a disk image";
    case SourceProblem::PermissionDenied: return "permission denied; reading a drive usually needs root";
    case SourceProblem::Unknown: break;
    }
    return "it cannot be read";
}

}  // namespace

void add_source_options(CLI::App& command, operations::SourceOptions& options, bool with_map) {
    // The callback runs only when the option is given, so sector_size otherwise keeps the value it
    // had before the parse. A value other than 512 or 4096 fails the check and becomes a parse
    // error.
    command
        .add_option_function<std::uint32_t>(
            "--sector-size", [&options](const std::uint32_t& size) { options.sector_size = size; },
            "An image's sector size, 512 or 4096, when its partition table does not say it (an image of a drive "
            "with 4096-byte sectors); a drive says its own")
        ->check(CLI::IsMember({512u, 4096u}));
    if (with_map)
        command.add_option("--map", options.map_path,
                           "The map of the rescue that made the image (GNU ddrescue's format; default: IMAGE.map "
                           "when it is there): the areas it could not read are read as unreadable");
}

void note_image_map(const std::optional<operations::ImageMapSummary>& map, const std::string& path) {
    if (!map) return;
    // Noun and verb both follow the count: 1 gives "1 area ... is read", 3 gives "3 areas ... are
    // read".
    std::cerr << "tarnvik: " << printable(path) << " is read with the map of its rescue, " << printable(map->path)
              << ": " << map->areas << (map->areas == 1 ? " area" : " areas") << " (" << map->bytes
              << " bytes) that the rescue could not read " << (map->areas == 1 ? "is" : "are")
              << " read as unreadable\n";
}

// The reason is looked up here from the path alone, so a caller needs to know only that opening
// failed.
void print_cannot_open(const std::string& source) {
    std::cerr << "tarnvik: cannot open source: " << source << " (" << problem_text(operations::source_problem(source))
              << ")\n";
}

void print_open_failure(const operations::ScanSourceOpening& opening, const std::string& source, int partition) {
    using operations::ScanSourceError;
    switch (opening.error) {
    case ScanSourceError::None: return;
    case ScanSourceError::CannotOpen: print_cannot_open(source); return;
    case ScanSourceError::NoSuchPartition:
        // Indices count from 0: with a partition_count of 2, the valid ones are 0 and 1, and
        // asking for 2 ends up here.
        std::cerr << "tarnvik: no partition with index " << partition << " on " << source << " (it has "
                  << opening.partition_count << ", numbered from 0; see 'tarnvik partitions " << source << "')\n";
        return;
    case ScanSourceError::ExtendedContainer:
        std::cerr << "tarnvik: partition " << partition
                  << " is an extended container; scan one of the logical partitions inside it\n";
        return;
    case ScanSourceError::NoReadableSectors:
        std::cerr << "tarnvik: partition " << partition << " has no sectors that can be read\n";
        return;
    // The text comes ready-made from the opening in detail; only the program's prefix is added.
    case ScanSourceError::BadSourceOptions: std::cerr << "tarnvik: " << opening.detail << "\n"; return;
    }
}

// Returns false before printing anything when the scan did give something, so the caller can go on
// to list it. Otherwise the message is written in pieces: the prefix, the reason chosen by the
// outcome, then the advice that ends the line.
bool report_nothing_scanned(const scan::ScanResults& results, const std::string& source, int partition) {
    if (!operations::nothing_scanned(results)) return false;
    const std::string where = partition >= 0 ? "partition " + std::to_string(partition) + " of " + source : source;
    std::cerr << "tarnvik: ";
    switch (results.outcome) {
    case scan::ScanOutcome::Parsed: break;
    case scan::ScanOutcome::NotRecognised:
        // With the whole source scanned, the partitions of its table were tried too, so the
        // message says so; with one partition chosen that would be untrue and is left out.
        std::cerr << "no FAT, NTFS or exFAT file system recognised on " << where
                  << (partition >= 0 ? "" : ", neither at its start nor in a partition of its table");
        break;
    case scan::ScanOutcome::Unreadable:
        std::cerr << "the file system on " << where << " cannot be read: its boot sector or first metadata "
                  << "could not be read";
        break;
    case scan::ScanOutcome::DamagedField:
        // The space belongs to the file system's name, so an empty name gives "the file system on"
        // without a double space.
        std::cerr << "the " << (results.file_system.empty() ? "" : results.file_system + " ") << "file system on "
                  << where << " is damaged: "
                  << (results.damaged_field.empty() ? "a field of its boot sector is impossible"
                                                    : results.damaged_field);
        break;
    }
    std::cerr << " (try 'tarnvik deep " << source << "')\n";
    // Read failures get a line of their own after the reason, since they may explain why nothing
    // was recognised.
    if (!results.read_failures.empty()) std::cerr << "tarnvik: " << read_failures_text(results.read_failures) << "\n";
    return true;
}

std::string read_failures_text(const std::vector<dal::ReadFailure>& failures, bool missing_said_below) {
    if (failures.empty()) return {};
    // The ending depends on where the caller says what is missing: a plain full stop when lines
    // below tell it, otherwise a clause pointing to the output above.
    return "Read errors: " + operations::read_failures_summary(failures) +
           (missing_said_below ? "." : "; what they hold is missing above.");
}

nlohmann::json read_failures_json(const std::vector<dal::ReadFailure>& failures) {
    // Starting from an explicit array makes an empty list come out as [], where a
    // default-constructed value would be null.
    nlohmann::json areas = nlohmann::json::array();
    for (const auto& f : failures) areas.push_back({{"offset", f.offset}, {"length", f.length}});
    return areas;
}

nlohmann::json metadata_damage_json(const scan::MetadataDamage& d) {
    return {{"directory_bytes_unread", d.directory_bytes_unread},
            {"directories_cut", d.directories_cut},
            {"directories_too_deep", d.directories_too_deep},
            {"fat_bytes_unread", d.fat_bytes_unread},
            {"fat_bytes_from_copy", d.fat_bytes_from_copy},
            {"fat_sectors_differing", d.fat_sectors_differing}};
}

nlohmann::json boot_sector_backups_json(const std::vector<scan::BootSectorBackupUse>& uses) {
    nlohmann::json out = nlohmann::json::array();
    // A negative partition_index means the volume belongs to no numbered partition and becomes
    // null, the value of a default-constructed json. Both branches are wrapped in json because the
    // conditional needs one common type.
    for (const auto& use : uses)
        out.push_back({{"partition", use.partition_index >= 0 ? nlohmann::json(use.partition_index) : nlohmann::json()},
                       {"start", use.start},
                       {"sector", use.sector}});
    return out;
}

}  // namespace tarnvik::cli
