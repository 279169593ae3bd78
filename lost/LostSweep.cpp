/*
 * Reads a source once from start to end and gathers the traces from which lost volumes can be
 * found or rebuilt. sweep_for_volumes drives a read pipeline whose threads run LostWorker, a cheap
 * test that marks sectors by row. The calling thread then takes the pieces in order of offset and
 * hands their hits to FindingCollector, which decodes each candidate and appends what holds to
 * SweepFindings. The collector reuses one spill buffer and one record decoder without locks, so it
 * must stay on one thread. Full lists set the truncated flag and the sweep goes on.
 */
#include "lost/LostSweep.h"

#include <algorithm>
#include <cstring>

#include "common/BlockSize.h"
#include "common/ByteReader.h"
#include "common/Crc32.h"
#include "common/RateEstimator.h"
#include "deep/AlignedRead.h"
#include "deep/PieceMatcher.h"
#include "deep/SweepPipeline.h"
#include "lost/BootSectorFields.h"
#include "lost/LostLayouts.h"
#include "lost/NtfsRecordFields.h"
#include "lost/SectorRecognisers.h"
#include "scan/ExfatEntryLayout.h"
#include "scan/ExfatEntrySet.h"
#include "scan/MftRecordLayout.h"
#include "scan/NtfsFileNameLayout.h"
#include "scan/NtfsRecord.h"

namespace tarnvik::lost {
namespace {

using common::ByteReader;

// What a hit of the sweep's matcher stands for (its row).
enum Row : std::uint32_t { kBootRow, kGptRow, kRecordRow, kFatRow, kExfatRow, kIndexRow, kFatTableRow, kRowCount };

// Sources up to this size are swept on the calling thread: starting the readers costs more.
constexpr std::uint64_t kSmallSource = 64ull << 20;
// The NTFS records below this number are the volume's own files: kept even when the metadata is
// not indexed, since they find the volume.
constexpr std::uint32_t kSystemRecords = 16;

// Copies rather than casts, because a pointer into read bytes carries no promise of alignment. The
// value is in the machine's own byte order, so comparing it with magic() relies on a little-endian
// machine.
std::uint32_t le32_at(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Puts the first character in the lowest byte, as a little-endian load does: "FILE" (46 49 4C 45)
// becomes 0x454C4946. The array length of 5 admits only four characters and their terminator.
constexpr std::uint32_t magic(const char (&text)[5]) {
    return std::uint32_t(std::uint8_t(text[0])) | std::uint32_t(std::uint8_t(text[1])) << 8 |
           std::uint32_t(std::uint8_t(text[2])) << 16 | std::uint32_t(std::uint8_t(text[3])) << 24;
}

// The start of a FAT: entry 0 the media byte with every other bit set, which in all four formats
// begins with these three bytes. What follows differs by format; a FAT found is only used where
// its chains hold. Media 0xFF is left out: erased flash reads as nothing but 0xFF.
bool starts_fat(const std::uint8_t* s) {
    return (s[0] == 0xF0 || (s[0] >= 0xF8 && s[0] != 0xFF)) && s[1] == 0xFF && s[2] == 0xFF;
}

// The first test of every sector, on the pipeline's reading threads: which rows are worth
// decoding there. Cheap enough to keep up with the reads.
class LostWorker final : public scan::PieceMatcher::Worker {
public:
    explicit LostWorker(bool index_metadata) : index_metadata_(index_metadata) {}

    // Appends to out without clearing it, with positions counted from the start of the source. One
    // sector may give several hits of different rows, as the tests do not exclude one another
    // except for the signatures. A tail shorter than a sector is not looked at.
    void find(std::span<const std::uint8_t> bytes, std::uint64_t base, std::vector<scan::HeaderHit>& out) override {
        const std::size_t n = bytes.size() / kSectorBytes * kSectorBytes;
        for (std::size_t at = 0; at < n; at += kSectorBytes) {
            const std::uint8_t* s = bytes.data() + at;
            const std::uint64_t position = base + at;
            // Boot sectors and partition tables end with the same mark, so both share this row and
            // sector_copy tells them apart.
            if (s[510] == 0x55 && s[511] == 0xAA) out.push_back({position, kBootRow});
            const std::uint32_t first = le32_at(s);
            if (first == magic("FILE")) out.push_back({position, kRecordRow});
            else if (first == magic("EFI ") && le32_at(s + 4) == magic("PART")) out.push_back({position, kGptRow});
            // Without metadata indexing only the boot, GPT and record rows are reported, which are
            // the ones that find volumes rather than their files.
            if (!index_metadata_) continue;
            if (first == magic("INDX")) out.push_back({position, kIndexRow});
            if (starts_fat(s)) out.push_back({position, kFatTableRow});
            // A first byte of 0 is FAT's end-of-directory mark, so such a sector holds no entries;
            // this also spares blank sectors the costlier test.
            if (s[0] != 0 && fat_slot_plausible(s)) out.push_back({position, kFatRow});
            // A set may run on into the next sector; the decoder reads what it needs.
            for (std::size_t e = 0; e < kSectorBytes; e += 32) {
                const std::uint8_t* p = s + e;
                // The mask drops the in-use bit, so a live File entry (0x85) and a deleted one
                // (0x05) both match. The candidate test gets at least two entries' worth of bytes:
                // an entry at 480 of a sector needs bytes up to 544, so the next sector must be in
                // the buffer too.
                if ((p[0] & 0x7F) != scan::exfat_file::type || at + e + 64 > bytes.size()) continue;
                if (exfat_set_candidate(p)) out.push_back({position + e, kExfatRow});
            }
        }
    }

private:
    const bool index_metadata_;
};

class LostMatcher final : public scan::PieceMatcher {
public:
    explicit LostMatcher(bool index_metadata) : index_metadata_(index_metadata) {}
    std::unique_ptr<Worker> make_worker() const override { return std::make_unique<LostWorker>(index_metadata_); }

private:
    const bool index_metadata_;
};

// The pipeline orders hits by the length of their rows' headers: all rows count as one byte.
std::vector<scan::FileSignature> row_table() {
    // A row's index here is its Row value, which comes back as hit.row, so the table must have
    // exactly kRowCount rows.
    std::vector<scan::FileSignature> rows(kRowCount);
    for (auto& r : rows) r.header = {0};
    return rows;
}

// Tests the four 16-byte slots at 446, 462, 478 and 494. The status byte must be 0 or 0x80 even in
// an empty slot, and a used slot needs a start and a sector count other than 0. A table with no
// used slot is refused, so a blank sector that merely ends in the mark is not kept.
bool looks_like_table_sector(std::span<const std::uint8_t> s) {
    bool used = false;
    for (std::size_t slot = 446; slot < 510; slot += 16) {
        const std::uint8_t status = s[slot];
        const std::uint8_t type = s[slot + 4];
        if (status != 0 && status != 0x80) return false;
        if (type == 0) continue;
        const ByteReader r(s);
        if (r.le32(slot + 8) == 0 || r.le32(slot + 12) == 0) return false;
        used = true;
    }
    return used;
}

// Expects a whole sector. The size at offset 12 comes from the disk, so it is bounded before it
// sets the length of the copy: at least the 92 bytes of a GPT header, at most one sector.
bool gpt_header_holds(std::span<const std::uint8_t> s) {
    const ByteReader r(s);
    const std::uint32_t size = r.le32(12);
    if (size < 92 || size > kSectorBytes) return false;
    std::array<std::uint8_t, kSectorBytes> copy{};
    std::memcpy(copy.data(), s.data(), size);
    // The header's CRC is computed with its own field as zero, so the four bytes at 16 are blanked
    // in the copy and the stored value is read from the untouched sector.
    std::memset(copy.data() + 16, 0, 4);
    return common::crc32(std::span<const std::uint8_t>(copy.data(), size)) == r.le32(16);
}

// Turns the hits of one stretch of read bytes into findings. Candidates that run past the
// stretch are read again from the source.
class FindingCollector {
public:
    FindingCollector(dal::IBlockSource& source, const LostSweepOptions& options, SweepFindings& out)
        : source_(source), options_(options), out_(out), sector_(source.geometry().logical_sector_size) {}

    // base is the source offset of bytes[0] and hits carry source offsets too, so the same code
    // serves a whole piece and a single block of a damaged one.
    void take(std::span<const std::uint8_t> bytes, std::uint64_t base, const std::vector<scan::HeaderHit>& hits) {
        for (const auto& hit : hits) {
            const std::uint64_t at = hit.end;  // rows are one byte long: the hit is where it starts
            switch (hit.row) {
            case kBootRow: sector_copy(bytes, base, at); break;
            case kGptRow:
                if (auto s = span_of(bytes, base, at, kSectorBytes); s.size() == kSectorBytes && gpt_header_holds(s))
                    keep_sector(out_.gpt_headers, at, s);
                break;
            case kRecordRow: record(bytes, base, at); break;
            case kFatRow: fat_sector(bytes, base, at); break;
            case kExfatRow: exfat_set(bytes, base, at); break;
            case kIndexRow:
                // The block's VCN: only first blocks place a folder's index.
                if (auto s = span_of(bytes, base, at, kSectorBytes);
                    s.size() == kSectorBytes && ByteReader(s).le64(0x10) == 0)
                    keep_offset(out_.ntfs_first_index_blocks, at);
                break;
            case kFatTableRow: keep_offset(out_.fat_table_starts, at); break;
            default: break;
            }
        }
    }

private:
    // length bytes at absolute position at: from bytes when they lie there, else read again.
    std::span<const std::uint8_t> span_of(std::span<const std::uint8_t> bytes, std::uint64_t base, std::uint64_t at,
                                          std::size_t length) {
        // Testing at >= base first keeps the unsigned subtraction from wrapping. With base 0 and
        // 4096 bytes, a 1024-byte record at 3584 would end at 4608, so it is read again. That view
        // lies in spill_ and lasts only until the next reread, so callers take what they need from
        // a header before asking for the full candidate. An empty span means the read failed or
        // fell short.
        if (at >= base && at - base + length <= bytes.size()) return bytes.subspan(at - base, length);
        scan::read_aligned(source_, at, length, sector_, spill_);
        if (spill_.failed || spill_.bytes.size() < length) return {};
        return std::span<const std::uint8_t>(spill_.bytes.data(), length);
    }

    void keep_sector(std::vector<SectorCopy>& to, std::uint64_t at, std::span<const std::uint8_t> s) {
        // The three lists share one limit: with a limit of 10, six boot sectors, three tables and
        // one GPT header leave no room in any of them.
        if (out_.boot_sectors.size() + out_.table_sectors.size() + out_.gpt_headers.size() >=
            options_.max_sectors_kept) {
            out_.truncated = true;
            return;
        }
        SectorCopy copy;
        copy.offset = at;
        std::memcpy(copy.bytes.data(), s.data(), kSectorBytes);
        to.push_back(copy);
    }

    void sector_copy(std::span<const std::uint8_t> bytes, std::uint64_t base, std::uint64_t at) {
        const auto s = span_of(bytes, base, at, kSectorBytes);
        if (s.size() != kSectorBytes) return;
        // The boot sector test comes first, so a sector that would pass both tests is kept once,
        // as a boot sector.
        if (decode_boot_sector_fields(s)) keep_sector(out_.boot_sectors, at, s);
        else if (looks_like_table_sector(s)) keep_sector(out_.table_sectors, at, s);
    }

    // Here the limit applies to each list by itself, unlike the joint limit in keep_sector.
    void keep_offset(std::deque<std::uint64_t>& to, std::uint64_t at) {
        if (to.size() >= options_.max_sectors_kept) {
            out_.truncated = true;
            return;
        }
        to.push_back(at);
    }

    // Only checks; the caller appends. A name that fills the pool exactly still fits.
    bool name_room(std::size_t length) {
        if (out_.pools.names.size() + length <= options_.max_name_bytes) return true;
        out_.truncated = true;
        return false;
    }

    void record(std::span<const std::uint8_t> bytes, std::uint64_t base, std::uint64_t at) {
        const auto header = span_of(bytes, base, at, kSectorBytes);
        if (header.size() != kSectorBytes) return;
        const std::size_t count = ByteReader(header).le16(scan::mft_record::usa_offset + 2);
        // The update sequence array has one entry for its number and one per stride, so a count of
        // 3 means two strides, 1024 bytes with NTFS's 512. A count of 0 gives size 0 instead of
        // wrapping, and the next line refuses it.
        const std::size_t size = scan::NtfsRecord::kStride * (count > 0 ? count - 1 : 0);
        if (size != 1024 && size != 2048 && size != 4096) return;
        const std::uint32_t number = ByteReader(header).le32(ntfs_extra::record_number);
        // Comes before the limit check, so records that are not wanted neither use up room nor set
        // truncated.
        if (!options_.index_metadata && number >= kSystemRecords) return;
        if (out_.ntfs_records.size() >= options_.max_records) {
            out_.truncated = true;
            return;
        }
        const auto raw = span_of(bytes, base, at, size);
        // record_ is reused, so everything taken from it below belongs to this record only until
        // the next load.
        if (raw.size() != size || !record_.load(raw.data(), size, at)) return;
        // Extension records hold the overflow of a base record's attributes: only through that
        // record's attribute list are they part of a file.
        if (record_.base_record() != 0) return;
        // Runs in clusters: where cluster 0 lies is learnt with the volume.
        const scan::NtfsRecordSummary summary = record_.scan(1);
        NtfsRecordFinding f;
        f.offset = at;
        f.number = number;
        f.record_size = static_cast<std::uint16_t>(size);
        f.modified = summary.standard_times.modified.ticks();
        if (record_.in_use()) f.flags |= NtfsRecordFinding::kInUse;
        if (record_.directory()) f.flags |= NtfsRecordFinding::kDirectory;
        const scan::NtfsFileName* name = nullptr;
        // Takes the first name outside the DOS name space. A short DOS name serves only when there
        // is no other, and is flagged so that later steps can tell.
        for (const auto& n : summary.names)
            if (n.name_space != scan::ntfs_file_name::dos) {
                name = &n;
                break;
            }
        if (!name && !summary.names.empty()) {
            name = &summary.names.front();
            f.flags |= NtfsRecordFinding::kDosName;
        }
        // A record whose name does not fit is still kept, without name and parent, because its
        // runs and number remain useful.
        if (name && name_room(name->name.size())) {
            f.flags |= NtfsRecordFinding::kHasName;
            f.parent = name->parent;
            // The name's place is the pool's length before the append, and the append uses the
            // same capped length that is stored, so the two always agree.
            f.name = static_cast<std::uint32_t>(out_.pools.names.size());
            f.name_length = static_cast<std::uint16_t>(std::min<std::size_t>(name->name.size(), 0xFFFF));
            out_.pools.names.append(name->name, 0, f.name_length);
        }
        // Must run before the cluster size is worked out, since it sets clusters_.
        take_data(summary, f);
        // Allocated bytes divided by mapped clusters give the cluster size: 1,048,576 over 256 is
        // 4096. The division must be exact and give a power of two from 512 bytes to 2 MiB;
        // 1,000,000 over 256 leaves a remainder, so nothing is stored.
        if (clusters_ != 0) {
            const std::uint64_t allocated = data_allocated_size(record_);
            const std::uint64_t cs = allocated / clusters_;
            if (cs * clusters_ == allocated && cs >= 512 && cs <= (2u << 20) && (cs & (cs - 1)) == 0)
                f.cluster_size = static_cast<std::uint32_t>(cs);
        }
        if (record_.directory())
            if (const auto index = first_index_cluster(record_)) f.index_cluster = *index;
        out_.ntfs_records.push_back(f);
    }

    // The stream from VCN 0, and the pieces of the same record that carry it on.
    void take_data(const scan::NtfsRecordSummary& summary, NtfsRecordFinding& f) {
        // Reset before any return, so a record without data, with data not stored raw or with
        // resident data leaves 0 here, and record() skips the division instead of using the
        // previous record's count.
        clusters_ = 0;
        const scan::NtfsDataPiece* first = nullptr;
        for (const auto& p : summary.data)
            if (p.resident || p.lowest_vcn == 0) {
                first = &p;
                break;
            }
        if (!first) return;
        f.flags |= NtfsRecordFinding::kHasData;
        f.size = first->size;
        f.initialized = first->initialized;
        // The sizes are kept but no runs, since the clusters would not hold the file's bytes as
        // they are.
        if (!first->stored_raw) {
            f.flags |= NtfsRecordFinding::kNotRaw;
            return;
        }
        f.runs = static_cast<std::uint32_t>(std::min<std::size_t>(out_.pools.runs.size(), UINT32_MAX));
        // A sparse run has no place on the source, so UINT64_MAX stands in for its offset. Past
        // 65,535 runs the rest are left out, while clusters_ still counts their clusters.
        const auto add = [&](const scan::Extent& e) {
            if (f.run_count == 0xFFFF) return;
            out_.pools.runs.push_back({e.sparse ? UINT64_MAX : e.offset, e.length});
            ++f.run_count;
        };
        if (first->resident) {
            f.flags |= NtfsRecordFinding::kResident;
            for (const auto& e : first->extents) add(e);
            return;
        }
        // Only a piece that starts exactly where the last one ended is joined: after one of 100
        // clusters from VCN 0, a piece at VCN 100 is taken and one at 150 is passed over, so the
        // runs never hide a gap.
        std::uint64_t next_vcn = 0;
        for (const auto& p : summary.data) {
            if (p.resident || p.lowest_vcn != next_vcn || !p.stored_raw) continue;
            for (const auto& e : p.extents) add(e);
            clusters_ += p.clusters;
            next_vcn = p.lowest_vcn + p.clusters;
            // An empty piece leaves next_vcn where it was, so going on could take another piece
            // with the same VCN.
            if (p.clusters == 0) break;
        }
    }

    void fat_sector(std::span<const std::uint8_t> bytes, std::uint64_t base, std::uint64_t at) {
        const auto s = span_of(bytes, base, at, kSectorBytes);
        const FatSector sector = classify_fat_sector(s);
        if (sector.kind == FatSectorKind::None) return;
        if (out_.fat_directory_sectors.size() >= options_.max_directory_sectors) {
            out_.truncated = true;
            return;
        }
        // FatRebuild.cpp finds offsets in this list by binary search, so they must be appended in
        // ascending order; taking pieces by index and hits by position keeps that. A directory's
        // first sector goes into both lists.
        out_.fat_directory_sectors.push_back(at);
        if (sector.kind == FatSectorKind::DirectoryStart)
            out_.fat_directory_starts.push_back({at, sector.cluster, sector.parent});
    }

    void exfat_set(std::span<const std::uint8_t> bytes, std::uint64_t base, std::uint64_t at) {
        namespace entry = scan::exfat_entry;
        const auto head = span_of(bytes, base, at, entry::size);
        if (head.size() != entry::size) return;
        // The File entry counts the entries after it, so 3 means four entries, 128 bytes. The
        // count is one byte, which bounds a set at 256 entries or 8192 bytes.
        const std::size_t length = (1 + std::size_t{head[scan::exfat_file::secondary_count]}) * entry::size;
        const auto set = span_of(bytes, base, at, length);
        // The checksum covers the whole set and is tested before decoding, so chance bytes that
        // passed the worker's quick test stop here.
        if (set.size() != length || !exfat_set_checksum_holds(set)) return;
        scan::ExfatEntrySet decoded;
        if (scan::ExfatEntrySet::decode(set, false, decoded) != scan::ExfatEntrySet::Outcome::Set) return;
        if (out_.exfat_sets.size() >= options_.max_sets) {
            out_.truncated = true;
            return;
        }
        // A set with a bad name is kept nameless, as its cluster and lengths still stand. One
        // whose name finds no room is dropped whole, unlike an NTFS record.
        if (!decoded.name_valid) decoded.name.clear();
        if (!name_room(decoded.name.size())) return;
        ExfatSetFinding f;
        f.offset = at;
        f.data_length = decoded.data_length;
        f.valid_data_length = decoded.valid_data_length;
        f.first_cluster = decoded.first_cluster;
        f.entry_count = static_cast<std::uint8_t>(std::min<std::size_t>(decoded.entry_count, 0xFF));
        if (decoded.in_use) f.flags |= ExfatSetFinding::kInUse;
        if (decoded.directory) f.flags |= ExfatSetFinding::kDirectory;
        if (decoded.no_fat_chain) f.flags |= ExfatSetFinding::kNoFatChain;
        f.modified = decoded.times.modified.ticks();
        if (decoded.times.local & scan::FileTimes::Modified) f.flags |= ExfatSetFinding::kLocalTime;
        f.name = static_cast<std::uint32_t>(out_.pools.names.size());
        f.name_length = static_cast<std::uint16_t>(std::min<std::size_t>(decoded.name.size(), 0xFFFF));
        out_.pools.names.append(decoded.name, 0, f.name_length);
        out_.exfat_sets.push_back(f);
    }

    dal::IBlockSource& source_;
    const LostSweepOptions& options_;
    SweepFindings& out_;
    const std::uint32_t sector_;
    scan::AlignedRead spill_;
    scan::NtfsRecord record_;
    std::uint64_t clusters_ = 0;  // the clusters the runs of the record being taken map
};

}  // namespace

SweepFindings sweep_for_volumes(dal::IBlockSource& source, const LostSweepOptions& options) {
    SweepFindings out;
    const std::uint64_t total = source.geometry().size_bytes;
    const std::uint32_t sector = source.geometry().logical_sector_size ? source.geometry().logical_sector_size : 512;
    out.bytes_total = total;
    const auto rows = row_table();
    const LostMatcher matcher(options.index_metadata);
    const dal::SweepReadPlan plan = source.sweep_read_plan();
    scan::SweepPipelineSettings settings;
    // The caller's piece size wins, then the source's plan; when both are 0 the pipeline's own
    // default stays.
    if (const std::uint64_t size = options.piece_size ? options.piece_size : plan.read_size) settings.piece_size = size;
    settings.threads = options.read_threads;
    settings.reads_in_flight = plan.reads_in_flight;
    settings.on_calling_thread = total <= kSmallSource;
    scan::SweepPipeline pipeline(source, matcher, rows, 0, total, sector, std::max(0, options.retries), settings);
    FindingCollector collector(source, options, out);
    auto worker = matcher.make_worker();  // for the blocks of pieces that did not read whole
    std::vector<scan::HeaderHit> hits;
    RateEstimator rate;
    for (std::size_t index = 0; index < pipeline.piece_count(); ++index) {
        // Looked at between pieces only, so a stop leaves whole pieces behind and returns the
        // findings made so far.
        if (options.stop.stop_requested()) {
            out.cancelled = true;
            break;
        }
        const scan::SweptPiece& piece = pipeline.wait(index);
        // A clean piece brings the hits found on the reading threads. Otherwise each block that
        // did read is searched here, and the failed ones are recorded as unreadable.
        if (piece.clean) {
            collector.take(piece.data.bytes, piece.offset, piece.hits);
        } else {
            for (const scan::SweptBlock& b : piece.blocks) {
                if (b.read.failed) {
                    dal::add_read_failure(out.unreadable, {b.offset, b.length});
                    continue;
                }
                // find() appends, so without this the hits of the previous block would be taken
                // again against the wrong bytes.
                hits.clear();
                worker->find(b.read.bytes, b.offset, hits);
                collector.take(b.read.bytes, b.offset, hits);
            }
        }
        // Counts the piece as swept even where blocks failed, so progress reaches the end on a
        // damaged source. piece refers to the pipeline's own data, so its last use stays ahead of
        // advance().
        out.bytes_swept = piece.offset + piece.length;
        pipeline.advance();
        if (options.on_progress) {
            const RateEstimate r = rate.update(out.bytes_swept, total);
            scan::ScanProgress progress;
            progress.bytes_done = out.bytes_swept;
            progress.bytes_total = total;
            progress.percent = r.percent;
            progress.bytes_per_second = r.bytes_per_second;
            progress.eta_seconds = r.eta_seconds;
            progress.eta_valid = r.eta_valid;
            options.on_progress(progress);
        }
    }
    return out;
}

}  // namespace tarnvik::lost
