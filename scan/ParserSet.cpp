#include "scan/ParserSet.h"

#include "scan/ExfatParser.h"
#include "scan/Fat32Parser.h"
#include "scan/NtfsParser.h"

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
    return {};
}

}  // namespace tarnvik::scan
