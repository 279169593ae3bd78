// Structure walks of archives, compressed streams and containers: 7z, xz, zstd, lz4, tar, CAB,
// gzip, bzip2, RAR, SQLite databases and ISO 9660 images.
#pragma once

#include "deep/StructureWalk.h"

namespace tarnvik::scan {

StructureOutcome walk_7z(StructureReader& in);      // start header: next header's offset and size, CRCs
StructureOutcome walk_xz(StructureReader& in);      // streams up to their footers; concatenated streams
StructureOutcome walk_zstd(StructureReader& in);    // frames and their blocks; skippable frames
StructureOutcome walk_lz4(StructureReader& in);     // frames: blocks up to the end mark, checksums
StructureOutcome walk_tar(StructureReader& in);     // member headers up to two zero blocks, then the record
StructureOutcome walk_cab(StructureReader& in);     // the cabinet's size field, checked
StructureOutcome walk_gzip(StructureReader& in);    // members: header, deflate stream, CRC32 and ISIZE
StructureOutcome walk_bzip2(StructureReader& in);   // streams up to the end-of-stream marker and its CRC
StructureOutcome walk_rar4(StructureReader& in);    // blocks up to the end-of-archive block
StructureOutcome walk_rar5(StructureReader& in);    // blocks up to the end-of-archive block
StructureOutcome walk_sqlite(StructureReader& in);  // page size x page count when the header is current, else its pages
StructureOutcome walk_iso9660(StructureReader& in);  // volume space size x logical block size

}  // namespace tarnvik::scan
