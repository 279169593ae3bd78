#include "scan/NtfsVolume.h"

#include <algorithm>
#include <unordered_set>

#include "common/ByteReader.h"
#include "dal/ReadExact.h"
#include "dal/ReadOrZero.h"
#include "scan/NtfsAttributeLayout.h"
#include "scan/NtfsAttributeListLayout.h"
#include "scan/NtfsFileNameLayout.h"

namespace tarnvik::scan {

using common::ByteReader;
namespace {

constexpr std::size_t kMinListEntry = ntfs_attribute_list::header_size;
// The longest list of kMaxListEntries entries: each 26 bytes and at most 255 name units, 8-aligned.
constexpr std::uint64_t kMaxListBytes = NtfsVolume::kMaxListEntries * 544;
constexpr std::uint64_t kRecordNumberMask = 0xFFFFFFFFFFFFull;

// Adds the names of one record to the links found so far (see NtfsFileView::links).
void take_names(NtfsFileView& v, const NtfsRecordSummary& s) {
    const auto is_dos = [](const NtfsFileName& n) { return n.name_space == ntfs_file_name::dos; };
    for (const NtfsFileName& n : s.names) {
        if (v.links.size() >= NtfsVolume::kMaxLinks) return;
        const bool only_dos_so_far = !v.links.empty() && is_dos(v.links.front());
        if (is_dos(n)) {
            if (v.links.empty()) v.links.push_back(n);
            continue;
        }
        if (only_dos_so_far) v.links.clear();
        const bool known = std::any_of(v.links.begin(), v.links.end(),
                                       [&](const NtfsFileName& l) { return l.parent == n.parent && l.name == n.name; });
        if (!known) v.links.push_back(n);
    }
}

}  // namespace

NtfsVolume::NtfsVolume(dal::IBlockSource& source, const NtfsBootSector& boot)
    : source_(source), boot_(boot), extension_reads_left_(source.geometry().size_bytes / boot.record_size) {}

bool NtfsVolume::read_span(std::uint64_t offset, std::uint64_t length, std::vector<std::uint8_t>& buffer,
                           std::size_t& skip) {
    const std::uint64_t sector = source_.geometry().logical_sector_size ? source_.geometry().logical_sector_size : 512;
    if (length == 0 || offset > UINT64_MAX - length) return false;
    const std::uint64_t begin = offset - offset % sector;
    std::uint64_t end = offset + length;
    if (end % sector != 0) {
        if (end > UINT64_MAX - sector) return false;
        end += sector - end % sector;
    }
    if (end - begin > (1ull << 31)) return false;
    if (!dal::read_exact(source_, begin, end - begin, buffer)) return false;
    skip = static_cast<std::size_t>(offset - begin);
    return true;
}

bool NtfsVolume::read_record(std::uint64_t offset, NtfsRecord& record) {
    std::size_t skip = 0;
    return read_span(offset, boot_.record_size, scratch_, skip) &&
           record.load(scratch_.data() + skip, boot_.record_size, offset);
}

bool NtfsVolume::read_record(const std::vector<Extent>& pieces, NtfsRecord& record) {
    if (pieces.size() == 1) return read_record(pieces[0].offset, record);
    assembled_.clear();
    for (const Extent& p : pieces) {
        std::size_t skip = 0;
        if (!read_span(p.offset, p.length, scratch_, skip)) return false;
        assembled_.insert(assembled_.end(), scratch_.begin() + static_cast<std::ptrdiff_t>(skip),
                          scratch_.begin() + static_cast<std::ptrdiff_t>(skip + p.length));
    }
    return assembled_.size() == boot_.record_size && record.load(assembled_.data(), assembled_.size(), pieces);
}

bool NtfsVolume::read_record(const NtfsMftMap& map, std::uint64_t n, NtfsRecord& record) {
    if (map.locate(n, pieces_) && read_record(pieces_, record)) return true;
    const std::uint64_t rs = boot_.record_size;
    return n < kMirroredRecords && boot_.mirror_offset && *boot_.mirror_offset <= UINT64_MAX - n * rs &&
           read_record(*boot_.mirror_offset + n * rs, record);
}

bool NtfsVolume::read_mft_record(NtfsRecord& record) {
    // Before the MFT is mapped, its first records are taken to lie where its first cluster is.
    return read_record(NtfsMftMap({Extent{boot_.mft_offset, kMirroredRecords * boot_.record_size, false}},
                                  boot_.record_size),
                       0, record);
}

NtfsFileView NtfsVolume::view(const NtfsMftMap& map, std::uint64_t n, const NtfsRecord& base,
                              const NtfsRecordSummary& summary) {
    NtfsFileView v;
    take_names(v, summary);
    if (summary.has_attribute_list && view_through_list(map, n, base, summary, v)) return v;
    bool raw = true;
    for (const NtfsDataPiece& piece : summary.data) {
        v.data.has = true;
        v.data.resident = piece.resident;
        v.data.size = piece.size;
        v.data.initialized = piece.initialized;
        raw = raw && piece.stored_raw;
        v.data.extents.insert(v.data.extents.end(), piece.extents.begin(), piece.extents.end());
    }
    if (!raw) v.data.extents.clear();
    return v;
}

std::vector<std::uint8_t> NtfsVolume::read_stream(const std::vector<Extent>& extents, std::uint64_t limit,
                                                  std::uint8_t fill, bool* complete) {
    std::vector<std::uint8_t> out;
    if (complete) *complete = true;
    std::vector<dal::ReadFailure> lost;
    for (const Extent& e : extents) {
        if (out.size() >= limit) break;
        std::uint64_t done = 0;
        const std::uint64_t want = std::min<std::uint64_t>(e.length, limit - out.size());
        while (done < want) {
            const std::uint64_t n = std::min<std::uint64_t>(kReadChunk, want - done);
            const std::size_t at = out.size();
            // A stream that must come whole ends at its first byte not on the source.
            if (e.sparse && complete) {
                *complete = false;
                return out;
            }
            out.resize(at + n, 0);
            if (e.sparse) {
                done += n;
                continue;
            }
            // Only the sectors that fail, and what lies past the source, become fill.
            const std::uint64_t offset = e.offset <= UINT64_MAX - done ? e.offset + done : UINT64_MAX;
            const auto piece = std::span(out.data() + at, n);
            lost.clear();
            if (dal::read_or_zero(source_, offset, piece, scratch_, lost) == 0) {
                done += n;
                continue;
            }
            if (complete) {
                *complete = false;
                out.resize(at);
                return out;
            }
            for (const dal::ReadFailure& f : lost)
                std::fill_n(piece.begin() + static_cast<std::ptrdiff_t>(f.offset - offset), f.length, fill);
            done += n;
        }
    }
    return out;
}

// Names and unnamed data pieces from the records the list names, each checked: in reach, in
// use as the base is, its base reference pointing back to n. One read per record. False when
// the list gave no data, so the base record's own attributes are used.
bool NtfsVolume::view_through_list(const NtfsMftMap& map, std::uint64_t n, const NtfsRecord& base,
                                   const NtfsRecordSummary& summary, NtfsFileView& v) {
    std::vector<std::uint8_t> list;
    if (summary.list_resident) {
        list = summary.list_value;
    } else {
        bool complete = false;
        list = read_stream(summary.list_extents, std::min(summary.list_size, kMaxListBytes), 0, &complete);
        if (!complete) return false;
    }
    std::vector<std::uint64_t> records;  // extension records, in order of first mention
    std::unordered_set<std::uint64_t> named;
    namespace entry = ntfs_attribute_list;
    std::size_t pos = 0;
    for (std::size_t count = 0; count < kMaxListEntries && list.size() - pos >= kMinListEntry; ++count) {
        const std::uint8_t* e = &list[pos];
        const ByteReader fields(e, list.size() - pos);
        const std::uint16_t length = fields.le16(entry::length);
        if (length < kMinListEntry || length > list.size() - pos) break;
        const std::uint32_t type = fields.le32(entry::type);
        if (type == ntfs_attribute::type_file_name ||
            (type == ntfs_attribute::type_data && e[entry::name_length] == 0)) {
            const std::uint64_t ref = fields.le64(entry::record) & kRecordNumberMask;
            if (ref != n && named.insert(ref).second) records.push_back(ref);
        }
        pos += length;
    }

    std::vector<NtfsDataPiece> pieces = summary.data;
    NtfsRecord ext;
    for (const std::uint64_t r : records) {
        if (extension_reads_left_ == 0) break;
        --extension_reads_left_;
        if (!read_record(map, r, ext) || ext.in_use() != base.in_use() || ext.base_record() != n) continue;
        NtfsRecordSummary s = ext.scan(boot_.cluster_size);
        take_names(v, s);
        for (NtfsDataPiece& p : s.data) pieces.push_back(std::move(p));
    }
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const NtfsDataPiece& a, const NtfsDataPiece& b) { return a.lowest_vcn < b.lowest_vcn; });

    // Pieces are taken while each starts where the previous ended, so no byte moves.
    NtfsFileData& data = v.data;
    std::uint64_t next_vcn = 0;
    bool raw = true;
    for (const NtfsDataPiece& p : pieces) {
        if (p.lowest_vcn < next_vcn) continue;  // the same range named twice
        if (p.lowest_vcn != next_vcn) break;
        if (next_vcn == 0) {
            data.has = true;
            data.resident = p.resident;
            data.size = p.size;
            data.initialized = p.initialized;
        }
        raw = raw && p.stored_raw;
        data.extents.insert(data.extents.end(), p.extents.begin(), p.extents.end());
        if (p.resident || !p.stored_raw || p.clusters == 0) break;
        next_vcn = p.lowest_vcn + p.clusters > p.lowest_vcn ? p.lowest_vcn + p.clusters : UINT64_MAX;
    }
    if (!raw) data.extents.clear();
    return data.has;
}

}  // namespace tarnvik::scan
