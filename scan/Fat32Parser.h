// Quick-scan parser for FAT32 volumes: the directory entries of the whole tree under their long
// names, live and deleted (deleted folders included while their clusters still hold them), with
// the byte extents of their data.
#pragma once

#include "scan/IFileSystemParser.h"

namespace tarnvik::scan {

class Fat32Parser final : public IFileSystemParser {
public:
    std::string name() const override { return "FAT32"; }
    // Boot signature, a sane parameter block and "FAT32" at byte 82.
    bool probe(dal::IBlockSource& source) const override;
    // Does not repeat the "FAT32" text check of probe(); callers probe first.
    ScanResults parse(dal::IBlockSource& source) const override;
};

}  // namespace tarnvik::scan
