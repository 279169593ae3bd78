#include "scan/ExfatParser.h"

namespace tarnvik::scan {

// Not implemented yet: declines every source.
bool ExfatParser::probe(dal::IBlockSource&) const { return false; }

ScanResults ExfatParser::parse(dal::IBlockSource&) const {
    ScanResults results;
    results.file_system = name();
    return results;
}

}  // namespace tarnvik::scan
