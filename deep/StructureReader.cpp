#include "deep/StructureReader.h"

#include <algorithm>
#include <cstring>

#include "deep/ByteSearch.h"

namespace tarnvik::scan {
namespace {

// Walks read mostly small fields far apart, or runs of a file's data: one piece serves both.
constexpr std::uint64_t kPieceSize = 64 * 1024;
// Most candidates of a weak header fail their first checks within the first few hundred bytes
// (text holding "ustar" is not a tar header): the first read is kept small so that they cost
// little, and the pieces after it are whole.
constexpr std::uint64_t kFirstPieceSize = 1024;

}  // namespace

StructureReader::StructureReader(CarveReader& reader, std::uint64_t start, std::uint64_t end, ReadBudget budget)
    : piece_(reader), start_(start), end_(std::max(start, end)), budget_(budget) {}

StructureReader::StructureReader(dal::IBlockSource& source, std::uint32_t sector_size, std::uint64_t start,
                                 std::uint64_t end, ReadBudget budget)
    : own_(std::make_unique<CarveReader>(source, sector_size)),
      piece_(*own_),
      start_(start),
      end_(std::max(start, end)),
      budget_(budget) {}

bool StructureReader::load(std::uint64_t at, std::uint64_t want) {
    if (at >= size()) return false;
    want = std::min(want, size() - at);
    if (at >= piece_start_ && at - piece_start_ < piece_bytes_.size() &&
        piece_bytes_.size() - (at - piece_start_) >= want)
        return true;
    if (reads_ >= budget_.reads || bytes_read_ >= budget_.bytes) return false;
    ++reads_;
    piece_start_ = at;
    const std::uint64_t piece = reads_ == 1 ? std::clamp(want, kFirstPieceSize, kPieceSize) : kPieceSize;
    piece_.read(start_ + at, std::min(piece, size() - at));
    piece_bytes_ = piece_.failed() ? std::span<const std::uint8_t>() : piece_.bytes();
    bytes_read_ += piece_bytes_.size();
    return !piece_bytes_.empty();
}

bool StructureReader::read(std::uint64_t at, std::uint64_t n, std::uint8_t* out) {
    return read_in_place(at, n, [&out](std::span<const std::uint8_t> piece) {
        std::memcpy(out, piece.data(), piece.size());
        out += piece.size();
    });
}

bool StructureReader::bytes(std::uint64_t at, std::uint64_t n, std::vector<std::uint8_t>& out) {
    if (at > size() || n > size() - at) return false;
    out.resize(static_cast<std::size_t>(n));
    return read(at, n, out.data());
}

std::optional<std::uint8_t> StructureReader::u8(std::uint64_t at) {
    std::uint8_t b = 0;
    if (!read(at, 1, &b)) return std::nullopt;
    return b;
}

namespace {

template <class T>
std::optional<T> assemble(StructureReader& in, std::uint64_t at, bool big_endian) {
    std::uint8_t b[sizeof(T)];
    if (!in.read(at, sizeof(T), b)) return std::nullopt;
    T v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v = static_cast<T>((v << 8) | b[big_endian ? i : sizeof(T) - 1 - i]);
    return v;
}

}  // namespace

std::optional<std::uint16_t> StructureReader::u16le(std::uint64_t at) {
    return assemble<std::uint16_t>(*this, at, false);
}
std::optional<std::uint16_t> StructureReader::u16be(std::uint64_t at) {
    return assemble<std::uint16_t>(*this, at, true);
}
std::optional<std::uint32_t> StructureReader::u32le(std::uint64_t at) {
    return assemble<std::uint32_t>(*this, at, false);
}
std::optional<std::uint32_t> StructureReader::u32be(std::uint64_t at) {
    return assemble<std::uint32_t>(*this, at, true);
}
std::optional<std::uint64_t> StructureReader::u64le(std::uint64_t at) {
    return assemble<std::uint64_t>(*this, at, false);
}
std::optional<std::uint64_t> StructureReader::u64be(std::uint64_t at) {
    return assemble<std::uint64_t>(*this, at, true);
}

std::optional<std::uint64_t> StructureReader::uint(std::uint64_t at, unsigned width, bool big_endian) {
    std::uint8_t b[8];
    if (width == 0 || width > 8 || !read(at, width, b)) return std::nullopt;
    std::uint64_t v = 0;
    for (unsigned i = 0; i < width; ++i) v = (v << 8) | b[big_endian ? i : width - 1 - i];
    return v;
}

std::optional<std::uint64_t> StructureReader::leb128(std::uint64_t& at, unsigned max_bytes) {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < std::min(max_bytes, 10u); ++i) {
        const auto b = u8(at++);
        if (!b) return std::nullopt;
        value |= static_cast<std::uint64_t>(*b & 0x7F) << (7 * i);
        if (!(*b & 0x80)) return value;
    }
    return std::nullopt;
}

bool StructureReader::matches(std::uint64_t at, const std::vector<std::uint8_t>& expected) {
    // The pieces are loaded as read() loads them, also past a difference, so that the reads a
    // walk has made (and its budget) do not depend on where the bytes differ.
    bool same = true;
    auto want = expected.begin();
    const bool read_all = read_in_place(at, expected.size(), [&](std::span<const std::uint8_t> piece) {
        same = same && std::equal(piece.begin(), piece.end(), want);
        want += static_cast<std::ptrdiff_t>(piece.size());
    });
    return read_all && same;
}

std::optional<std::uint64_t> StructureReader::find(const std::vector<std::uint8_t>& pattern, std::uint64_t from,
                                                   std::uint64_t to) {
    const std::uint64_t f = pattern.size();
    to = std::min(to, size());
    if (f == 0 || from >= to || to - from < f) return std::nullopt;
    // Piece by piece; each piece holds at least f bytes from pos, and the next one starts f - 1
    // bytes before this one's end, so a match straddling two pieces is found.
    std::uint64_t pos = from;
    while (to - pos >= f) {
        if (!load(pos, f)) return std::nullopt;
        const std::uint64_t offset = pos - piece_start_;
        const std::uint64_t avail = std::min<std::uint64_t>(piece_bytes_.size() - offset, to - pos);
        if (avail < f) return std::nullopt;  // a short read before the window's end
        const auto bytes = piece_bytes_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(avail));
        const std::size_t hit = first_occurrence(bytes, pattern);
        if (hit < bytes.size()) return pos + hit;
        pos += avail - (f - 1);
    }
    return std::nullopt;
}

}  // namespace tarnvik::scan
