/*
 * Keeps per-block digests and a copy of the clone's map in one file at fixed offsets, so that a
 * save can be cut off at any point and the previous generation still be read. create() lays out
 * header, table and map copy; open() checks the header and works out the same offsets from it.
 * After open() the generation is 0 and no digest is found until use_generation() names the one to
 * read at. digests() and save() both choose between a record's two slots through current_slot(),
 * and save() moves the generation on only once everything is synced.
 */
#include "output/DigestFile.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "common/Crc32.h"

namespace tarnvik::target {
namespace {

constexpr const char* kMagic = "TVDIGEST v1";
constexpr std::uint64_t kPage = 4096;
constexpr std::uint64_t kSlot = 64;
constexpr std::uint64_t kRecord = 2 * kSlot;
constexpr std::uint64_t kCopyHead = 64;
constexpr std::uint64_t kInitialCopy = 64 * 1024;
// The most open() reads in search of the check line; a header whose check line lies beyond this is
// refused as cut short.
constexpr std::uint64_t kLongestHeader = 64 * 1024;

// Low byte first by shifting, so the file is the same whatever the byte order of the machine:
// 0x0102 is stored as 02 01 and six zeros.
void put64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint64_t get64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
std::uint32_t get32(const std::uint8_t* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

std::uint32_t crc_of(const void* bytes, std::size_t n) {
    return common::crc32(std::span(static_cast<const std::uint8_t*>(bytes), n));
}

// 150 with a unit of 4096 gives 4096, and 4096 stays 4096. The unit must not be 0.
std::uint64_t round_up(std::uint64_t n, std::uint64_t unit) { return (n + unit - 1) / unit * unit; }

// A last, shorter block counts as a whole one: 2.5 MiB gives 3 blocks, and an empty source gives
// 0.
std::uint64_t block_count(std::uint64_t size) { return (size + kDigestBlock - 1) / kDigestBlock; }

// One slot: generation, digest, CRC-32 of both; a generation of 0 is an empty slot.
struct Slot {
    std::uint64_t generation = 0;
    os::Sha256Digest digest{};
};

// The CRC over the first 40 bytes is checked before anything is used, so a slot torn in mid-write
// reads as empty rather than as a wrong digest.
std::optional<Slot> read_slot(const std::uint8_t* p) {
    if (get32(p + 40) != crc_of(p, 40)) return std::nullopt;
    Slot s;
    s.generation = get64(p);
    std::memcpy(s.digest.data(), p + 8, 32);
    if (s.generation == 0) return std::nullopt;
    return s;
}

void write_slot(std::uint8_t* p, const Slot& s) {
    // Bytes 44 to 63 are unused and kept zero. The CRC goes in last because it covers the
    // generation and digest before it.
    std::memset(p, 0, kSlot);
    put64(p, s.generation);
    std::memcpy(p + 8, s.digest.data(), 32);
    put32(p + 40, crc_of(p, 40));
}

// Of the two slots of a record, the index holding the value current at generation, or -1.
int current_slot(const std::uint8_t* record, std::uint64_t generation) {
    int best = -1;
    std::uint64_t best_generation = 0;
    for (int i = 0; i < 2; ++i) {
        const auto s = read_slot(record + i * kSlot);
        // A slot newer than the generation asked for belongs to a save whose map was not loaded.
        // With slots at 7 and 8, generation 7 picks the first and generation 8 the second; at 6
        // neither counts and the result is -1.
        if (s && s->generation <= generation && s->generation > best_generation) {
            best = i;
            best_generation = s->generation;
        }
    }
    return best;
}

std::string header_text(const dal::SourceIdentity& source, std::uint64_t size) {
    std::string text = std::string(kMagic) + "\nblock_size " + std::to_string(kDigestBlock) + "\nsize " +
                       std::to_string(size) + "\nblocks " + std::to_string(block_count(size)) + "\nsource " +
                       dal::identity_text(source) + "\n";
    // The check covers every byte before its own line, and open() recomputes it over that same
    // stretch, so nothing may be added to the text after it is taken.
    text += "check " + common::crc32_hex(text) + "\n";
    return text;
}

}  // namespace

std::string digest_file_name(const std::string& map_name) {
    const std::string suffix = ".map";
    // The name must be longer than the suffix, so a file called just ".map" becomes ".map.digests"
    // and not ".digests".
    if (map_name.size() > suffix.size() && map_name.compare(map_name.size() - suffix.size(), suffix.size(), suffix) == 0)
        return map_name.substr(0, map_name.size() - suffix.size()) + ".digests";
    return map_name + ".digests";
}

std::unique_ptr<DigestFile> DigestFile::create(os::IOutputDirectory& folder, const std::string& name,
                                               const dal::SourceIdentity& source, std::uint64_t size,
                                               std::uint32_t& os_error) {
    auto opened = folder.open_file(name, os::OutputMode::CreateOrTruncate);
    if (!opened.file) {
        os_error = opened.os_error;
        return nullptr;
    }
    std::string header = header_text(source, size);
    const std::uint64_t table_offset = round_up(header.size(), kPage);
    // Only padding follows the check line, where open() stops parsing.
    header.resize(static_cast<std::size_t>(table_offset), '\n');
    const std::uint64_t blocks = block_count(size);
    // For 10 blocks and a header under 4 KiB: 4096 + 10 * 128 + 64 + 65536 = 70976 bytes.
    const std::uint64_t end = table_offset + blocks * kRecord + kCopyHead + kInitialCopy;
    auto& file = *opened.file;
    if (!file.reserve(0, end) ||
        !file.write_at(0, reinterpret_cast<const std::uint8_t*>(header.data()), header.size()) || !file.sync()) {
        os_error = file.last_error();
        return nullptr;
    }
    std::unique_ptr<DigestFile> made(new DigestFile(std::move(opened.file), source, blocks, table_offset));
    made->copy_capacity_ = kInitialCopy;
    return made;
}

DigestFile::Opening DigestFile::open(os::IOutputDirectory& folder, const std::string& name, std::uint64_t size) {
    Opening opening;
    const auto there = folder.entry(name);
    if (there.kind == os::EntryKind::Missing) return opening;
    // The explicit move is needed: opening is captured by reference and holds a unique_ptr, so it
    // cannot be copied out.
    const auto damaged = [&](std::string detail) {
        opening.state = DigestLoad::Damaged;
        opening.detail = std::move(detail);
        return std::move(opening);
    };
    if (there.kind != os::EntryKind::File) return damaged("it is not a file");
    auto opened = folder.open_file(name, os::OutputMode::OpenExisting);
    if (!opened.file) return damaged("it cannot be opened");
    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min(there.size, kLongestHeader)));
    if (opened.file->read_at(0, head.data(), head.size()) != static_cast<std::int64_t>(head.size()))
        return damaged("it cannot be read");
    const std::string text(head.begin(), head.end());
    // The header's lines up to its check line.
    std::istringstream in(text);
    std::string line;
    std::map<std::string, std::string> fields;
    std::size_t consumed = 0;
    bool checked = false;
    while (std::getline(in, line)) {
        const std::size_t line_start = consumed;
        // Counts the newline that getline drops. If the last line has none, consumed ends one past
        // the text, which the test after the loop catches.
        consumed += line.size() + 1;
        if (line_start == 0) {
            if (line != kMagic) return damaged("it is not a tarnvik digest file");
            continue;
        }
        if (line.rfind("check ", 0) == 0) {
            if (line.substr(6) != common::crc32_hex(std::string_view(text).substr(0, line_start))) return damaged("its header does not match its check");
            checked = true;
            break;
        }
        const auto space = line.find(' ');
        if (space == std::string::npos) return damaged("its header cannot be read");
        // Split at the first space only, so the source's text may hold spaces itself.
        fields[line.substr(0, space)] = line.substr(space + 1);
    }
    if (!checked || consumed > text.size()) return damaged("its header is cut short");
    const auto source = fields.count("source") ? dal::parse_identity_text(fields["source"]) : std::nullopt;
    std::uint64_t block_size = 0, recorded_size = 0, blocks = 0;
    // A missing field, a value that is no number and one too large all throw, and all count as
    // damage.
    try {
        block_size = std::stoull(fields.at("block_size"));
        recorded_size = std::stoull(fields.at("size"));
        blocks = std::stoull(fields.at("blocks"));
    } catch (...) {
        return damaged("its header cannot be read");
    }
    if (!source || block_size != kDigestBlock || blocks != block_count(recorded_size))
        return damaged("its header cannot be read");
    if (recorded_size != size) {
        opening.state = DigestLoad::OtherSize;
        opening.detail = "it is for a source of " + std::to_string(recorded_size) + " bytes";
        return opening;
    }
    // consumed is the header's length without padding, the same number create() rounded up, so
    // both arrive at the same table offset.
    const std::uint64_t table_offset = round_up(consumed, kPage);
    std::unique_ptr<DigestFile> file(new DigestFile(std::move(opened.file), *source, blocks, table_offset));
    // Also keeps the subtraction below from wrapping round.
    if (there.size < file->copy_offset() + kCopyHead) return damaged("it is cut short");
    // The capacity is not recorded anywhere; it is whatever the file has after the copy's head, so
    // space added by an earlier save is found again.
    file->copy_capacity_ = there.size - file->copy_offset() - kCopyHead;
    // A copy that is not whole does not fail the open; map_copy() is then empty.
    file->read_map_copy();
    opening.state = DigestLoad::Loaded;
    opening.file = std::move(file);
    return opening;
}

std::uint64_t DigestFile::copy_offset() const { return table_offset_ + blocks_ * kRecord; }

bool DigestFile::read_map_copy() {
    map_copy_.reset();
    std::uint8_t head[kCopyHead];
    if (file_->read_at(copy_offset(), head, kCopyHead) != static_cast<std::int64_t>(kCopyHead)) return false;
    const std::uint64_t length = get64(head), generation = get64(head + 8);
    // The length is not yet covered by a checked CRC, so it is held against the capacity before
    // memory is allocated for it.
    if (generation == 0 || length > copy_capacity_) return false;
    std::string text(static_cast<std::size_t>(length), '\0');
    if (file_->read_at(copy_offset() + kCopyHead, reinterpret_cast<std::uint8_t*>(text.data()), text.size()) !=
        static_cast<std::int64_t>(text.size()))
        return false;
    std::uint32_t crc = common::crc32_update(0, head, 16);
    crc = common::crc32_update(crc, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (crc != get32(head + 16)) return false;
    map_copy_.emplace(generation, std::move(text));
    return true;
}

std::optional<os::Sha256Digest> DigestFile::digest(std::uint64_t block) const {
    auto all = digests(block, 1);
    return all.empty() ? std::nullopt : all.front();
}

std::vector<std::optional<os::Sha256Digest>> DigestFile::digests(std::uint64_t first, std::uint64_t count) const {
    std::vector<std::optional<os::Sha256Digest>> out;
    if (first >= blocks_) return out;
    // With 10 blocks, asking for 5 from block 8 gives 2. A start past the end has already returned
    // an empty list, so the subtraction cannot wrap.
    count = std::min(count, blocks_ - first);
    std::vector<std::uint8_t> records(static_cast<std::size_t>(count * kRecord));
    if (file_->read_at(table_offset_ + first * kRecord, records.data(), records.size()) !=
        static_cast<std::int64_t>(records.size()))
        return std::vector<std::optional<os::Sha256Digest>>(static_cast<std::size_t>(count));
    out.resize(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* record = records.data() + i * kRecord;
        const int slot = current_slot(record, generation_);
        // current_slot() accepted these same bytes through read_slot(), so the optional holds a
        // value.
        if (slot >= 0) out[static_cast<std::size_t>(i)] = read_slot(record + slot * kSlot)->digest;
    }
    return out;
}

bool DigestFile::save(const std::map<std::uint64_t, os::Sha256Digest>& changed, const std::string& map_text) {
    // generation_ stays as it is until the end, so after a failure digests() still reads the old
    // values.
    const std::uint64_t next = generation_ + 1;
    const auto failed = [&] {
        os_error_ = file_->last_error();
        return false;
    };
    std::uint8_t record[kRecord];
    for (const auto& [block, digest] : changed) {
        if (block >= blocks_) continue;
        const std::uint64_t at = table_offset_ + block * kRecord;
        if (file_->read_at(at, record, kRecord) != static_cast<std::int64_t>(kRecord)) return failed();
        // The slot that does not hold the current value takes the new one.
        const int keep = current_slot(record, generation_);
        // With slots at 4 and 3 and generation 4, slot 0 is kept and slot 1 takes 5. A record with
        // no current value uses slot 0.
        const int slot = keep == 0 ? 1 : 0;
        write_slot(record + slot * kSlot, Slot{next, digest});
        // Just the one slot is written, so a torn write cannot touch the digest still in use.
        if (!file_->write_at(at + slot * kSlot, record + slot * kSlot, kSlot)) return failed();
    }
    // The slots must be on the disk before a map copy names their generation; otherwise a crash
    // could leave a new map with old digests.
    if (!file_->sync()) return failed();

    if (map_text.size() > copy_capacity_) {
        // The copy is the last thing in the file, so it can grow without moving the table. A map
        // of 70000 bytes with a capacity of 65536 gives the larger of 131072 and 143360.
        const std::uint64_t grown = std::max(2 * copy_capacity_, round_up(2 * map_text.size(), kPage));
        if (!file_->reserve(copy_offset(), kCopyHead + grown)) return failed();
        copy_capacity_ = grown;
    }
    std::vector<std::uint8_t> copy(kCopyHead + map_text.size(), 0);
    put64(copy.data(), map_text.size());
    put64(copy.data() + 8, next);
    std::memcpy(copy.data() + kCopyHead, map_text.data(), map_text.size());
    // Covers the length and generation as well as the text, in the order read_map_copy() checks
    // them; the CRC itself sits at byte 16, outside that range.
    std::uint32_t crc = common::crc32_update(0, copy.data(), 16);
    crc = common::crc32_update(crc, reinterpret_cast<const std::uint8_t*>(map_text.data()), map_text.size());
    put32(copy.data() + 16, crc);
    if (!file_->write_at(copy_offset(), copy.data(), copy.size()) || !file_->sync()) return failed();
    generation_ = next;
    map_copy_.emplace(next, map_text);
    return true;
}

}  // namespace tarnvik::target
