// Quick-scan parser for exFAT volumes.
#pragma once

#include "scan/IFileSystemParser.h"

namespace tarnvik::scan {

class ExfatParser final : public IFileSystemParser {
public:
    std::string name() const override { return "exFAT"; }
    bool probe(dal::IBlockSource& source) const override;
    ScanResults parse(dal::IBlockSource& source) const override;
};

}  // namespace tarnvik::scan
