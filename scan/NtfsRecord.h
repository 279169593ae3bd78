// One MFT file record: the update-sequence fixups that make its bytes whole, and the scan of
// its attributes for the file name, the unnamed data stream and an attribute list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "scan/FileTimes.h"
#include "scan/MftRecordLayout.h"
#include "scan/ScanEntry.h"

namespace tarnvik::scan {

// One unnamed data attribute as found in one record.
struct NtfsDataPiece {
    bool resident = false;
    bool stored_raw = true;        // false when compressed or encrypted (flags 0x0001, 0x4000)
    std::uint64_t lowest_vcn = 0;  // first cluster of the stream this piece maps (0 if resident)
    std::uint64_t clusters = 0;    // clusters its extents map (non-resident, stored raw)
    std::uint64_t size = 0;        // data size (only meaningful at VCN 0) or resident value length
    std::uint64_t initialized = 0;  // bytes written from the start (non-resident, at VCN 0); size if resident
    std::vector<Extent> extents;
};

// One file-name attribute: the file's name in one directory.
struct NtfsFileName {
    std::string name;                   // UTF-8
    std::uint64_t parent = 0;           // parent record number (48 bits)
    std::uint16_t parent_sequence = 0;  // the sequence number the parent had when it was named
    std::uint8_t name_space = 0;        // ntfs_file_name::posix, win32, dos or win32_and_dos
    FileTimes times;                    // the attribute's own copy of the file's times
};

// What the attribute scan takes from one record.
struct NtfsRecordSummary {
    std::vector<NtfsFileName> names;  // file-name attributes, in record order
    std::vector<NtfsDataPiece> data;  // unnamed data attributes, in record order
    FileTimes standard_times;         // of the standard information attribute; none without one
    std::string volume_name;          // of a volume-name attribute ($Volume's, the label); UTF-8

    bool has_attribute_list = false;
    bool list_resident = false;
    std::vector<std::uint8_t> list_value;  // resident list value
    std::vector<Extent> list_extents;      // non-resident list data
    std::uint64_t list_size = 0;
};

class NtfsRecord {
public:
    // Update-sequence fixups always cover 512-byte strides, whatever the sector size.
    static constexpr std::size_t kStride = mft_record::stride;
    static constexpr unsigned kMaxAttributes = 64;

    // Copies the raw record (exactly its record size) and applies the fixups. False when the
    // record is not a "FILE" record or its update sequence does not check out. The record's
    // bytes lie at source_offset, or in the pieces given, in order (a record split between
    // extents of the MFT).
    bool load(const std::uint8_t* raw, std::size_t size, std::uint64_t source_offset);
    bool load(const std::uint8_t* raw, std::size_t size, std::span<const Extent> pieces);

    bool in_use() const { return (flags_ & mft_record::flag_in_use) != 0; }
    bool directory() const { return (flags_ & mft_record::flag_directory) != 0; }
    std::uint16_t sequence() const;
    // Record number of the base record (48 bits); 0 for a base record itself.
    std::uint64_t base_record() const;

    NtfsRecordSummary scan(std::uint64_t cluster_size) const;

    // The on-disk ranges holding the record bytes [start, start + length) as they read after
    // the fixups: the raw bytes, except that the last two bytes of each 512-byte stride are
    // taken from their update-sequence-array entry.
    std::vector<Extent> value_extents(std::size_t start, std::size_t length) const;

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    // Appends the source ranges of record bytes [from, to), joined to the last range when they
    // follow it on the source.
    void append_source_ranges(std::size_t from, std::size_t to, std::vector<Extent>& out) const;

    std::vector<std::uint8_t> bytes_;
    std::vector<Extent> pieces_;  // where the record's bytes lie, in order
    std::size_t usa_offset_ = 0;
    std::uint16_t flags_ = 0;
};

}  // namespace tarnvik::scan
