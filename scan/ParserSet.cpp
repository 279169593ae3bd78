#include "scan/ParserSet.h"

#include <algorithm>

#include "dal/ReadExact.h"
#include "dal/ReadFailureRecorder.h"
#include "scan/BackupBootSectorSource.h"
#include "scan/BootSectorCopy.h"
#include "scan/ClusterClaims.h"
#include "scan/ExfatParser.h"
#include "scan/FatParser.h"
#include "scan/NtfsParser.h"

namespace tarnvik::scan {
namespace {

// Whether the entry's extents cannot give all of its data: they end before its size (a chain
// cut short, or one that runs into allocation data no copy could give), or some of them lie
// past the end of the source (an image cut short, a damaged size or run). An entry without
// extents is left to its parser's grade: its data was never located (a deleted file without a
// first cluster, data not stored as it reads).
bool extents_fall_short(const ScanEntry& e, std::uint64_t source_size) {
    std::uint64_t covered = 0;
    for (const auto& x : e.extents) {
        covered += std::min(x.length, e.size - covered);
        if (x.sparse || x.length == 0) continue;
        if (x.offset >= source_size || x.length > source_size - x.offset) return true;
    }
    return !e.extents.empty() && covered < e.size;
}

// An entry whose data cannot all be had from the source is damaged, whatever the parser made of
// it; recovery writes what there is and reports the rest unreadable.
void grade_incomplete_extents(ScanResults& results, std::uint64_t source_size) {
    for (auto& e : results.entries)
        if (!e.directory && extents_fall_short(e, source_size)) e.recoverability = Recoverability::Damaged;
}

}  // namespace

ParserSet create_default_parsers() {
    ParserSet set;
    set.push_back(std::make_unique<FatParser>(FatType::Fat32));
    set.push_back(std::make_unique<FatParser>(FatType::Fat16));
    set.push_back(std::make_unique<FatParser>(FatType::Fat12));
    set.push_back(std::make_unique<NtfsParser>());
    set.push_back(std::make_unique<ExfatParser>());
    return set;
}

namespace {

const IFileSystemParser* accepting(const ParserSet& parsers, dal::IBlockSource& source) {
    for (const auto& parser : parsers)
        if (parser->probe(source)) return parser.get();
    return nullptr;
}

}  // namespace

std::string detect_file_system(const ParserSet& parsers, dal::IBlockSource& source) {
    if (const auto* parser = accepting(parsers, source)) return parser->name();
    if (parsers.empty()) return {};
    if (const auto copy = find_boot_sector_copy(source)) {
        BackupBootSectorSource through(source, copy->offset, copy->length);
        if (const auto* parser = accepting(parsers, through)) return parser->name();
    }
    return {};
}

std::string volume_label(const ParserSet& parsers, dal::IBlockSource& source) {
    for (const auto& parser : parsers)
        if (parser->probe(source)) return parser->label(source);
    return {};
}

ScanResults parse_file_system(const ParserSet& parsers, dal::IBlockSource& source) {
    dal::ReadFailureRecorder recorded(source);
    const auto parse = [&](const IFileSystemParser& parser, dal::IBlockSource& through) {
        auto results = parser.parse(through);
        grade_incomplete_extents(results, source.geometry().size_bytes);
        grade_shared_clusters(results, source.geometry().size_bytes, parser.inode_names_file());
        grade_unreadable_data(results, source.geometry().size_bytes, source.known_unreadable_areas());
        results.read_failures = recorded.failures();
        return results;
    };
    if (const auto* parser = accepting(parsers, recorded)) return parse(*parser, recorded);
    // The boot sector is damaged: the volume is read through its copy, and says so.
    if (const auto copy = parsers.empty() ? std::nullopt : find_boot_sector_copy(recorded)) {
        BackupBootSectorSource through(recorded, copy->offset, copy->length);
        if (const auto* parser = accepting(parsers, through)) {
            auto results = parse(*parser, through);
            results.boot_sector_backups.push_back({-1, 0, copy->sector});
            return results;
        }
    }
    ScanResults none;
    std::vector<std::uint8_t> sector;
    // Every probe reads the first sector: when that fails, nothing could have been recognised.
    if (!dal::read_boot_sector(recorded, sector)) none.outcome = ScanOutcome::Unreadable;
    none.read_failures = recorded.failures();
    return none;
}

}  // namespace tarnvik::scan
