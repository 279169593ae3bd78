// Quick-scan parser for NTFS volumes: lists live and deleted files from the master file table.
#pragma once

#include "scan/IFileSystemParser.h"

namespace tarnvik::scan {

class NtfsParser final : public IFileSystemParser {
public:
    std::string name() const override { return "NTFS"; }
    bool probe(dal::IBlockSource& source) const override;
    // Entries in record-number order, from record 16 on, one per link of a file (its Win32 or
    // POSIX names, each in its own folder). Paths are resolved after the walk from the parent
    // references, through live folders and through deleted ones that the reference names;
    // chains that reach neither the root nor $Extend start with "/Orphaned".
    ScanResults parse(dal::IBlockSource& source) const override;
    // The volume-name attribute of $Volume (record 3), which the MFT's own base record maps.
    std::string label(dal::IBlockSource& source) const override;
    // The inode is the file's record number: entries that share it are the links of one file.
    bool inode_names_file() const override { return true; }
};

}  // namespace tarnvik::scan
