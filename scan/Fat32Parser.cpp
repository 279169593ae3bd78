#include "scan/Fat32Parser.h"

namespace tarnvik::scan {

// Not implemented yet: declines every source.
bool Fat32Parser::probe(dal::IBlockSource&) const { return false; }

ScanResults Fat32Parser::parse(dal::IBlockSource&) const {
    ScanResults results;
    results.file_system = name();
    return results;
}

}  // namespace tarnvik::scan
