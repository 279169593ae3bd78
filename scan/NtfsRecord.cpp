#include "scan/NtfsRecord.h"

#include <algorithm>
#include <cstring>

#include "common/ByteReader.h"
#include "common/Utf16Name.h"
#include "dal/ReadExact.h"
#include "scan/MftRecordLayout.h"
#include "scan/NtfsAttributeLayout.h"
#include "scan/NtfsFileNameLayout.h"
#include "scan/NtfsRunlist.h"

namespace tarnvik::scan {

using common::ByteReader;
namespace {

// The flags of values that are not stored as their plain bytes.
constexpr std::uint16_t kNotStoredRaw = ntfs_attribute::flag_compressed | ntfs_attribute::flag_encrypted;

}  // namespace

bool NtfsRecord::load(const std::uint8_t* raw, std::size_t size, std::uint64_t source_offset) {
    const Extent whole{source_offset, size, false};
    return load(raw, size, std::span(&whole, 1));
}

bool NtfsRecord::load(const std::uint8_t* raw, std::size_t size, std::span<const Extent> pieces) {
    if (size < mft_record::header_size || std::memcmp(raw + mft_record::magic, "FILE", 4) != 0) return false;
    bytes_.assign(raw, raw + size);
    pieces_.assign(pieces.begin(), pieces.end());
    const std::size_t pos = ByteReader(bytes_).le16(mft_record::usa_offset);
    const std::size_t count = ByteReader(bytes_).le16(mft_record::usa_count);
    if (count < 2 || kStride * (count - 1) != size || pos + 2 * count > size) return false;
    const std::uint16_t usn = ByteReader(bytes_).le16(pos);
    for (std::size_t i = 0; i + 1 < count; ++i) {
        std::uint8_t* tail = &bytes_[(i + 1) * kStride - 2];
        if (ByteReader(tail, 2).le16(0) != usn) return false;
        tail[0] = raw[pos + 2 + 2 * i];
        tail[1] = raw[pos + 3 + 2 * i];
    }
    usa_offset_ = pos;
    flags_ = ByteReader(bytes_).le16(mft_record::flags);
    return true;
}

std::uint16_t NtfsRecord::sequence() const { return ByteReader(bytes_).le16(mft_record::sequence_number); }

std::uint64_t NtfsRecord::base_record() const {
    return ByteReader(bytes_).le64(mft_record::base_record) & 0xFFFFFFFFFFFFull;
}

void NtfsRecord::append_source_ranges(std::size_t from, std::size_t to, std::vector<Extent>& out) const {
    std::size_t piece_start = 0;
    for (const Extent& p : pieces_) {
        const std::size_t piece_end = piece_start + static_cast<std::size_t>(p.length);
        if (from < piece_end && to > piece_start) {
            const std::size_t a = std::max(from, piece_start), b = std::min(to, piece_end);
            const std::uint64_t at = p.offset + (a - piece_start);
            if (!out.empty() && out.back().offset + out.back().length == at) out.back().length += b - a;
            else out.push_back(Extent{at, b - a, false});
        }
        piece_start = piece_end;
    }
}

std::vector<Extent> NtfsRecord::value_extents(std::size_t start, std::size_t length) const {
    std::vector<Extent> out;
    const std::size_t end = start + length;
    std::size_t cur = start;
    auto raw = [&](std::size_t from, std::size_t to) {
        if (to > from) append_source_ranges(from, to, out);
    };
    // Only strides whose last two bytes fall inside [start, end) need a detour to the array.
    for (std::size_t i = start / kStride; (i + 1) * kStride - 2 < end; ++i) {
        const std::size_t pair = (i + 1) * kStride - 2;
        if (pair + 2 <= start) continue;
        raw(cur, pair > cur ? pair : cur);
        const std::size_t from = pair > start ? pair : start;
        const std::size_t to = pair + 2 < end ? pair + 2 : end;
        const std::size_t saved = usa_offset_ + 2 + 2 * i + (from - pair);
        append_source_ranges(saved, saved + (to - from), out);
        cur = to;
    }
    raw(cur, end);
    return out;
}

NtfsRecordSummary NtfsRecord::scan(std::uint64_t cluster_size) const {
    namespace attr = ntfs_attribute;
    namespace resident_attr = ntfs_resident;
    namespace non_resident_attr = ntfs_non_resident;
    namespace file_name = ntfs_file_name;
    NtfsRecordSummary s;
    const std::size_t size = bytes_.size();
    const std::uint8_t* r = bytes_.data();
    const ByteReader fields(bytes_);
    std::size_t d = fields.le16(mft_record::first_attribute);
    for (unsigned visited = 0; visited < kMaxAttributes; ++visited) {
        if (d > size || size - d < attr::type_and_length) break;
        const std::uint32_t type = fields.le32(d + attr::type);
        if (type == attr::type_end) break;
        const std::uint32_t len = fields.le32(d + attr::length);
        if (len < resident_attr::header_size || len > size - d) break;
        const bool non_resident = r[d + attr::non_resident] != 0;
        const std::uint8_t name_length = r[d + attr::name_length];
        const std::uint16_t flags = fields.le16(d + attr::flags);

        if (!non_resident) {
            const std::uint32_t value_length = fields.le32(d + resident_attr::value_length);
            const std::size_t value_offset = fields.le16(d + resident_attr::value_offset);
            const bool value_fits = value_offset <= size - d && value_length <= size - d - value_offset;
            const std::size_t v = d + value_offset;
            if (type == attr::type_file_name && value_offset <= size - d && size - v >= file_name::name) {
                const std::uint8_t units = r[v + file_name::name_length];
                if (size - v - file_name::name >= 2u * units) {
                    NtfsFileName n;
                    // The name ends after its recorded length or at a unit 0, whichever comes first.
                    n.name = utf16_to_narrow_name(&r[v + file_name::name], 2u * units);
                    n.parent = fields.le64(v + file_name::parent) & 0xFFFFFFFFFFFFull;
                    n.parent_sequence = fields.le16(v + file_name::parent_sequence);
                    n.name_space = r[v + file_name::name_space];
                    n.times = ntfs_times_at(r, size, v + file_name::times);
                    s.names.push_back(std::move(n));
                }
            } else if (type == attr::type_volume_name && value_fits) {
                s.volume_name = utf16_to_narrow_name(r + v, value_length);
            } else if (type == attr::type_standard_information && value_fits) {
                s.standard_times = ntfs_times_at(r + v, value_length, ntfs_standard_information::times);
            } else if (type == attr::type_data && name_length == 0 && value_fits) {
                NtfsDataPiece piece;
                piece.resident = true;
                piece.size = value_length;
                piece.initialized = value_length;
                piece.stored_raw = (flags & kNotStoredRaw) == 0;
                if (piece.stored_raw) piece.extents = value_extents(v, value_length);
                s.data.push_back(std::move(piece));
            } else if (type == attr::type_attribute_list && value_fits && !s.has_attribute_list) {
                s.has_attribute_list = true;
                s.list_resident = true;
                s.list_value.assign(r + v, r + v + value_length);
                s.list_size = value_length;
            }
        } else if (len >= non_resident_attr::header_size &&
                   ((type == attr::type_data && name_length == 0) ||
                    (type == attr::type_attribute_list && !s.has_attribute_list))) {
            const std::size_t runlist_offset = fields.le16(d + non_resident_attr::runlist_offset);
            if (len >= runlist_offset) {
                const auto runs = NtfsRunlist::decode(r + d + runlist_offset, len - runlist_offset);
                if (type == attr::type_data) {
                    NtfsDataPiece piece;
                    piece.lowest_vcn = fields.le64(d + non_resident_attr::lowest_vcn);
                    piece.size = fields.le64(d + non_resident_attr::data_size);
                    piece.initialized = fields.le64(d + non_resident_attr::initialized_size);
                    piece.stored_raw = (flags & kNotStoredRaw) == 0;
                    if (piece.stored_raw) {
                        NtfsRunlist::append_extents(runs, cluster_size, piece.extents);
                        for (const Extent& e : piece.extents) {
                            const std::uint64_t c = e.length / cluster_size;
                            piece.clusters = c > UINT64_MAX - piece.clusters ? UINT64_MAX : piece.clusters + c;
                        }
                    }
                    s.data.push_back(std::move(piece));
                } else {
                    s.has_attribute_list = true;
                    s.list_size = fields.le64(d + non_resident_attr::data_size);
                    NtfsRunlist::append_extents(runs, cluster_size, s.list_extents);
                }
            }
        }
        d += len;
    }
    return s;
}

}  // namespace tarnvik::scan
