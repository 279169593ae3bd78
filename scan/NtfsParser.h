// Quick-scan parser for NTFS volumes.
#pragma once

#include "scan/IFileSystemParser.h"

namespace tarnvik::scan {

class NtfsParser final : public IFileSystemParser {
public:
    std::string name() const override { return "NTFS"; }
    bool probe(dal::IBlockSource& source) const override;
    ScanResults parse(dal::IBlockSource& source) const override;
};

}  // namespace tarnvik::scan
