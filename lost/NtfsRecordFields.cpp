/*
 * Walks the attributes of a loaded NTFS record and extracts single values. One bounded walker does
 * the stepping, and each public function gives it a lambda that returns false to go on or true to
 * stop, leaving its answer in a captured variable. Without a match that variable keeps its initial
 * value.
 */
#include "lost/NtfsRecordFields.h"

#include "common/ByteReader.h"
#include "scan/MftRecordLayout.h"
#include "scan/NtfsAttributeLayout.h"
#include "scan/NtfsRunlist.h"

namespace tarnvik::lost {
namespace {

namespace attr = scan::ntfs_attribute;
using common::ByteReader;

constexpr std::uint32_t kIndexAllocation = 0xA0;

// Calls visit(offset of the attribute) for each attribute of the record until it returns true.
template <typename Visit>
void each_attribute(const scan::NtfsRecord& record, Visit&& visit) {
    const ByteReader r(record.bytes());
    std::size_t d = r.le16(scan::mft_record::first_attribute);
    for (unsigned n = 0; n < scan::NtfsRecord::kMaxAttributes && r.has(d, attr::type_and_length); ++n) {
        const std::uint32_t type = r.le32(d + attr::type);
        const std::uint32_t length = r.le32(d + attr::length);
        // A length below the header size, 0 included, could stall the walk or expose a cut-off
        // header, and one past the record's end would lead outside it. Both end the walk, as the
        // end mark does.
        if (type == attr::type_end || length < scan::ntfs_resident::header_size || !r.has(d, length)) return;
        if (visit(r, d, type)) return;
        d += length;
    }
}

}  // namespace

std::span<const std::uint8_t> resident_value(const scan::NtfsRecord& record, std::uint32_t wanted) {
    std::span<const std::uint8_t> out;
    each_attribute(record, [&](const ByteReader& r, std::size_t d, std::uint32_t type) {
        if (type != wanted || r.u8(d + attr::non_resident) != 0) return false;
        // The value offset counts from the attribute: with the attribute at 56 and an offset of
        // 24, the value starts at 80.
        out = r.bytes(d + r.le16(d + scan::ntfs_resident::value_offset), r.le32(d + scan::ntfs_resident::value_length));
        return true;
    });
    return out;
}

std::uint64_t data_allocated_size(const scan::NtfsRecord& record) {
    std::uint64_t out = 0;
    each_attribute(record, [&](const ByteReader& r, std::size_t d, std::uint32_t type) {
        // A nonzero lowest VCN marks a later piece of a split stream. The range check must precede
        // that read, since the walker only guarantees a resident header's length.
        if (type != attr::type_data || r.u8(d + attr::name_length) != 0 || r.u8(d + attr::non_resident) == 0 ||
            !r.has(d, scan::ntfs_non_resident::data_size) || r.le64(d + scan::ntfs_non_resident::lowest_vcn) != 0)
            return false;
        out = r.le64(d + scan::ntfs_non_resident::allocated_size);
        return true;
    });
    return out;
}

std::optional<std::uint64_t> first_index_cluster(const scan::NtfsRecord& record) {
    std::optional<std::uint64_t> out;
    each_attribute(record, [&](const ByteReader& r, std::size_t d, std::uint32_t type) {
        if (type != kIndexAllocation || r.u8(d + attr::non_resident) == 0 ||
            !r.has(d, scan::ntfs_non_resident::data_size) || r.le64(d + scan::ntfs_non_resident::lowest_vcn) != 0)
            return false;
        const std::size_t at = r.le16(d + scan::ntfs_non_resident::runlist_offset);
        const std::size_t length = r.le32(d + attr::length);
        // Without this, the unsigned length - at would wrap to a huge size.
        if (at >= length) return true;
        const auto runs = scan::NtfsRunlist::decode(record.bytes().data() + d + at, length - at);
        // A sparse first run has no cluster on the volume, so the result stays empty.
        if (!runs.empty() && !runs.front().sparse) out = runs.front().lcn;
        return true;
    });
    return out;
}

}  // namespace tarnvik::lost
