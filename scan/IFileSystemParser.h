// A quick-scan parser for one file system. Parsers hold no state and never write.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "records/IBlockSource.h"
#include "scan/ScanEntry.h"

namespace tarnvik::scan {

class IFileSystemParser {
public:
    virtual ~IFileSystemParser() = default;
    virtual std::string name() const = 0;
    // Decides from the first sector of the source alone.
    virtual bool probe(dal::IBlockSource& source) const = 0;
    // Byte 0 of the source is byte 0 of the volume. Never throws; bad data ends a branch.
    virtual ScanResults parse(dal::IBlockSource& source) const = 0;
    // The volume's label as the file system keeps it, in UTF-8 without trailing blanks; empty
    // when it has none or it cannot be read. Reads a few sectors and a cluster or two of
    // metadata at most, never the tree; callers probe first.
    virtual std::string label(dal::IBlockSource& /*source*/) const { return {}; }
    // Whether two entries with one inode are one file under two names (hard links), rather than
    // two files that claim one first cluster.
    virtual bool inode_names_file() const { return false; }
};

using ParserSet = std::vector<std::unique_ptr<IFileSystemParser>>;

}  // namespace tarnvik::scan
