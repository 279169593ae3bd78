// Quick-scan parser for exFAT volumes: lists every File entry set reachable from the root
// directory, live or deleted, depth-first in directory order.
#pragma once

#include "scan/IFileSystemParser.h"

namespace tarnvik::scan {

class ExfatParser final : public IFileSystemParser {
public:
    std::string name() const override { return "exFAT"; }
    bool probe(dal::IBlockSource& source) const override;
    ScanResults parse(dal::IBlockSource& source) const override;
    // The label entry of the root directory's first cluster (its first 64 KiB).
    std::string label(dal::IBlockSource& source) const override;
};

}  // namespace tarnvik::scan
