#include "lost/VolumeSearch.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

#include "common/ByteReader.h"
#include "common/Utf16Name.h"
#include "deep/AlignedRead.h"
#include "lost/BootSectorFields.h"
#include "lost/LostLayouts.h"
#include "lost/NtfsRecordFields.h"
#include "partition/MbrLayout.h"
#include "partition/PartitionBlockSource.h"
#include "partition/PartitionTable.h"
#include "scan/BootSectorCopy.h"
#include "scan/ExfatBootSector.h"
#include "scan/ExfatEntryLayout.h"
#include "scan/NtfsRecord.h"
#include "scan/ParserSet.h"

namespace tarnvik::lost {

const char* found_by_text(FoundBy how) {
    switch (how) {
    case FoundBy::PartitionTable: return "partition table";
    case FoundBy::BootSector: return "boot sector";
    case FoundBy::BackupBootSector: return "backup boot sector";
    case FoundBy::FileTableMirror: return "file table mirror";
    case FoundBy::GptHeader: return "GPT header";
    case FoundBy::ExtendedBootRecord: return "extended boot record";
    case FoundBy::FileRecords: return "file records";
    case FoundBy::DirectoryClusters: return "directory clusters";
    case FoundBy::EntrySets: return "entry sets";
    }
    return "";
}

namespace {

using common::ByteReader;

// A label read from a volume's own metadata is at most this long.
constexpr std::size_t kMaxLabelUnits = 128;

class Reader {
public:
    explicit Reader(dal::IBlockSource& source)
        : source_(source), sector_(source.geometry().logical_sector_size), size_(source.geometry().size_bytes) {}

    std::uint64_t size() const { return size_; }

    // length bytes at offset, or an empty span when they do not read whole.
    std::span<const std::uint8_t> read(std::uint64_t offset, std::uint64_t length) {
        if (offset > size_ || length > size_ - offset) return {};
        scan::read_aligned(source_, offset, length, sector_, buffer_);
        if (buffer_.failed || buffer_.bytes.size() < length) return {};
        return std::span<const std::uint8_t>(buffer_.bytes.data(), static_cast<std::size_t>(length));
    }

    dal::IBlockSource& source() { return source_; }

private:
    dal::IBlockSource& source_;
    const std::uint32_t sector_;
    const std::uint64_t size_;
    scan::AlignedRead buffer_;
};

bool load_record(Reader& reader, std::uint64_t offset, std::uint32_t record_size, scan::NtfsRecord& record) {
    const auto raw = reader.read(offset, record_size);
    return !raw.empty() && record.load(raw.data(), record_size, offset);
}

// The record is the file table's own: record 0, named $MFT, its data out in clusters.
bool is_mft_record(const scan::NtfsRecord& record) {
    const auto summary = record.scan(1);
    if (summary.names.empty() || summary.names.front().name != "$MFT") return false;
    return std::any_of(summary.data.begin(), summary.data.end(), [](const auto& p) { return !p.resident; });
}

// How well the file table stands where the boot sector of a volume at start says: 2 where it
// says, 1 only as NTFS's mirror of its first records, 0 not at all.
int table_stands(Reader& reader, std::uint64_t start, const BootSectorFields& f) {
    switch (f.kind) {
    case VolumeKind::Fat: {
        const auto fat = reader.read(start + f.table_offset, f.bytes_per_sector);
        if (fat.size() < 4 || fat[0] != f.media || fat[1] != 0xFF || fat[2] != 0xFF) return 0;
        if (f.file_system == "FAT16") return fat[3] == 0xFF ? 2 : 0;
        if (f.file_system == "FAT32") return (fat[3] & 0x0F) == 0x0F ? 2 : 0;
        return 2;
    }
    case VolumeKind::Exfat: {
        const auto fat = reader.read(start + f.table_offset, f.bytes_per_sector);
        return fat.size() >= 8 && ByteReader(fat).le32(0) == 0xFFFFFFF8u && ByteReader(fat).le32(4) == 0xFFFFFFFFu ? 2
                                                                                                                   : 0;
    }
    case VolumeKind::Ntfs: {
        scan::NtfsRecord record;
        if (load_record(reader, start + f.table_offset, f.record_size, record) && is_mft_record(record)) return 2;
        return load_record(reader, start + f.mirror_offset, f.record_size, record) && is_mft_record(record) ? 1 : 0;
    }
    }
    return 0;
}

std::string ntfs_label(Reader& reader, std::uint64_t start, const BootSectorFields& f) {
    scan::NtfsRecord record;
    const std::uint64_t at = start + f.table_offset + std::uint64_t{ntfs_extra::volume_record} * f.record_size;
    if (!load_record(reader, at, f.record_size, record)) return {};
    const auto name = resident_value(record, ntfs_extra::volume_name_attribute);
    return utf16_to_narrow_name(name.data(), std::min(name.size(), 2 * kMaxLabelUnits));
}

std::string exfat_label(Reader& reader, std::uint64_t start, std::span<const std::uint8_t> boot_sector) {
    const auto boot = scan::ExfatBootSector::decode(boot_sector);
    if (!boot) return {};
    const std::uint64_t length = std::min<std::uint64_t>(boot->cluster_size(), 64 * 1024);
    const auto root = reader.read(start + boot->cluster_offset(boot->root_cluster), length);
    for (std::size_t e = 0; e + scan::exfat_entry::size <= root.size(); e += scan::exfat_entry::size) {
        if (root[e] == 0) break;
        if (root[e] != exfat_extra::volume_label_type) continue;
        const std::size_t units = std::min<std::size_t>(root[e + exfat_extra::label_length], 11);
        std::uint16_t text[11];
        for (std::size_t i = 0; i < units; ++i) text[i] = ByteReader(root).le16(e + exfat_extra::label_text + 2 * i);
        return utf16_to_utf8(text, units);
    }
    return {};
}

struct Hypothesis {
    std::uint64_t start = 0;
    BootSectorFields fields;
    const SectorCopy* copy = nullptr;
    bool from_backup = false;
    int strength = 0;  // of table_stands
};

// Each boot sector found stands for its volume's start, or, as the copy it may be, for the start
// that lies its backup's distance before it.
std::vector<Hypothesis> boot_hypotheses(const SweepFindings& findings, Reader& reader) {
    std::vector<Hypothesis> out;
    for (const SectorCopy& copy : findings.boot_sectors) {
        const auto fields = decode_boot_sector_fields(copy.bytes);
        if (!fields) continue;
        const auto consider = [&](std::uint64_t start, bool from_backup) {
            if (start > reader.size() || fields->length > reader.size() - start) return;
            if (fields->kind == VolumeKind::Exfat &&
                !scan::exfat_boot_region_checksum_holds(reader.read(copy.offset,
                                                                    std::uint64_t{exfat_extra::region_sectors} *
                                                                        fields->bytes_per_sector),
                                                        fields->bytes_per_sector))
                return;
            const int strength = table_stands(reader, start, *fields);
            if (strength > 0) out.push_back({start, *fields, &copy, from_backup, strength});
        };
        consider(copy.offset, false);
        if (fields->backup_offset != 0 && copy.offset >= fields->backup_offset)
            consider(copy.offset - fields->backup_offset, true);
    }
    return out;
}

FoundVolume volume_from(const Hypothesis& h) {
    FoundVolume v;
    v.start = h.start;
    v.length = h.fields.length;
    v.file_system = h.fields.file_system;
    v.label = h.fields.label;
    v.found_by = h.from_backup ? FoundBy::BackupBootSector : FoundBy::BootSector;
    v.boot_offset = h.copy->offset;
    return v;
}

// One volume per start and file system: its own boot sector when that holds, else its copy.
std::vector<FoundVolume> merge_boot_volumes(const std::vector<Hypothesis>& hypotheses, Reader& reader) {
    std::map<std::pair<std::uint64_t, std::string>, std::vector<const Hypothesis*>> by_volume;
    for (const auto& h : hypotheses) by_volume[{h.start, h.fields.file_system}].push_back(&h);
    std::vector<FoundVolume> out;
    for (const auto& [key, group] : by_volume) {
        const Hypothesis* primary = nullptr;
        const Hypothesis* backup = nullptr;
        for (const Hypothesis* h : group) (h->from_backup ? backup : primary) = h;
        // The copy is used when the boot sector is gone or leads less surely to the file table.
        const bool by_copy = !primary || (backup && backup->strength > primary->strength);
        const Hypothesis& used = by_copy ? *backup : *primary;
        FoundVolume v = volume_from(used);
        const BootSectorFields& f = used.fields;
        if (f.backup_offset != 0) {
            // The copy where the volume keeps it, found by the sweep or not.
            const auto copy = backup ? std::span<const std::uint8_t>(backup->copy->bytes)
                                     : reader.read(key.first + f.backup_offset, 512);
            v.backup_found = decode_boot_sector_fields(copy).has_value();
            const auto main = primary ? std::span<const std::uint8_t>(primary->copy->bytes)
                                      : std::span<const std::uint8_t>();
            v.backup_matches = v.backup_found && !main.empty() && boot_copies_agree(f, main, copy);
        }
        // Found by its copy: what stands at the start (zeros, another file system's boot sector,
        // fields that lead nowhere or less far) is not this volume's boot sector any more.
        v.boot_sector_damaged = by_copy;
        if (f.kind == VolumeKind::Ntfs) v.label = ntfs_label(reader, v.start, f);
        if (f.kind == VolumeKind::Exfat) v.label = exfat_label(reader, v.start, used.copy->bytes);
        out.push_back(std::move(v));
    }
    return out;
}

// NTFS volumes whose boot sector and its copy are both gone, found by a copy of the file table's
// first record: the main copy at the file table's cluster, the mirror at the mirror's. Which one
// a found copy is follows from the runs of records 0 and 1, which name both clusters.
void add_file_table_volumes(const SweepFindings& findings, Reader& reader, std::vector<FoundVolume>& out) {
    struct Copy {
        std::uint64_t offset;
        std::uint64_t mft_cluster, mirror_cluster, cluster_size;
        std::uint32_t record_size;
        std::uint64_t mirror_bytes;  // how much of the file table the mirror copies
    };
    std::vector<Copy> copies;
    const auto& records = findings.ntfs_records;
    const auto first_run = [&](const NtfsRecordFinding& r) -> std::optional<std::uint64_t> {
        if (!(r.flags & NtfsRecordFinding::kHasData) || (r.flags & NtfsRecordFinding::kResident) || r.run_count == 0)
            return std::nullopt;
        const RunFinding& run = findings.pools.runs[r.runs];
        if (run.start == UINT64_MAX) return std::nullopt;
        return run.start;
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& r = records[i];
        if (r.number != ntfs_extra::mft_record || findings.pools.name(r.name, r.name_length) != "$MFT") continue;
        const auto mft = first_run(r);
        if (!mft || r.cluster_size == 0) continue;
        const std::uint64_t cluster = r.cluster_size;
        Copy c{r.offset, *mft, 0, cluster, r.record_size, 0};
        for (std::size_t j = i + 1; j < records.size() && records[j].offset <= r.offset + 8ull * r.record_size; ++j) {
            const auto& next = records[j];
            if (next.number == ntfs_extra::mirror_record && next.offset == r.offset + r.record_size)
                if (const auto m = first_run(next)) {
                    c.mirror_cluster = *m;
                    c.mirror_bytes = next.size;
                }
        }
        if (c.mirror_cluster == 0) continue;
        copies.push_back(c);
    }
    for (const Copy& c : copies) {
        for (const std::uint64_t cluster : {c.mft_cluster, c.mirror_cluster}) {
            if (cluster > c.offset / c.cluster_size) continue;
            const std::uint64_t start = c.offset - cluster * c.cluster_size;
            if (std::any_of(out.begin(), out.end(),
                            [&](const FoundVolume& v) { return v.start == start && v.file_system == "NTFS"; }))
                continue;
            // The other copy stands where the runs say, or this is the main one and holds the
            // record that follows the mirror's last (mkntfs mirrors four records, or a whole
            // cluster when that holds more), numbered as that record.
            const std::uint64_t other = start +
                                        (cluster == c.mft_cluster ? c.mirror_cluster : c.mft_cluster) * c.cluster_size;
            scan::NtfsRecord record;
            const bool other_holds = load_record(reader, other, c.record_size, record) && is_mft_record(record);
            const std::uint64_t past_mirror = std::max<std::uint64_t>(4, (c.mirror_bytes + c.record_size - 1) /
                                                                             c.record_size);
            const bool main_holds_more = cluster == c.mft_cluster &&
                                         load_record(reader, c.offset + past_mirror * c.record_size, c.record_size,
                                                     record) &&
                                         ByteReader(record.bytes()).le32(ntfs_extra::record_number) == past_mirror;
            if (!other_holds && !main_holds_more) continue;
            FoundVolume v;
            v.start = start;
            v.file_system = "NTFS";
            v.found_by = FoundBy::FileTableMirror;
            v.boot_offset = start;
            // Its length is unknown without a boot sector: up to its bitmap's last cluster when
            // record 6 reads, else to the end of the source.
            v.length = reader.size() - start;
            BootSectorFields f;
            f.table_offset = c.mft_cluster * c.cluster_size;
            f.record_size = c.record_size;
            if (load_record(reader, start + f.table_offset + std::uint64_t{ntfs_extra::bitmap_record} * c.record_size,
                            c.record_size, record)) {
                const auto summary = record.scan(1);
                for (const auto& piece : summary.data)
                    if (!piece.resident && piece.lowest_vcn == 0 && piece.size > 0)
                        v.length = std::min(v.length, piece.size * 8 * c.cluster_size);
            }
            v.label = ntfs_label(reader, start, f);
            out.push_back(std::move(v));
            break;
        }
    }
}

std::string probe_at(dal::IBlockSource& source, const scan::ParserSet& parsers, std::uint64_t start,
                     std::uint64_t length) {
    partition::PartitionBlockSource window(source, start, length);
    return scan::detect_file_system(parsers, window);
}

FoundVolume* volume_at(std::vector<FoundVolume>& volumes, std::uint64_t start, const std::string& fs) {
    for (auto& v : volumes)
        if (v.start == start && (fs.empty() || v.file_system == fs)) return &v;
    return nullptr;
}

// The entries of every GPT whose header the sweep found: the table reader reaches only the
// header at LBA 1 or the drive's last sector, and only behind a protective MBR.
void add_gpt_volumes(const SweepFindings& findings, Reader& reader, const scan::ParserSet& parsers,
                     std::vector<FoundVolume>& out) {
    const std::uint32_t sector = partition::table_sector_size(reader.source());
    for (const SectorCopy& header : findings.gpt_headers) {
        if (header.offset % sector != 0) continue;
        const auto layout = partition::read_gpt_at(reader.source(), header.offset / sector);
        for (const auto& e : layout.partitions) {
            const auto range = partition::partition_byte_range(e, sector);
            if (!range || range->length == 0 || range->offset >= reader.size()) continue;
            const std::string fs = probe_at(reader.source(), parsers, range->offset, range->length);
            FoundVolume* v = volume_at(out, range->offset, fs);
            if (!v) {
                FoundVolume added;
                added.start = range->offset;
                added.length = range->length;
                added.file_system = fs;
                added.found_by = FoundBy::GptHeader;
                added.boot_offset = header.offset;
                out.push_back(std::move(added));
                v = &out.back();
            }
            v->entry_length = range->length;
            v->type_guid = e.type_guid;
            v->unique_guid = e.unique_guid;
            v->entry_name = e.name;
        }
    }
}

// Logical partitions of extended boot records: slot 1 the partition (from the record's own
// sector), slot 2 empty or the link to the next record, slots 3 and 4 empty.
void add_logical_volumes(const SweepFindings& findings, Reader& reader, const scan::ParserSet& parsers,
                         std::vector<FoundVolume>& out) {
    namespace slot = partition::mbr_slot;
    const std::uint32_t sector = partition::table_sector_size(reader.source());
    const auto is_extended = [](std::uint8_t type) {
        return type == slot::type_extended_chs || type == slot::type_extended_lba || type == slot::type_extended_linux;
    };
    for (const SectorCopy& record : findings.table_sectors) {
        if (record.offset == 0 || record.offset % sector != 0) continue;
        const ByteReader r(record.bytes);
        const auto at = [](int i) {
            return partition::mbr::partition_table + static_cast<std::size_t>(i) * slot::size;
        };
        const std::uint8_t first = record.bytes[at(0) + slot::type];
        const std::uint8_t second = record.bytes[at(1) + slot::type];
        if (first == 0 || is_extended(first) || (second != 0 && !is_extended(second))) continue;
        if (record.bytes[at(2) + slot::type] != 0 || record.bytes[at(3) + slot::type] != 0) continue;
        const std::uint64_t start = record.offset + std::uint64_t{r.le32(at(0) + slot::first_lba)} * sector;
        const std::uint64_t length = std::uint64_t{r.le32(at(0) + slot::sector_count)} * sector;
        if (start >= reader.size() || length == 0) continue;
        const std::string fs = probe_at(reader.source(), parsers, start, length);
        FoundVolume* v = volume_at(out, start, fs);
        if (!v) {
            // An entry with nothing recognisable in it may be a record of some other disk's chain.
            if (fs.empty()) continue;
            FoundVolume added;
            added.start = start;
            added.length = length;
            added.file_system = fs;
            added.found_by = FoundBy::ExtendedBootRecord;
            added.boot_offset = record.offset;
            out.push_back(std::move(added));
            v = &out.back();
        }
        v->logical = true;
        v->record_offset = record.offset;
        v->entry_length = length;
        v->mbr_type = first;
    }
}

void mark_table_and_nesting(std::vector<FoundVolume>& volumes, Reader& reader,
                            const partition::PartitionLayout& current) {
    const std::uint32_t sector = partition::table_sector_size(reader.source());
    for (auto& v : volumes) {
        if (current.scheme == partition::PartitionScheme::None && v.start == 0 &&
            current.outcome == partition::TableOutcome::WholeDeviceFileSystem)
            v.whole_source = true;
        for (const auto& e : current.partitions) {
            const auto range = partition::partition_byte_range(e, sector);
            if (e.kind != partition::PartitionKind::Extended && range && range->offset == v.start &&
                (v.file_system.empty() || e.filesystem.empty() || e.filesystem == v.file_system))
                v.table_index = e.index;
        }
    }
    for (auto& v : volumes)
        for (const auto& outer : volumes)
            if (&outer != &v && outer.start < v.start && v.start - outer.start < outer.length &&
                v.length <= outer.length - (v.start - outer.start) && !outer.file_system.empty())
                v.nested = true;
}

}  // namespace

std::vector<FoundVolume> find_volumes(const SweepFindings& findings, dal::IBlockSource& source,
                                      const partition::PartitionLayout& current) {
    Reader reader(source);
    const auto parsers = scan::create_default_parsers();
    auto volumes = merge_boot_volumes(boot_hypotheses(findings, reader), reader);
    add_file_table_volumes(findings, reader, volumes);
    add_gpt_volumes(findings, reader, parsers, volumes);
    add_logical_volumes(findings, reader, parsers, volumes);
    mark_table_and_nesting(volumes, reader, current);
    std::sort(volumes.begin(), volumes.end(), [](const FoundVolume& a, const FoundVolume& b) {
        return std::tie(a.start, a.file_system) < std::tie(b.start, b.file_system);
    });
    return volumes;
}

}  // namespace tarnvik::lost
