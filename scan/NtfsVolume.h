// Reading an NTFS volume's records and streams: records located through the MFT map, whole
// files put together from a base record and the extension records its attribute list names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "records/IBlockSource.h"
#include "scan/NtfsBootSector.h"
#include "scan/NtfsMftMap.h"
#include "scan/NtfsRecord.h"
#include "scan/ScanEntry.h"

namespace tarnvik::scan {

// The unnamed data stream of one file.
struct NtfsFileData {
    bool has = false;
    bool resident = false;
    std::uint64_t size = 0;
    std::uint64_t initialized = 0;  // bytes written from the start; the rest of size reads as zeros
    std::vector<Extent> extents;    // empty when compressed or encrypted
};

// A file as its base record and extension records describe it together.
struct NtfsFileView {
    // The file's links, each a name in a directory that lists it: every Win32 or POSIX name
    // (one that is both Win32 and DOS counts once, and a name repeated for the same parent
    // once), in the order found; the first DOS name only when there is no other, since a DOS
    // name beside a long one is an alias, not a link.
    std::vector<NtfsFileName> links;
    NtfsFileData data;
};

class NtfsVolume {
public:
    static constexpr std::uint64_t kReadChunk = 1u << 20;  // largest single read
    static constexpr std::size_t kMaxListEntries = 4096;
    // Links kept per file: Windows allows no more than 1024.
    static constexpr std::size_t kMaxLinks = 1024;
    // The records $MFTMirr keeps a copy of: the MFT itself, $MFTMirr, $LogFile and $Volume.
    static constexpr std::uint64_t kMirroredRecords = 4;

    NtfsVolume(dal::IBlockSource& source, const NtfsBootSector& boot);

    // Reads [offset, offset + length) through whole sectors of the source (length at most
    // 2 GiB). On success the bytes start at buffer[skip].
    bool read_span(std::uint64_t offset, std::uint64_t length, std::vector<std::uint8_t>& buffer, std::size_t& skip);

    bool read_record(std::uint64_t offset, NtfsRecord& record);
    // Record n from the pieces the map puts it in. One of the mirrored records that cannot be
    // read or does not load comes from the mirror's copy.
    bool read_record(const NtfsMftMap& map, std::uint64_t n, NtfsRecord& record);
    // Record 0, which maps the MFT: at the boot sector's MFT cluster, else the mirror's copy.
    bool read_mft_record(NtfsRecord& record);

    // Name and data stream of base record n. With an attribute list, the name and the pieces
    // of the data may sit in extension records.
    NtfsFileView view(const NtfsMftMap& map, std::uint64_t n, const NtfsRecord& base, const NtfsRecordSummary& summary);

    // The bytes of a stream, at most limit; sparse extents read as zeros, and the sectors that
    // cannot be read (and what lies past the end of the source) as fill, so every later byte
    // keeps its place. With complete given the stream must come whole: reading ends at the
    // first byte that is not on the source (sparse, unreadable or past its end), and complete
    // turns false.
    std::vector<std::uint8_t> read_stream(const std::vector<Extent>& extents, std::uint64_t limit, std::uint8_t fill,
                                          bool* complete = nullptr);

private:
    bool view_through_list(const NtfsMftMap& map, std::uint64_t n, const NtfsRecord& base,
                           const NtfsRecordSummary& summary, NtfsFileView& view);

    // Reads a record whose bytes lie in several pieces.
    bool read_record(const std::vector<Extent>& pieces, NtfsRecord& record);

    dal::IBlockSource& source_;
    NtfsBootSector boot_;
    std::vector<std::uint8_t> scratch_;
    std::vector<std::uint8_t> assembled_;
    std::vector<Extent> pieces_;
    // Each extension record belongs to one base, so a real volume needs fewer extension reads
    // than the source has room for records; lists beyond that only repeat themselves.
    std::uint64_t extension_reads_left_;
};

}  // namespace tarnvik::scan
