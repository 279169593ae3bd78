#include "scan/ParserSet.h"

#include "scan/ExfatParser.h"
#include "scan/Fat32Parser.h"
#include "scan/NtfsParser.h"
#include "scan/ReadExact.h"

namespace tarnvik::scan {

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
    for (const auto& parser : parsers)
        if (parser->probe(source)) return parser->parse(source);
    ScanResults none;
    std::vector<std::uint8_t> sector;
    // Every probe reads the first sector: when that fails, nothing could have been recognised.
    if (!read_boot_sector(source, sector)) none.outcome = ScanOutcome::Unreadable;
    return none;
}

}  // namespace tarnvik::scan
