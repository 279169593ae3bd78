// tarnvik quick: list live and deleted files from file-system metadata.
#include <cstdio>
#include <iostream>
#include <limits>

#include <nlohmann/json.hpp>

#include "cli/Commands.h"
#include "cli/SourceText.h"
#include "cli/TerminalText.h"
#include "common/Utf8Text.h"
#include "operations/ScanTarget.h"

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

nlohmann::json entry_json(const scan::ScanEntry& e) {
    nlohmann::json extents = nlohmann::json::array();
    for (const auto& x : e.extents) {
        nlohmann::json j = {{"offset", x.offset}, {"length", x.length}};
        if (x.sparse) j["sparse"] = true;
        extents.push_back(j);
    }
    nlohmann::json j = {{"name", bytes_as_json_text(e.name)},
                        {"path", bytes_as_json_text(e.path)},
                        {"size", e.size},
                        {"deleted", e.deleted},
                        {"directory", e.directory},
                        {"recoverability", scan::recoverability_name(e.recoverability)},
                        {"inode", e.inode},
                        {"extents", extents}};
    // FAT entries only; the parser builds it as UTF-8 (code page 437 decoded).
    if (!e.short_name.empty()) j["short_name"] = e.short_name;
    return j;
}

void print_table(const scan::ScanResults& results) {
    std::cout << "File system: " << results.file_system << "\n";
    std::cout << "SIZE        DEL DIR RECOVERABILITY  PATH\n";
    for (const auto& e : results.entries) {
        char line[64];
        std::snprintf(line, sizeof line, "%-11llu %-3s %-3s %-15s ", static_cast<unsigned long long>(e.size),
                      e.deleted ? "yes" : "no", e.directory ? "yes" : "no", scan::recoverability_name(e.recoverability));
        std::cout << line << printable(e.path) << "\n";
    }
    std::cout << results.entries.size() << (results.entries.size() == 1 ? " entry\n" : " entries\n");
}

}  // namespace

void add_quick_command(CLI::App& app, int& exit_code) {
    auto* cmd = app.add_subcommand("quick", "List live and deleted files from FAT32, NTFS or exFAT metadata");
    auto source = std::make_shared<std::string>();
    auto json = std::make_shared<bool>(false);
    auto partition = std::make_shared<int>(-1);
    cmd->add_option("SOURCE", *source, "Drive or image to read")->required();
    cmd->add_flag("--json", *json, "Print one JSON document");
    cmd->add_option("--partition", *partition, "Scan the partition with this index; extents stay drive offsets")
        ->check(CLI::Range(0, std::numeric_limits<int>::max()));
    cmd->callback([&exit_code, source, json, partition] {
        auto opening = operations::open_scan_target(
            *source, *partition >= 0 ? std::optional<int>(*partition) : std::nullopt);
        if (!opening.target) {
            print_open_failure(opening, *source, *partition);
            exit_code = opening.error == operations::ScanTargetError::CannotOpen ? kExitFailure : kExitUsage;
            return;
        }
        const auto results = operations::quick_scan(*opening.target, true);
        if (results.file_system.empty())
            std::cerr << "tarnvik: no FAT32, NTFS or exFAT file system recognised at the start of "
                      << (*partition >= 0 ? "partition " + std::to_string(*partition) + " of " : std::string()) << *source
                      << "\n";
        if (*json) {
            nlohmann::json doc = {{"file_system", results.file_system}, {"entries", nlohmann::json::array()}};
            for (const auto& e : results.entries) doc["entries"].push_back(entry_json(e));
            std::cout << doc.dump(2) << "\n";
        } else {
            print_table(results);
        }
        exit_code = kExitOk;
    });
}

}  // namespace tarnvik::cli
