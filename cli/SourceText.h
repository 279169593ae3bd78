// What the user is told when a source, or the partition of it they chose, cannot be opened,
// when nothing on it can be scanned, and when reads of its metadata failed.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "operations/ScanSource.h"
#include "scan/ScanEntry.h"

namespace tarnvik::cli {

// --sector-size (512 or 4096) and, with_map, --map FILE: how an image file is read. options must
// outlive the parse.
void add_source_options(CLI::App& command, operations::SourceOptions& options, bool with_map);

// When the source is an image read with the map of its rescue, says so on standard error with
// what the map could not rescue: those areas read as unreadable in what follows.
void note_image_map(const std::optional<operations::ImageMapSummary>& map, const std::string& path);

// "cannot open source: X" with the reason (missing, a folder, a character device, no
// permission), on standard error.
void print_cannot_open(const std::string& source);

// Prints why opening failed on standard error; nothing when it succeeded. partition is the
// index the user gave.
void print_open_failure(const operations::ScanSourceOpening& opening, const std::string& source, int partition);

// True, after saying why on standard error, when the quick scan gave nothing to list: no file
// system recognised, or one that could not be read. partition is the index the user gave, or -1
// for the whole source.
bool report_nothing_scanned(const scan::ScanResults& results, const std::string& source, int partition);

// "Read errors: 4096 bytes in 2 areas could not be read (at offset 1048576, 512 bytes; ...);
// what they hold is missing above." for metadata reads that failed; "" for none. When the lines
// after it say what is missing (operations::metadata_damage_lines), it ends after the areas.
std::string read_failures_text(const std::vector<dal::ReadFailure>& failures, bool missing_said_below = false);

// The volumes read through the copy of their boot sector (operations::boot_sector_backup_lines)
// as JSON: an array of {"partition" (or null), "start", "sector"}.
nlohmann::json boot_sector_backups_json(const std::vector<scan::BootSectorBackupUse>& uses);

// The areas as JSON: an array of {"offset", "length"}.
nlohmann::json read_failures_json(const std::vector<dal::ReadFailure>& failures);

// The same counts as one JSON object (every field, zeros included).
nlohmann::json metadata_damage_json(const scan::MetadataDamage& damage);

}  // namespace tarnvik::cli
