// tarnvik quick: list live and deleted files from file-system metadata: of one partition, or of
// every partition of a drive's table whose file system is recognised.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <limits>

#include <nlohmann/json.hpp>

#include "cli/Commands.h"
#include "cli/JsonArrayDocument.h"
#include "cli/JsonObjectText.h"
#include "cli/SearchText.h"
#include "cli/SourceText.h"
#include "cli/TerminalText.h"
#include "cli/TimeOptions.h"
#include "common/Utf8Text.h"
#include "operations/ScanSource.h"
#include "operations/SearchedQuickScan.h"
#include "os/Terminal.h"

namespace tarnvik::cli {
namespace {

// Names are UTF-8, except where a file system stores bytes of a code page (FAT32 short names
// often hold code-page 850 bytes), which JSON cannot carry as they are. Valid UTF-8 is kept;
// every other byte becomes the code point of the same value (Latin-1), so every byte can be
// recovered.
std::string bytes_as_json_text(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = utf8_sequence_length(bytes, i);
        if (length != 0) {
            out.append(bytes, i, length);
            i += length;
            continue;
        }
        const auto c = static_cast<unsigned char>(bytes[i++]);
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Written with JsonObjectText rather than as a tree of values: a volume has entries by the
// hundred thousand, and building a tree for each costs several times the scan itself. With the
// volumes of a search, each entry names the volume it belongs to.
std::string entry_json(const scan::ScanEntry& e, const std::vector<scan::ScanVolume>* volumes = nullptr) {
    JsonArrayText extents;
    for (const auto& x : e.extents) {
        JsonObjectText extent;
        extent.add("offset", x.offset).add("length", x.length);
        if (x.sparse) extent.add("sparse", true);
        extents.add(extent);
    }
    JsonObjectText j;
    if (e.partition_index >= 0) j.add("partition", static_cast<std::uint64_t>(e.partition_index));
    else j.add_null("partition");
    j.add("name", bytes_as_json_text(e.name))
        .add("path", bytes_as_json_text(e.path))
        .add("size", e.size)
        .add("deleted", e.deleted)
        .add("directory", e.directory)
        .add("recoverability", scan::recoverability_name(e.recoverability))
        .add("inode", static_cast<std::uint64_t>(e.inode))
        .add_json("extents", extents.str());
    // FAT entries only; the parser builds it as UTF-8 (code page 437 decoded).
    if (!e.short_name.empty()) j.add("short_name", e.short_name);
    // Cross-linked and damaged entries: the bytes a recovery would write again.
    if (e.repeated_bytes > 0) j.add("repeated_bytes", e.repeated_bytes);
    // Only where part of the file was never written: the bytes from there on are zeros.
    if (e.valid_size && *e.valid_size < e.size) j.add("valid_size", *e.valid_size);
    // NTFS entries (the only ones with a file-name attribute) also have the record's change.
    const scan::FileTimes* name_times = e.name_times.get();
    add_times_json(j, e.times, name_times != nullptr);
    if (name_times) {
        JsonObjectText second;
        add_times_json(second, *name_times, true);
        j.add_json("file_name_times", second.str());
    }
    if (volumes && e.volume >= 0 && static_cast<std::size_t>(e.volume) < volumes->size()) {
        const scan::ScanVolume& v = (*volumes)[static_cast<std::size_t>(e.volume)];
        JsonObjectText volume;
        volume.add("start", v.start).add("file_system", v.file_system).add("found_by", v.found_by);
        j.add_json("volume", volume.str());
    }
    return j.str();
}

constexpr const char* kColumns = "SIZE        DEL DIR RECOVERABILITY  MODIFIED          PATH\n";

void print_entry_line(const scan::ScanEntry& e, bool by_partition) {
    char line[96];
    char part[16] = "";
    if (by_partition) std::snprintf(part, sizeof part, "%-4d ", e.partition_index);
    const std::string when = e.times.modified.known() ? minute_text(e.times.modified) : "-";
    std::snprintf(line, sizeof line, "%s%-11llu %-3s %-3s %-15s %-17s ", part, static_cast<unsigned long long>(e.size),
                  e.deleted ? "yes" : "no", e.directory ? "yes" : "no", scan::recoverability_name(e.recoverability),
                  when.c_str());
    std::cout << line << printable(e.path) << "\n";
}

// Entries found partition by partition carry their partition's index in a first column.
void print_table(const scan::ScanResults& results, const DateRange& modified) {
    const bool by_partition = std::any_of(results.entries.begin(), results.entries.end(),
                                          [](const scan::ScanEntry& e) { return e.partition_index >= 0; });
    std::cout << "File system: " << results.file_system << "\n";
    std::cout << (by_partition ? "PART " : "") << kColumns;
    std::size_t listed = 0;
    for (const auto& e : results.entries) {
        if (!modified.contains(e.times.modified)) continue;
        ++listed;
        print_entry_line(e, by_partition);
    }
    std::cout << listed << (listed == 1 ? " entry\n" : " entries\n");
}

// After the listing: the boot sectors read from their copies, the metadata that did not read and
// what the parsers could not trust.
void print_what_was_damaged(const scan::ScanResults& results) {
    for (const auto& line : operations::boot_sector_backup_lines(results.boot_sector_backups))
        std::cout << line << "\n";
    const auto damage = operations::metadata_damage_lines(results.damage);
    if (!results.read_failures.empty()) std::cout << read_failures_text(results.read_failures, !damage.empty()) << "\n";
    for (const auto& line : damage) std::cout << line << "\n";
}

// Entries of a rebuilt volume are made this many at a time, so that millions never sit in memory.
constexpr std::size_t kRebuiltBatch = 4096;

// quick --search: the table's volumes, the volumes found, then those rebuilt, each under a heading
// line of its own; in JSON one document whose entries name their volumes.
int run_search(operations::ScanSource& source, const std::string& source_path, int partition, bool json,
               const TimeOptions& times) {
    operations::SearchedScan searched;
    {
        ProgressConsole console(std::cout, std::cerr, os::standard_error_is_terminal());
        SearchConsole search(console);
        searched = operations::quick_scan_with_search(source, search.control(), true);
    }
    const LocalTimeZone zone = times.zone();
    scan::apply_local_time_zone(searched.results, zone);
    const DateRange modified = times.modified();
    const auto& results = searched.results;
    if (results.entries.empty() && searched.rebuilt_entry_count() == 0) {
        std::cerr << "tarnvik: nothing found on "
                  << (partition >= 0 ? "partition " + std::to_string(partition) + " of " : "") << source_path
                  << ": no file system, and no metadata of one that was there before"
                  << (searched.cancelled ? " in the part searched before the interruption" : "")
                  << " (try 'tarnvik deep " << source_path << "')\n";
        return searched.cancelled ? kExitCancelled : kExitFailure;
    }
    std::vector<scan::ScanEntry> batch;
    const auto for_each_entry = [&](const auto& take) {
        for (const auto& e : results.entries)
            if (modified.contains(e.times.modified)) take(e);
        for (std::size_t k = 0; k < searched.rebuilt.size(); ++k)
            for (std::size_t from = 0; from < searched.rebuilt[k].size(); from += kRebuiltBatch) {
                batch.clear();
                searched.rebuilt_entries(k, from, kRebuiltBatch, batch);
                for (auto& e : batch) {
                    e.times.to_utc(zone);
                    if (modified.contains(e.times.modified)) take(e);
                }
            }
    };
    if (json) {
        nlohmann::json volumes = nlohmann::json::array();
        for (const auto& v : results.volumes)
            volumes.push_back({{"start", v.start},
                               {"length", v.length},
                               {"file_system", v.file_system},
                               {"label", v.label},
                               {"found_by", v.found_by},
                               {"rebuilt", v.rebuilt},
                               {"title", v.title}});
        JsonArrayDocument doc(std::cout,
                              {{"file_system", results.file_system},
                               {"read_failures", read_failures_json(results.read_failures)},
                               {"damage", metadata_damage_json(results.damage)},
                               {"boot_sector_backups", boot_sector_backups_json(results.boot_sector_backups)},
                               {"search",
                                {{"bytes_swept", searched.bytes_swept},
                                 {"bytes_total", searched.bytes_total},
                                 {"interrupted", searched.cancelled},
                                 {"unreadable", read_failures_json(searched.unreadable)},
                                 {"volumes", volumes}}}},
                              "entries");
        for_each_entry([&](const scan::ScanEntry& e) { doc.add(entry_json(e, &results.volumes)); });
    } else {
        std::cout << "File system: " << results.file_system << "\n";
        int shown = -2;
        std::size_t count = 0;
        for_each_entry([&](const scan::ScanEntry& e) {
            if (e.volume != shown && e.volume >= 0) {
                const auto& v = results.volumes[static_cast<std::size_t>(e.volume)];
                std::cout << "\n"
                          << v.title << ": " << (v.file_system.empty() ? "-" : v.file_system) << ", found by "
                          << v.found_by << (v.label.empty() ? "" : ", labelled " + printable(v.label)) << "\n"
                          << kColumns;
            }
            shown = e.volume;
            print_entry_line(e, false);
            ++count;
        });
        std::cout << "\n" << count << (count == 1 ? " entry\n" : " entries\n");
        print_what_was_damaged(results);
        if (!searched.unreadable.empty()) std::cout << "Search: " << read_failures_text(searched.unreadable) << "\n";
        if (searched.cancelled) std::cout << "Interrupted: the search ended before the end of the source.\n";
    }
    if (searched.cancelled) return kExitCancelled;
    return results.read_failures.empty() && searched.unreadable.empty() ? kExitOk : kExitUnreadable;
}

}  // namespace

void add_quick_command(CLI::App& app, int& exit_code) {
    auto* cmd = app.add_subcommand("quick", "List live and deleted files from FAT12, FAT16, FAT32, NTFS or exFAT metadata");
    auto source = std::make_shared<std::string>();
    auto json = std::make_shared<bool>(false);
    auto partition = std::make_shared<int>(-1);
    auto times = std::make_shared<TimeOptions>();
    auto search = std::make_shared<bool>(false);
    auto options = std::make_shared<operations::SourceOptions>();
    cmd->add_option("SOURCE", *source, "Drive or image to read")->required();
    cmd->add_flag("--json", *json, "Print one JSON document, written entry by entry");
    cmd->add_flag("--search", *search,
                  "Also read the whole source (or the partition) once: volumes the table does not hold are "
                  "found by their boot sectors and their copies and listed too, and the folders and files of "
                  "volumes that were formatted over or lost are rebuilt from the metadata that survives, each "
                  "under a root of its own");
    cmd->add_option("--partition", *partition,
                    "Scan only the partition with this index (from 0, as 'tarnvik partitions' lists them); "
                    "without it every partition with a recognised file system is scanned. Extents are "
                    "drive offsets either way")
        ->check(CLI::Range(0, std::numeric_limits<int>::max()));
    add_time_options(*cmd, *times);
    add_source_options(*cmd, *options, true);
    cmd->callback([&exit_code, source, json, partition, times, search, options] {
        auto opening = operations::open_scan_source(
            *source, *partition >= 0 ? std::optional<int>(*partition) : std::nullopt, *options);
        if (!opening.source) {
            print_open_failure(opening, *source, *partition);
            exit_code = opening.error == operations::ScanSourceError::CannotOpen ? kExitFailure : kExitUsage;
            return;
        }
        note_image_map(opening.source->map, *source);
        if (*search) {
            exit_code = run_search(*opening.source, *source, *partition, *json, *times);
            return;
        }
        auto results = operations::quick_scan(*opening.source, true);
        scan::apply_local_time_zone(results, times->zone());
        const DateRange modified = times->modified();
        exit_code = exit_code_for(operations::quick_scan_verdict(results));
        if (report_nothing_scanned(results, *source, *partition)) return;
        if (*json) {
            JsonArrayDocument doc(std::cout,
                                  {{"file_system", results.file_system},
                                   {"read_failures", read_failures_json(results.read_failures)},
                                   {"damage", metadata_damage_json(results.damage)},
                                   {"boot_sector_backups", boot_sector_backups_json(results.boot_sector_backups)}},
                                  "entries");
            for (const auto& e : results.entries)
                if (modified.contains(e.times.modified)) doc.add(entry_json(e));
        } else {
            print_table(results, modified);
            print_what_was_damaged(results);
        }
    });
}

}  // namespace tarnvik::cli
