#include "scan/NtfsParser.h"

namespace tarnvik::scan {

// Not implemented yet: declines every source.
bool NtfsParser::probe(dal::IBlockSource&) const { return false; }

ScanResults NtfsParser::parse(dal::IBlockSource&) const {
    ScanResults results;
    results.file_system = name();
    return results;
}

}  // namespace tarnvik::scan
