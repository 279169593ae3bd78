// Quick-scan parser for FAT32 volumes.
#pragma once

#include "scan/IFileSystemParser.h"

namespace tarnvik::scan {

class Fat32Parser final : public IFileSystemParser {
public:
    std::string name() const override { return "FAT32"; }
    bool probe(dal::IBlockSource& source) const override;
    ScanResults parse(dal::IBlockSource& source) const override;
};

}  // namespace tarnvik::scan
