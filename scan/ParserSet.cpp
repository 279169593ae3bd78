#include "scan/ParserSet.h"

#include "dal/ReadExact.h"
#include "dal/ReadFailureRecorder.h"
#include "scan/ClusterClaims.h"
#include "scan/ExfatParser.h"
#include "scan/Fat32Parser.h"
#include "scan/NtfsParser.h"

namespace tarnvik::scan {
namespace {

// An entry whose data would lie past the end of the source (an image cut short, a damaged
// size or run) cannot be recovered whole, whatever the parser made of it: it is damaged.
void grade_extents_outside(ScanResults& results, std::uint64_t source_size) {
    for (auto& e : results.entries) {
        if (e.directory) continue;
        for (const auto& x : e.extents) {
            if (x.sparse || x.length == 0) continue;
            if (x.offset >= source_size || x.length > source_size - x.offset) {
                e.recoverability = Recoverability::Damaged;
                break;
            }
        }
    }
}

}  // namespace

ParserSet create_default_parsers() {
    ParserSet set;
    set.push_back(std::make_unique<Fat32Parser>());
    set.push_back(std::make_unique<NtfsParser>());
    set.push_back(std::make_unique<ExfatParser>());
    return set;
}

std::string detect_file_system(const ParserSet& parsers, dal::IBlockSource& source) {
    for (const auto& parser : parsers)
        if (parser->probe(source)) return parser->name();
    return {};
}

ScanResults parse_file_system(const ParserSet& parsers, dal::IBlockSource& source) {
    dal::ReadFailureRecorder recorded(source);
    for (const auto& parser : parsers) {
        if (!parser->probe(recorded)) continue;
        auto results = parser->parse(recorded);
        grade_extents_outside(results, source.geometry().size_bytes);
        grade_shared_clusters(results, source.geometry().size_bytes, parser->inode_names_file());
        results.read_failures = recorded.failures();
        return results;
    }
    ScanResults none;
    std::vector<std::uint8_t> sector;
    // Every probe reads the first sector: when that fails, nothing could have been recognised.
    if (!dal::read_boot_sector(recorded, sector)) none.outcome = ScanOutcome::Unreadable;
    none.read_failures = recorded.failures();
    return none;
}

}  // namespace tarnvik::scan
