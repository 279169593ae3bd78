// The default parser set and the two operations that pick a parser by probing in order.
#pragma once

#include <string>

#include "scan/IFileSystemParser.h"

namespace tarnvik::scan {

// FAT32, FAT16, FAT12, NTFS, exFAT: the order of probing. The three FAT probes exclude each
// other (the cluster count decides the type), and the others by their own texts.
ParserSet create_default_parsers();

// name() of the first parser whose probe accepts the source; when none does, of the first that
// accepts it read through the copy of its boot sector (find_boot_sector_copy); "" otherwise.
std::string detect_file_system(const ParserSet& parsers, dal::IBlockSource& source);

// label() of the first parser whose probe accepts the source; "" when none does or it has none.
std::string volume_label(const ParserSet& parsers, dal::IBlockSource& source);

// parse() of the first parser whose probe accepts the source, or else of the first that accepts
// it through the copy of its boot sector (the results then name the copy's sector in
// boot_sector_backups); when none does, empty results with the outcome NotRecognised, or
// Unreadable when the first sector cannot be read. Either way the results list the reads that
// failed with an error (read_failures).
ScanResults parse_file_system(const ParserSet& parsers, dal::IBlockSource& source);

}  // namespace tarnvik::scan
