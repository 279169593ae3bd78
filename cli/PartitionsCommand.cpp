// tarnvik partitions: show the partition table of a drive or image and the file system found
// in each partition.
#include <cstdio>
#include <iostream>

#include <nlohmann/json.hpp>

#include "cli/Commands.h"
#include "cli/ProgressConsole.h"
#include "cli/SearchText.h"
#include "cli/SourceText.h"
#include "cli/TerminalText.h"
#include "operations/LostVolumeSearch.h"
#include "operations/ScanSource.h"
#include "operations/SourceLayout.h"
#include "os/Terminal.h"

namespace tarnvik::cli {
namespace {

using partition::PartitionEntry;
using partition::PartitionLayout;

// Pads to two hex digits, so type 7 prints as 0x07. The longest result, 0xFF, takes five bytes
// with its terminator and fits the buffer.
std::string mbr_type_text(std::uint8_t type) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", type);
    return text;
}

// Writes the MBR and the GPT fields whatever the scheme, so entries have the same keys in both.
// The MBR type goes out as a number here, while the table prints it in hex.
nlohmann::json entry_json(const PartitionEntry& e) {
    return {{"index", e.index},         {"kind", partition::kind_name(e.kind)},
            {"first_lba", e.first_lba}, {"sector_count", e.sector_count},
            {"mbr_type", e.mbr_type},   {"bootable", e.bootable},
            {"type_guid", e.type_guid}, {"type_name", e.type_name}, {"unique_guid", e.unique_guid},
            {"name", e.name},           {"filesystem", e.filesystem}};
}

// The result points into text unless text is empty, so it is valid no longer than that string.
// Callers that print a converted string keep it in a local first.
const char* or_dash(const std::string& text) { return text.empty() ? "-" : text.c_str(); }

const char* header_fault_text(partition::GptHeaderFault fault) {
    using partition::GptHeaderFault;
    // There is no default label, so a compiler that checks switches over enums can point out a
    // fault with no text. The return after the switch covers a value outside the enumerators.
    switch (fault) {
    case GptHeaderFault::None: return "";
    case GptHeaderFault::Unreadable: return "its sector cannot be read";
    case GptHeaderFault::NoSignature: return "no \"EFI PART\" signature";
    case GptHeaderFault::BadHeaderSize: return "impossible header size";
    case GptHeaderFault::CrcMismatch: return "CRC mismatch";
    }
    return "";
}

// Why the table lists no partitions; empty when it lists some, or when a file system on the
// whole source says it all.
std::string no_partitions_reason(const PartitionLayout& layout) {
    using partition::TableOutcome;
    switch (layout.outcome) {
    case TableOutcome::Read:
    case TableOutcome::WholeDeviceFileSystem: return {};
    case TableOutcome::FirstSectorUnreadable: return "the first sector cannot be read";
    case TableOutcome::NoBootSignature:
        return "the first sector has no 55 AA boot signature, so there is no partition table";
    case TableOutcome::NoUsedSlots: return "the MBR has no used slot";
    // Details the fault of the primary header and merely mentions the backup, because this outcome
    // means that neither could be used.
    case TableOutcome::NoValidGptHeader:
        return std::string("neither GPT header is valid (primary: ") + header_fault_text(layout.primary_header_fault) +
               "; the backup header failed its checks too)";
    // The limits come from the partition constants, so the message follows them if they change.
    case TableOutcome::EntryArrayOutOfBounds:
        return "the GPT header asks for an entry array out of bounds (no entries, more than " +
               std::to_string(partition::kMaxGptEntries) + ", or entries of 0 or more than " +
               std::to_string(partition::kMaxGptEntrySize) + " bytes)";
    case TableOutcome::EntryArrayUnreadable: return "the GPT entry array lies beyond the drive or cannot be read";
    case TableOutcome::NoUsedEntries: return "every entry of the GPT entry array is unused";
    }
    return {};
}

// Why the table is read with the sector size it is read with.
const char* sector_size_reason_text(partition::SectorSizeReason reason) {
    using partition::SectorSizeReason;
    switch (reason) {
    case SectorSizeReason::Device: return "the drive's own";
    case SectorSizeReason::Given: return "given by --sector-size";
    // A GPT header lies in the second sector, LBA 1: byte 512 with 512-byte sectors, byte 4096
    // with 4096-byte ones. Finding it at 4096 therefore settles the sector size.
    case SectorSizeReason::GptHeader: return "the image's GPT header is found only with 4096-byte sectors, at byte 4096";
    case SectorSizeReason::MbrLayout:
        return "the image's MBR partitions fit it and hold file systems only as 4096-byte sectors";
    case SectorSizeReason::NoOtherSign:
        return "an image: nothing in it asks for other sectors; --sector-size 4096 reads it with 4096-byte ones";
    }
    return "";
}

// GUIDs and names exist only in GPT entries, the MBR type byte only in MBR slots.
void print_table(const PartitionLayout& layout, const partition::SectorSizeChoice& sector,
                 const std::optional<operations::ImageMapSummary>& map, const std::string& whole_source_fs) {
    // This flag picks the columns for the heading and for the rows below. The widths in both
    // format strings must be changed together, or the columns stop lining up.
    const bool gpt = layout.scheme == partition::PartitionScheme::Gpt;
    std::printf("Scheme: %s\n", partition::scheme_name(layout.scheme));
    std::printf("Protective MBR: %s\n", layout.protective_mbr ? "yes" : "no");
    if (gpt) {
        // An invalid primary header has two endings: normally the table came from the backup
        // header and the line says so, but with NoValidGptHeader there was no usable backup either
        // and that clause is dropped.
        if (layout.primary_header_valid) std::printf("Primary header valid: yes\n");
        else
            std::printf("Primary header valid: no (%s)%s\n", header_fault_text(layout.primary_header_fault),
                        layout.outcome == partition::TableOutcome::NoValidGptHeader ? ""
                                                                                    : "; the backup header was used");
    }
    std::printf("Sector size: %u (%s)\n", sector.size, sector_size_reason_text(sector.reason));
    if (map)
        std::printf("Map: %s: %llu %s (%llu bytes) not rescued, read as unreadable\n", printable(map->path).c_str(),
                    static_cast<unsigned long long>(map->areas), map->areas == 1 ? "area" : "areas",
                    static_cast<unsigned long long>(map->bytes));
    if (!whole_source_fs.empty()) std::printf("File system on the whole source: %s\n", whole_source_fs.c_str());
    if (!layout.partitions.empty()) {
        if (gpt)
            std::printf("%-5s %-8s %-12s %-12s %-4s %-24s %-36s %-36s %-10s %s\n", "INDEX", "KIND", "FIRST_LBA",
                        "SECTORS", "BOOT", "TYPE", "TYPE_GUID", "UNIQUE_GUID", "FILESYSTEM", "NAME");
        else
            std::printf("%-5s %-8s %-12s %-12s %-4s %-4s %-24s %s\n", "INDEX", "KIND", "FIRST_LBA", "SECTORS", "BOOT",
                        "CODE", "TYPE", "FILESYSTEM");
    }
    for (const auto& e : layout.partitions) {
        // The casts make the arguments match %llu on platforms where a 64-bit integer is unsigned
        // long. This call ends without a newline; the branch below finishes the row.
        std::printf("%-5u %-8s %-12llu %-12llu %-4s ", e.index, partition::kind_name(e.kind),
                    static_cast<unsigned long long>(e.first_lba), static_cast<unsigned long long>(e.sector_count),
                    e.bootable ? "yes" : "no");
        if (gpt) {
            // Held in a local because or_dash returns a pointer into it, which has to stay valid
            // until printf has run.
            const std::string name = printable(e.name);  // GPT names come from the disk
            std::printf("%-24s %-36s %-36s %-10s %s\n", or_dash(e.type_name), or_dash(e.type_guid),
                        or_dash(e.unique_guid), or_dash(e.filesystem), or_dash(name));
        } else {
            std::printf("%-4s %-24s %s\n", mbr_type_text(e.mbr_type).c_str(), or_dash(e.type_name),
                        or_dash(e.filesystem));
        }
    }
    std::printf("%zu partitions\n", layout.partitions.size());
    const std::string reason = no_partitions_reason(layout);
    // Both tests count. A source that is one file system without a table has no partitions and no
    // reason either, and its file system was already printed above.
    if (layout.partitions.empty() && !reason.empty()) std::printf("No partitions: %s\n", reason.c_str());
    if (!layout.read_failures.empty()) std::printf("%s\n", read_failures_text(layout.read_failures).c_str());
    // Standard output may be fully buffered when it is a pipe or a file, so the table is pushed
    // out here, before search results or an exit code follow.
    std::fflush(stdout);
}

// "#2", "whole source", "no".
std::string in_table_text(const lost::FoundVolume& v) {
    // The order decides: a table entry wins over the whole source, and nesting is looked at just
    // for volumes that the table does not hold. Index 2 gives "#2".
    if (v.table_index) return "#" + std::to_string(*v.table_index);
    if (v.whole_source) return "whole source";
    return v.nested ? "no (inside another)" : "no";
}

// Describes the state of the backup boot sector for the BACKUP column. A volume found through its
// backup reads "used" before backup_found is even looked at.
const char* backup_text(const lost::FoundVolume& v) {
    if (v.found_by == lost::FoundBy::BackupBootSector) return "used";
    // FAT12 and FAT16 have no backup boot sector by design, so its absence is a dash there and
    // "missing" for other file systems.
    if (!v.backup_found) return v.file_system == "FAT12" || v.file_system == "FAT16" ? "-" : "missing";
    return v.backup_matches ? "matches" : "differs";
}

// sector_size must not be zero, since both LBA fields divide by it. The start is rounded down and
// the length up: with 512-byte sectors, start 32256 gives LBA 63, and length 1000 gives (1000 +
// 511) / 512 = 2 sectors. The byte values in start and length remain exact.
nlohmann::json volume_json(const lost::FoundVolume& v, std::uint32_t sector_size) {
    nlohmann::json j = {{"start", v.start},
                        {"length", v.length},
                        {"first_lba", v.start / sector_size},
                        {"sector_count", (v.length + sector_size - 1) / sector_size},
                        {"file_system", v.file_system},
                        {"label", v.label},
                        {"found_by", lost::found_by_text(v.found_by)},
                        {"in_table", v.table_index.has_value() || v.whole_source},
                        {"table_index", v.table_index ? nlohmann::json(*v.table_index) : nlohmann::json()},
                        {"whole_source", v.whole_source},
                        {"backup_found", v.backup_found},
                        {"backup_matches", v.backup_matches},
                        {"boot_sector_damaged", v.boot_sector_damaged},
                        {"boot_offset", v.boot_offset},
                        {"nested", v.nested},
                        {"logical", v.logical}};
    // entry_length appears when it is set, and the three GPT fields come together with a type
    // GUID, so readers of the document must treat these four keys as optional.
    if (v.entry_length) j["entry_length"] = v.entry_length;
    if (!v.type_guid.empty()) {
        j["type_guid"] = v.type_guid;
        j["unique_guid"] = v.unique_guid;
        j["name"] = v.entry_name;
    }
    return j;
}

void print_search(const operations::LostVolumeListing& found) {
    // bytes_swept falls short of bytes_total when the sweep was interrupted, so the volumes listed
    // below may then be incomplete.
    std::printf("\nSearch: %llu of %llu bytes swept%s\n", static_cast<unsigned long long>(found.bytes_swept),
                static_cast<unsigned long long>(found.bytes_total), found.cancelled ? " (interrupted)" : "");
    std::size_t held = 0;
    if (!found.volumes.empty())
        std::printf("%-14s %-14s %-10s %-20s %-8s %-19s %s\n", "START", "LENGTH", "FILESYSTEM", "FOUND BY", "BACKUP",
                    "IN TABLE", "LABEL");
    for (const auto& v : found.volumes) {
        // The same test as in_table in volume_json, and the two cases where in_table_text does not
        // answer "no". Keep the three in step, or the closing count will disagree with the column
        // and the JSON.
        if (v.table_index || v.whole_source) ++held;
        const std::string label = printable(v.label);
        std::printf("%-14llu %-14llu %-10s %-20s %-8s %-19s %s\n", static_cast<unsigned long long>(v.start),
                    static_cast<unsigned long long>(v.length), or_dash(v.file_system), lost::found_by_text(v.found_by),
                    backup_text(v), in_table_text(v).c_str(), or_dash(label));
    }
    const std::size_t n = found.volumes.size();
    std::printf("%zu %s found, %zu of them in the current table\n", n, n == 1 ? "volume" : "volumes", held);
    if (!found.unreadable.empty()) std::printf("%s\n", read_failures_text(found.unreadable).c_str());
    std::fflush(stdout);
}

// The sweep with its progress line on a terminal and Ctrl-C ending it at the next piece.
operations::LostVolumeListing run_search(dal::IBlockSource& drive, const partition::PartitionLayout& table) {
    // console is declared before search because search is built on it, so it is also destroyed
    // after it. Both are gone when this returns, and the results are printed later by the caller.
    ProgressConsole console(std::cout, std::cerr, os::standard_error_is_terminal());
    SearchConsole search(console);
    return operations::search_lost_volumes(drive, table, search.control());
}

}  // namespace

// Registers the command; the work happens in the callback, which runs during parsing, after this
// function has returned. The option values therefore live in shared pointers that the callback
// copies, and exit_code, captured by reference, must outlive the parse.
void add_partitions_command(CLI::App& app, int& exit_code) {
    auto* cmd = app.add_subcommand("partitions", "Show the partition table and the file system in each partition");
    auto source = std::make_shared<std::string>();
    auto json = std::make_shared<bool>(false);
    auto search = std::make_shared<bool>(false);
    auto sfdisk = std::make_shared<bool>(false);
    cmd->add_option("SOURCE", *source, "Drive or image to read")->required();
    cmd->add_flag("--json", *json, "Print one JSON document");
    cmd->add_flag("--search", *search,
                  "Also read the whole source once for volumes the table does not hold: FAT, NTFS and exFAT "
                  "boot sectors and their backups, NTFS file table mirrors, GPT headers, extended boot records");
    cmd->add_flag("--sfdisk", *sfdisk,
                  "Search, then print only an sfdisk script that would write a table holding the volumes found "
                  "(for a copy of the source: nothing is ever written to it)");
    auto options = std::make_shared<operations::SourceOptions>();
    add_source_options(*cmd, *options, true);
    // Opens the source, reads its layout, sweeps it if asked, then produces one of three outputs:
    // the sfdisk script, the JSON document or the text tables. Each path sets exit_code before it
    // ends.
    cmd->callback([&exit_code, source, json, search, sfdisk, options] {
        auto opening = operations::open_scan_source(*source, std::nullopt, *options);
        if (!opening.source) {
            // The -1 stands for no chosen partition, as this command has no option for one. Bad
            // source options count as a usage error, while other opening errors are failures of
            // the run.
            print_open_failure(opening, *source, -1);
            exit_code = opening.error == operations::ScanSourceError::BadSourceOptions ? kExitUsage : kExitFailure;
            return;
        }
        auto& drive = *opening.source->drive;
        const auto read = operations::read_source_layout(drive);
        // layout and the references below point into read and opening, so both objects must stay
        // alive until the output is written.
        const auto& layout = read.layout;
        // Without a table the drive may still hold one file system from its first byte.
        const std::string& whole_source_fs = read.whole_source_file_system;
        const partition::SectorSizeChoice sector = opening.source->sector;
        const std::uint32_t sector_size = sector.size;
        const auto& map = opening.source->map;
        std::optional<operations::LostVolumeListing> found;
        // --sfdisk implies the search even without --search, which is why found can be
        // dereferenced in the next block without a check.
        if (*search || *sfdisk) found = run_search(drive, layout);
        // Tested before --json, so the script wins when both flags are given and neither the table
        // nor the JSON document is mixed into it.
        if (*sfdisk) {
            std::cout << operations::sfdisk_script(found->volumes, sector_size, drive.geometry().size_bytes)
                      << std::flush;
            // An interruption outranks unreadable areas: a sweep that had both exits with
            // kExitCancelled, since the rest of the source was not looked at.
            exit_code = found->cancelled ? kExitCancelled : found->unreadable.empty() ? kExitOk : kExitUnreadable;
            return;
        }
        if (*json) {
            // Keys with nothing to tell stay in the document: map is null without a map, and
            // whole_source_filesystem is an empty string. The search key, in contrast, is added
            // just when a sweep ran.
            nlohmann::json doc = {{"scheme", partition::scheme_name(layout.scheme)},
                                  {"protective_mbr", layout.protective_mbr},
                                  {"primary_header_valid", layout.primary_header_valid},
                                  {"primary_header_fault",
                                   partition::gpt_header_fault_name(layout.primary_header_fault)},
                                  {"table_outcome", partition::table_outcome_name(layout.outcome)},
                                  {"sector_size", sector.size},
                                  {"sector_size_reason", partition::sector_size_reason_name(sector.reason)},
                                  {"map", map ? nlohmann::json{{"path", map->path},
                                                               {"unreadable_areas", map->areas},
                                                               {"unreadable_bytes", map->bytes}}
                                              : nlohmann::json()},
                                  {"whole_source_filesystem", whole_source_fs},
                                  {"read_failures", read_failures_json(layout.read_failures)},
                                  {"partitions", nlohmann::json::array()}};
            for (const auto& e : layout.partitions) doc["partitions"].push_back(entry_json(e));
            if (found) {
                nlohmann::json volumes = nlohmann::json::array();
                // Uses the sector size the table was read with, so first_lba here and in the
                // partitions array count in the same unit.
                for (const auto& v : found->volumes) volumes.push_back(volume_json(v, sector_size));
                doc["search"] = {{"bytes_swept", found->bytes_swept},
                                 {"bytes_total", found->bytes_total},
                                 {"interrupted", found->cancelled},
                                 {"unreadable", read_failures_json(found->unreadable)},
                                 {"volumes", volumes}};
            }
            // Names and labels read from a disk may not be valid UTF-8. dump() throws on such
            // bytes by default; with replace they become U+FFFD and the document is still written.
            std::cout << doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        } else {
            print_table(layout, sector, map, whole_source_fs);
            if (found) print_search(*found);
        }
        // A table or a partition behind a read error may be missing from what was listed.
        const bool unreadable = !layout.read_failures.empty() || (found && !found->unreadable.empty());
        // The same precedence as for the script: interrupted, then unreadable, then success. Here
        // read errors of the table count as well as those of the sweep, and found is tested first
        // because it is empty without a search.
        exit_code = found && found->cancelled ? kExitCancelled : unreadable ? kExitUnreadable : kExitOk;
    });
}

}  // namespace tarnvik::cli
