// Quick-scan parser for FAT12, FAT16 and FAT32 volumes: the directory entries of the whole tree
// under their long names, live and deleted (deleted folders included while their clusters still
// hold them), with the byte extents of their data. One parser per FAT type, so that the parser
// set names the type it found.
#pragma once

#include "scan/FatBootSector.h"
#include "scan/IFileSystemParser.h"

namespace tarnvik::scan {

class FatParser final : public IFileSystemParser {
public:
    explicit FatParser(FatType type) : type_(type) {}

    // "FAT12", "FAT16" or "FAT32".
    std::string name() const override { return fat_type_name(type_); }
    // Boot signature and a sane parameter block whose cluster count makes this parser's type;
    // FAT32 also wants "FAT32" at byte 82.
    bool probe(dal::IBlockSource& source) const override;
    // Does not repeat the probe's type checks; callers probe first. The volume is walked as the
    // type its parameter block gives.
    ScanResults parse(dal::IBlockSource& source) const override;
    // The volume-label entry of the root directory (its first cluster, or FAT12/16's fixed root
    // area as far as 64 KiB), as Windows shows and sets it; else the boot sector's label.
    std::string label(dal::IBlockSource& source) const override;

private:
    FatType type_;
};

}  // namespace tarnvik::scan
