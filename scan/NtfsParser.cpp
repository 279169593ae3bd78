#include "scan/NtfsParser.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "scan/NtfsBootSector.h"
#include "scan/NtfsRecord.h"
#include "scan/NtfsRunlist.h"
#include "scan/ReadExact.h"

namespace tarnvik::scan {
namespace {

constexpr std::uint64_t kRootRecord = 5;
constexpr std::uint64_t kBitmapRecord = 6;
constexpr std::uint64_t kFirstUserRecord = 16;
constexpr unsigned kMaxAncestors = 33;
constexpr std::uint64_t kReadChunk = 4u << 20;  // MFT and bitmap are read in runs of this size
constexpr std::size_t kMaxListEntries = 4096;
constexpr std::size_t kMinListEntry = 26;
// The largest list of kMaxListEntries entries: each at most 26 bytes + 255 name units, 8-aligned.
constexpr std::uint64_t kMaxListBytes = kMaxListEntries * 544;

// Reads [offset, offset + length) through whole sectors of the source. On success the bytes
// start at buffer[skip].
bool read_span(dal::IBlockSource& source, std::uint64_t offset, std::uint64_t length,
               std::vector<std::uint8_t>& buffer, std::size_t& skip) {
    const std::uint64_t sector = source.geometry().logical_sector_size ? source.geometry().logical_sector_size : 512;
    if (length == 0 || offset > UINT64_MAX - length) return false;
    const std::uint64_t begin = offset - offset % sector;
    std::uint64_t end = offset + length;
    if (end % sector != 0) {
        if (end > UINT64_MAX - sector) return false;
        end += sector - end % sector;
    }
    if (end - begin > (1ull << 31)) return false;
    if (!read_exact(source, begin, end - begin, buffer)) return false;
    skip = static_cast<std::size_t>(offset - begin);
    return true;
}

// Where each MFT record lies: the MFT's extents, each holding length / record size records.
class MftMap {
public:
    MftMap(std::vector<Extent> extents, std::uint32_t record_size) : extents_(std::move(extents)) {
        std::uint64_t total = 0;
        for (const Extent& e : extents_) {
            firsts_.push_back(total);
            const std::uint64_t n = e.length / record_size;
            total = n > UINT64_MAX - total ? UINT64_MAX : total + n;
        }
        total_ = total;
        record_size_ = record_size;
    }
    std::size_t extent_count() const { return extents_.size(); }
    const Extent& extent(std::size_t i) const { return extents_[i]; }
    std::uint64_t first_record(std::size_t i) const { return firsts_[i]; }
    std::uint64_t records_in(std::size_t i) const { return extents_[i].length / record_size_; }

    // Byte offset of record n; nothing when no extent holds it or it lies in a sparse run.
    std::optional<std::uint64_t> locate(std::uint64_t n) const {
        if (n >= total_) return std::nullopt;
        const auto it = std::upper_bound(firsts_.begin(), firsts_.end(), n);
        const std::size_t i = static_cast<std::size_t>(it - firsts_.begin()) - 1;
        // Runs of zero records share a start; the last of them is the one that holds n.
        if (n - firsts_[i] >= records_in(i) || extents_[i].sparse) return std::nullopt;
        const std::uint64_t rel = (n - firsts_[i]) * record_size_;
        if (extents_[i].offset > UINT64_MAX - rel) return std::nullopt;
        return extents_[i].offset + rel;
    }

private:
    std::vector<Extent> extents_;
    std::vector<std::uint64_t> firsts_;
    std::uint64_t total_ = 0;
    std::uint32_t record_size_ = 0;
};

// The unnamed data stream of one file, put together from its record(s).
struct FileData {
    bool has = false;
    bool resident = false;
    std::uint64_t size = 0;
    std::vector<Extent> extents;
};

struct FileView {
    bool has_name = false;
    std::string name;
    std::uint64_t parent = 0;
    bool name_is_dos = false;
    FileData data;
};

class Volume {
public:
    Volume(dal::IBlockSource& source, const NtfsBootSector& boot) : source_(source), boot_(boot) {}

    bool read_record(std::uint64_t offset, NtfsRecord& record) {
        std::size_t skip = 0;
        return read_span(source_, offset, boot_.record_size, scratch_, skip) &&
               record.load(scratch_.data() + skip, boot_.record_size, offset);
    }

    bool read_record(const MftMap& map, std::uint64_t n, NtfsRecord& record) {
        const auto offset = map.locate(n);
        return offset && read_record(*offset, record);
    }

    // The name and data stream of base record n, following its attribute list when it has
    // one: with a list, both the name and the pieces of the data may sit in extension records.
    FileView view(const MftMap& map, std::uint64_t n, const NtfsRecord& base, const NtfsRecordSummary& summary) {
        FileView v;
        take_name(v, summary);
        if (summary.has_attribute_list && view_through_list(map, n, base, summary, v)) return v;
        bool raw = true;
        for (const NtfsDataPiece& piece : summary.data) {
            v.data.has = true;
            v.data.resident = piece.resident;
            v.data.size = piece.size;
            raw = raw && piece.stored_raw;
            v.data.extents.insert(v.data.extents.end(), piece.extents.begin(), piece.extents.end());
        }
        if (!raw) v.data.extents.clear();
        return v;
    }

    // Reads the extents of a stream, at most limit bytes; sparse runs read as zeros and
    // unreadable pieces as fill, so every later byte keeps its place.
    std::vector<std::uint8_t> read_stream(const std::vector<Extent>& extents, std::uint64_t limit,
                                          std::uint8_t fill, bool* complete = nullptr) {
        std::vector<std::uint8_t> out;
        if (complete) *complete = true;
        for (const Extent& e : extents) {
            if (out.size() >= limit) break;
            std::uint64_t done = 0;
            const std::uint64_t want = std::min<std::uint64_t>(e.length, limit - out.size());
            while (done < want) {
                const std::uint64_t n = std::min<std::uint64_t>(kReadChunk, want - done);
                std::size_t skip = 0;
                if (!e.sparse && e.offset <= UINT64_MAX - done &&
                    read_span(source_, e.offset + done, n, scratch_, skip)) {
                    out.insert(out.end(), scratch_.begin() + static_cast<std::ptrdiff_t>(skip),
                               scratch_.begin() + static_cast<std::ptrdiff_t>(skip + n));
                } else {
                    if (!e.sparse && complete) *complete = false;
                    out.insert(out.end(), n, e.sparse ? 0 : fill);
                }
                done += n;
            }
        }
        return out;
    }

    std::vector<std::uint8_t>& scratch() { return scratch_; }

private:
    // A Win32 or POSIX name wins over a DOS name; otherwise the first name found wins.
    static void take_name(FileView& v, const NtfsRecordSummary& s) {
        if (!s.has_name || (v.has_name && !(v.name_is_dos && !s.name_is_dos))) return;
        v.has_name = true;
        v.name = s.name;
        v.parent = s.parent;
        v.name_is_dos = s.name_is_dos;
    }

    // Names and unnamed data pieces from the records the list names, each checked: in reach,
    // in use as the base is, its base reference pointing back to n. One read per record. False
    // when the list gave no data, so the base record's own attributes are used.
    bool view_through_list(const MftMap& map, std::uint64_t n, const NtfsRecord& base,
                           const NtfsRecordSummary& summary, FileView& v) {
        std::vector<std::uint8_t> list;
        if (summary.list_resident) {
            list = summary.list_value;
        } else {
            bool complete = false;
            list = read_stream(summary.list_extents, std::min(summary.list_size, kMaxListBytes), 0, &complete);
            if (!complete) return false;
        }
        std::vector<std::uint64_t> records;  // extension records, in order of first mention
        std::size_t pos = 0;
        for (std::size_t count = 0; count < kMaxListEntries && list.size() - pos >= kMinListEntry; ++count) {
            const std::uint8_t* e = &list[pos];
            const std::uint16_t length = le16(e + 4);
            if (length < kMinListEntry || length > list.size() - pos) break;
            const std::uint32_t type = le32(e);
            if (type == 0x30 || (type == 0x80 && e[6] == 0)) {
                const std::uint64_t ref = le64(e + 16) & 0xFFFFFFFFFFFFull;
                if (ref != n && std::find(records.begin(), records.end(), ref) == records.end()) records.push_back(ref);
            }
            pos += length;
        }

        std::vector<NtfsDataPiece> pieces = summary.data;
        NtfsRecord ext;
        for (const std::uint64_t r : records) {
            if (!read_record(map, r, ext) || ext.in_use() != base.in_use() || ext.base_record() != n) continue;
            NtfsRecordSummary s = ext.scan(boot_.cluster_size);
            take_name(v, s);
            for (NtfsDataPiece& p : s.data) pieces.push_back(std::move(p));
        }
        std::stable_sort(pieces.begin(), pieces.end(),
                         [](const NtfsDataPiece& a, const NtfsDataPiece& b) { return a.lowest_vcn < b.lowest_vcn; });

        // Pieces are taken while each starts where the previous ended, so no byte moves.
        FileData& data = v.data;
        std::uint64_t next_vcn = 0;
        bool raw = true;
        for (const NtfsDataPiece& p : pieces) {
            if (p.lowest_vcn < next_vcn) continue;  // the same range named twice
            if (p.lowest_vcn != next_vcn) break;
            if (next_vcn == 0) {
                data.has = true;
                data.resident = p.resident;
                data.size = p.size;
            }
            raw = raw && p.stored_raw;
            data.extents.insert(data.extents.end(), p.extents.begin(), p.extents.end());
            if (p.resident || !p.stored_raw || p.clusters == 0) break;
            next_vcn = p.lowest_vcn + p.clusters > p.lowest_vcn ? p.lowest_vcn + p.clusters : UINT64_MAX;
        }
        if (!raw) data.extents.clear();
        return data.has;
    }

    dal::IBlockSource& source_;
    NtfsBootSector boot_;
    std::vector<std::uint8_t> scratch_;
};

// Volume cluster bitmap: bit k set when cluster k is in use.
class ClusterBitmap {
public:
    explicit ClusterBitmap(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    bool empty() const { return bytes_.empty(); }

    // True when any of clusters [first, first + count) is in use or lies beyond the bitmap.
    bool any_in_use(std::uint64_t first, std::uint64_t count) const {
        const std::uint64_t bits = static_cast<std::uint64_t>(bytes_.size()) * 8;
        if (first >= bits || count > bits - first) return true;
        std::uint64_t k = first;
        const std::uint64_t end = first + count;
        while (k < end) {
            if (k % 8 == 0 && end - k >= 8) {
                if (bytes_[k / 8] != 0) return true;
                k += 8;
                continue;
            }
            if (bytes_[k / 8] & (1u << (k % 8))) return true;
            ++k;
        }
        return false;
    }

private:
    std::vector<std::uint8_t> bytes_;
};

Recoverability grade(const ScanEntry& entry, bool resident, const ClusterBitmap& bitmap,
                     std::uint64_t cluster_size) {
    if (!entry.deleted) return Recoverability::NotDeleted;
    if (entry.directory) return Recoverability::Unknown;
    if (resident || entry.extents.empty() || bitmap.empty()) return Recoverability::ClustersFree;
    for (const Extent& e : entry.extents) {
        if (e.sparse) continue;  // a hole has no clusters
        if (bitmap.any_in_use(e.offset / cluster_size, e.length / cluster_size)) return Recoverability::ClustersReused;
    }
    return Recoverability::ClustersFree;
}

void resolve_paths(std::vector<ScanEntry>& entries, const std::vector<std::uint64_t>& parents,
                   const std::unordered_map<std::uint64_t, std::size_t>& by_record) {
    std::vector<std::size_t> chain;
    std::vector<std::uint64_t> visited;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        chain.clear();
        visited.clear();
        std::uint64_t p = parents[i];
        bool orphaned = p != kRootRecord;
        while (orphaned && chain.size() < kMaxAncestors) {
            if (std::find(visited.begin(), visited.end(), p) != visited.end()) break;
            visited.push_back(p);
            const auto it = by_record.find(p);
            if (it == by_record.end() || entries[it->second].deleted) break;
            chain.push_back(it->second);
            p = parents[it->second];
            if (p == kRootRecord) orphaned = false;
        }
        std::string path = orphaned ? "/Orphaned" : "";
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const std::string& name = entries[*it].name;
            if (!name.empty()) path += "/" + name;
        }
        path += "/" + entries[i].name;
        entries[i].path = std::move(path);
    }
}

}  // namespace

bool NtfsParser::probe(dal::IBlockSource& source) const {
    std::vector<std::uint8_t> sector;
    return read_boot_sector(source, sector) && NtfsBootSector::looks_like_ntfs(sector);
}

ScanResults NtfsParser::parse(dal::IBlockSource& source) const {
    ScanResults results;
    results.file_system = name();
    std::vector<std::uint8_t> sector;
    if (!read_boot_sector(source, sector)) return results;
    const auto boot = NtfsBootSector::decode(sector);
    if (!boot) return results;
    const std::uint64_t source_size = source.geometry().size_bytes;
    const std::uint32_t rs = boot->record_size;
    Volume volume(source, *boot);

    // Record 0 maps the MFT; an attribute list of its own is followed through the part of the
    // MFT that its base record maps.
    NtfsRecord record;
    if (!volume.read_record(boot->mft_offset, record)) return results;
    const NtfsRecordSummary mft_summary = record.scan(boot->cluster_size);
    NtfsRecordSummary base_only = mft_summary;
    base_only.has_attribute_list = false;
    FileData mft = volume.view(MftMap({}, rs), 0, record, base_only).data;
    if (mft_summary.has_attribute_list && !mft.resident && !mft.extents.empty())
        mft = volume.view(MftMap(mft.extents, rs), 0, record, mft_summary).data;
    if (!mft.has || mft.resident || mft.extents.empty()) return results;
    const MftMap map(mft.extents, rs);
    const std::uint64_t record_count = mft.size / rs;

    ClusterBitmap bitmap({});
    if (volume.read_record(map, kBitmapRecord, record)) {
        const FileData data = volume.view(map, kBitmapRecord, record, record.scan(boot->cluster_size)).data;
        if (data.has && !data.extents.empty()) {
            // Only as much as the clusters that fit in the source need.
            const std::uint64_t clusters = source_size / boot->cluster_size;
            bitmap = ClusterBitmap(volume.read_stream(data.extents, clusters / 8 + 1, 0xFF));
        }
    }

    std::vector<std::uint64_t> parents;
    std::unordered_map<std::uint64_t, std::size_t> by_record;
    // A source cannot hold more records than fit in it; bounds MFT maps that repeat themselves.
    std::uint64_t budget = source_size / rs;
    auto take = [&](std::uint64_t n, const NtfsRecord& rec) {
        // Extension records belong to their base record, which reaches them through its list.
        if (rec.base_record() != 0) return;
        const NtfsRecordSummary summary = rec.scan(boot->cluster_size);
        if (!summary.has_name && !summary.has_attribute_list) return;
        FileView view = volume.view(map, n, rec, summary);
        if (!view.has_name) return;
        FileData& data = view.data;
        ScanEntry entry;
        entry.name = view.name;
        entry.size = data.has ? data.size : 0;
        entry.deleted = !rec.in_use();
        entry.directory = rec.directory();
        entry.inode = static_cast<std::uint32_t>(n);
        entry.extents = std::move(data.extents);
        entry.recoverability = grade(entry, data.resident, bitmap, boot->cluster_size);
        by_record[n] = results.entries.size();
        parents.push_back(view.parent);
        results.entries.push_back(std::move(entry));
    };

    std::vector<std::uint8_t> chunk;
    NtfsRecord current;
    bool walking = true;
    for (std::size_t i = 0; walking && i < map.extent_count(); ++i) {
        const std::uint64_t first = map.first_record(i);
        if (first >= record_count) break;
        const std::uint64_t end = first + std::min(map.records_in(i), record_count - first);
        std::uint64_t n = std::max(first, kFirstUserRecord);
        if (map.extent(i).sparse) continue;
        while (n < end) {
            const std::uint64_t offset = map.extent(i).offset + (n - first) * rs;
            if (offset < map.extent(i).offset || offset > source_size || source_size - offset < rs || budget == 0) {
                walking = false;  // the first record beyond the source ends the walk
                break;
            }
            std::uint64_t batch = std::min<std::uint64_t>({end - n, kReadChunk / rs, (source_size - offset) / rs, budget});
            std::size_t skip = 0;
            const bool whole = read_span(source, offset, batch * rs, chunk, skip);
            for (std::uint64_t k = 0; k < batch; ++k) {
                const std::uint64_t at = offset + k * rs;
                const bool ok = whole ? current.load(chunk.data() + skip + k * rs, rs, at)
                                      : volume.read_record(at, current);
                if (ok) take(n + k, current);
            }
            n += batch;
            budget -= batch;
        }
    }

    resolve_paths(results.entries, parents, by_record);
    return results;
}

}  // namespace tarnvik::scan
