#include "scan/NtfsParser.h"

#include <algorithm>
#include <optional>

#include "dal/ReadExact.h"
#include "scan/NtfsBootSector.h"
#include "scan/NtfsClusterBitmap.h"
#include "scan/NtfsMftMap.h"
#include "scan/NtfsRecord.h"
#include "scan/NtfsVolume.h"

namespace tarnvik::scan {
namespace {

constexpr std::uint64_t kRootRecord = 5;
constexpr std::uint64_t kVolumeRecord = 3;
constexpr std::uint64_t kBitmapRecord = 6;
// The folder of the newer system files ($ObjId, $Quota, $Reparse...), below the first user record
// and so not walked: its children's paths name it as a folder of the root.
constexpr std::uint64_t kExtendRecord = 11;
constexpr std::uint64_t kFirstUserRecord = 16;
// Room for the entries is made once, for as many as the file table has records (each named
// record is one entry, more only for hard links): growing the list by doubling held the old
// and the new array at once, half again the list's size. Pages never filled cost no memory, so
// a table that claims more records than it uses costs little; the bound keeps a damaged size
// from asking for more.
constexpr std::uint64_t kMaxEntriesReserved = 1 << 20;

// Deleted files by the volume bitmap: any cluster that holds the file's bytes in use (or beyond
// the bitmap) means reused. Clusters past the valid data length hold none of them.
Recoverability grade(const ScanEntry& entry, bool resident, const NtfsClusterBitmap& bitmap,
                     std::uint64_t cluster_size) {
    if (!entry.deleted) return Recoverability::NotDeleted;
    if (entry.directory) return Recoverability::Unknown;
    if (resident || entry.extents.empty() || bitmap.empty()) return Recoverability::ClustersFree;
    for (const Extent& e : data_extents(entry)) {
        if (e.sparse) continue;  // a hole has no clusters
        const std::uint64_t clusters = e.length / cluster_size + (e.length % cluster_size != 0);
        if (bitmap.any_in_use(e.offset / cluster_size, clusters)) return Recoverability::ClustersReused;
    }
    return Recoverability::ClustersFree;
}

// Where an entry's name hangs: its parent directory, as the name's reference gives it.
struct ParentReference {
    std::uint64_t record = 0;
    std::uint16_t sequence = 0;
};

// What a path needs of a record that may be someone's parent: the entry of its first link,
// and its sequence number. Kept in record order for the path walk.
struct DirectoryNode {
    std::uint64_t record = 0;
    std::size_t entry = 0;
    std::uint16_t sequence = 0;
};

const DirectoryNode* find_record(const std::vector<DirectoryNode>& nodes, std::uint64_t record) {
    const auto it = std::lower_bound(nodes.begin(), nodes.end(), record,
                                     [](const DirectoryNode& n, std::uint64_t r) { return n.record < r; });
    return it != nodes.end() && it->record == record ? &*it : nullptr;
}

// Freeing a record advances its sequence number (skipping 0), so the references its children
// were given while it was live carry the number before the present one.
bool sequence_matches_deleted(std::uint16_t reference, std::uint16_t record) {
    const std::uint16_t before = record == 1 ? 0xFFFF : static_cast<std::uint16_t>(record - 1);
    return reference == record || (record != 0 && reference == before);
}

// Paths from the parent references, after the walk so that parents found later still count.
// A live record is followed as a parent as it stands; a deleted one only when it is a
// directory of the life the reference names (its sequence number matches), so a deleted
// folder tree keeps its paths while a child never lands in a record's later life. A chain
// that reaches neither the root nor $Extend (as "/$Extend"), or that comes back to a record
// already on it, starts with "/Orphaned"; depth has no bound. Every entry's path is made once:
// a chain is followed up to the first folder whose path is known, and the paths are then made
// from there down, so a deep tree costs what a flat one does.
void resolve_paths(std::vector<ScanEntry>& entries, const std::vector<ParentReference>& parents,
                   const std::vector<DirectoryNode>& by_record) {
    enum class State : std::uint8_t { Open, OnChain, Done };
    std::vector<State> state(entries.size(), State::Open);
    std::vector<std::size_t> chain;  // entries waiting for their parent's path, innermost first
    // The path below which the entry's children hang: its own, less a trailing "/" when its
    // name is empty (an empty name adds no level).
    const auto path_below = [&](std::size_t j) {
        const std::string& p = entries[j].path;
        return entries[j].name.empty() ? p.substr(0, p.size() - 1) : p;
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (state[i] == State::Done) continue;
        chain.clear();
        std::string base;
        for (std::size_t k = i;;) {
            state[k] = State::OnChain;
            chain.push_back(k);
            const ParentReference& p = parents[k];
            if (p.record == kRootRecord) break;
            if (p.record == kExtendRecord) {
                base = "/$Extend";
                break;
            }
            const DirectoryNode* node = find_record(by_record, p.record);
            const ScanEntry* parent = node ? &entries[node->entry] : nullptr;
            if (!parent || state[node->entry] == State::OnChain ||
                (parent->deleted && !(parent->directory && sequence_matches_deleted(p.sequence, node->sequence)))) {
                base = "/Orphaned";
                break;
            }
            if (state[node->entry] == State::Done) {
                base = path_below(node->entry);
                break;
            }
            k = node->entry;
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            entries[*it].path = base + "/" + entries[*it].name;
            state[*it] = State::Done;
            if (it + 1 != chain.rend()) base = path_below(*it);
        }
    }
}

// The volume's own files: everything in $Extend ($ObjId, $Quota, $Reparse, $UsnJrnl...), and the
// $-names of the records NTFS reserves for itself in the root.
void mark_system_files(std::vector<ScanEntry>& entries) {
    constexpr std::uint64_t kReservedRecords = 24;
    for (auto& e : entries) {
        const bool in_root = e.path.find('/', 1) == std::string::npos;
        e.system_file = e.path.rfind("/$Extend/", 0) == 0 ||
                        (in_root && e.inode < kReservedRecords && e.path.rfind("/$", 0) == 0);
    }
}

}  // namespace

bool NtfsParser::probe(dal::IBlockSource& source) const {
    std::vector<std::uint8_t> sector;
    return dal::read_boot_sector(source, sector) && NtfsBootSector::looks_like_ntfs(sector);
}

std::string NtfsParser::label(dal::IBlockSource& source) const {
    std::vector<std::uint8_t> sector;
    if (!dal::read_boot_sector(source, sector)) return {};
    const auto boot = NtfsBootSector::decode(sector);
    if (!boot) return {};
    NtfsVolume volume(source, *boot);
    NtfsRecord record;
    if (!volume.read_mft_record(record)) return {};
    // The MFT's first records lie in the extents its base record maps, attribute list or not.
    NtfsRecordSummary summary = record.scan(boot->cluster_size);
    summary.has_attribute_list = false;
    const NtfsFileData mft = volume.view(NtfsMftMap({}, boot->record_size), 0, record, summary).data;
    if (!mft.has || mft.resident || mft.extents.empty()) return {};
    if (!volume.read_record(NtfsMftMap(mft.extents, boot->record_size), kVolumeRecord, record)) return {};
    return record.scan(boot->cluster_size).volume_name;
}

ScanResults NtfsParser::parse(dal::IBlockSource& source) const {
    ScanResults results;
    results.file_system = name();
    std::vector<std::uint8_t> sector;
    if (!dal::read_boot_sector(source, sector)) return given_up(std::move(results), ScanOutcome::Unreadable);
    std::string why;
    const auto boot = NtfsBootSector::decode(sector, &why);
    if (!boot) return given_up(std::move(results), ScanOutcome::DamagedField, why);
    const std::uint64_t source_size = source.geometry().size_bytes;
    const std::uint32_t rs = boot->record_size;
    NtfsVolume volume(source, *boot);

    // Record 0 maps the MFT; an attribute list of its own is followed through the part of the
    // MFT that its base record maps.
    NtfsRecord record;
    if (!volume.read_mft_record(record)) {
        // Bytes that read but do not load as a record are damaged; otherwise they are unreadable.
        std::vector<std::uint8_t> raw;
        std::size_t skip = 0;
        const bool read = volume.read_span(boot->mft_offset, boot->record_size, raw, skip);
        if (!read) return given_up(std::move(results), ScanOutcome::Unreadable);
        return given_up(std::move(results), ScanOutcome::DamagedField,
                        "record 0 of the MFT is not a file record, and its mirror copy cannot replace it");
    }
    const NtfsRecordSummary mft_summary = record.scan(boot->cluster_size);
    NtfsRecordSummary base_only = mft_summary;
    base_only.has_attribute_list = false;
    NtfsFileData mft = volume.view(NtfsMftMap({}, rs), 0, record, base_only).data;
    if (mft_summary.has_attribute_list && !mft.resident && !mft.extents.empty())
        mft = volume.view(NtfsMftMap(mft.extents, rs), 0, record, mft_summary).data;
    if (!mft.has || mft.resident || mft.extents.empty())
        return given_up(std::move(results), ScanOutcome::DamagedField, "record 0 of the MFT maps no MFT data");
    results.outcome = ScanOutcome::Parsed;
    const NtfsMftMap map(mft.extents, rs);
    const std::uint64_t record_count = mft.size / rs;

    NtfsClusterBitmap bitmap;
    if (volume.read_record(map, kBitmapRecord, record)) {
        const NtfsFileData data = volume.view(map, kBitmapRecord, record, record.scan(boot->cluster_size)).data;
        if (data.has && !data.extents.empty()) {
            // Only as much as the clusters that fit in the source need.
            const std::uint64_t clusters = source_size / boot->cluster_size;
            bitmap = NtfsClusterBitmap(volume.read_stream(data.extents, clusters / 8 + 1, 0xFF));
        }
    }

    std::vector<ParentReference> parents;
    // The walk meets records in strictly ascending order, so this stays sorted for the lookup.
    std::vector<DirectoryNode> by_record;
    const auto expected = static_cast<std::size_t>(
        std::min(std::min(record_count, source_size / rs), kMaxEntriesReserved));
    results.entries.reserve(expected);
    parents.reserve(expected);
    by_record.reserve(expected);
    // A source cannot hold more records than fit in it; bounds MFT maps that repeat themselves.
    std::uint64_t budget = source_size / rs;
    auto take = [&](std::uint64_t n, const NtfsRecord& rec) {
        // Extension records belong to their base record, which reaches them through its list.
        if (rec.base_record() != 0) return;
        const NtfsRecordSummary summary = rec.scan(boot->cluster_size);
        if (summary.names.empty() && !summary.has_attribute_list) return;
        NtfsFileView view = volume.view(map, n, rec, summary);
        if (view.links.empty()) return;
        // Every link is an entry of its own: the same file under each of its paths.
        ScanEntry entry;
        NtfsFileData& data = view.data;
        entry.size = data.has ? data.size : 0;
        if (data.has && data.initialized < data.size) entry.valid_size = data.initialized;
        entry.deleted = !rec.in_use();
        entry.directory = rec.directory();
        entry.inode = static_cast<std::uint32_t>(n);
        entry.times = summary.standard_times;
        entry.extents = std::move(data.extents);
        entry.recoverability = grade(entry, data.resident, bitmap, boot->cluster_size);
        by_record.push_back(DirectoryNode{n, results.entries.size(), rec.sequence()});
        for (std::size_t k = 0; k < view.links.size(); ++k) {
            entry.name = std::move(view.links[k].name);
            entry.name_times.set(view.links[k].times);
            parents.push_back(ParentReference{view.links[k].parent, view.links[k].parent_sequence});
            if (k + 1 < view.links.size()) results.entries.push_back(entry);
            else results.entries.push_back(std::move(entry));
        }
    };

    // Records are read in batches of those that lie one after the other in one extent; a
    // record split between extents is put together from its pieces. A batch that fails is
    // read again record by record, so an unreadable record costs only itself.
    std::vector<std::uint8_t> chunk;
    NtfsRecord current;
    const std::uint64_t end = std::min(record_count, map.record_count());
    for (std::uint64_t n = kFirstUserRecord; n < end && budget > 0;) {
        const NtfsMftMap::Run run = map.whole_records_from(n);
        const std::uint64_t whole = std::min(run.records, end - n);
        if (whole == 0) {
            if (volume.read_record(map, n, current)) take(n, current);
            ++n;
            --budget;
            continue;
        }
        if (run.sparse) {
            n += whole;  // a hole in the file table holds no records
            continue;
        }
        const std::uint64_t offset = run.offset;
        const std::uint64_t in_source = offset < source_size ? (source_size - offset) / rs : 0;
        if (in_source == 0) {
            n += whole;  // past the end of the source: nothing of this extent's records is there
            continue;
        }
        const std::uint64_t batch = std::min<std::uint64_t>({whole, NtfsVolume::kReadChunk / rs, in_source, budget});
        std::size_t skip = 0;
        const bool read = volume.read_span(offset, batch * rs, chunk, skip);
        for (std::uint64_t k = 0; k < batch; ++k) {
            const std::uint64_t at = offset + k * rs;
            const bool ok = read ? current.load(chunk.data() + skip + k * rs, rs, at) : volume.read_record(at, current);
            if (ok) take(n + k, current);
        }
        n += batch;
        budget -= batch;
    }

    resolve_paths(results.entries, parents, by_record);
    mark_system_files(results.entries);
    return results;
}

}  // namespace tarnvik::scan
