/*
 * Keeps the rescue status of each byte range of a source of fixed size, and converts that record
 * to and from mapfile text. The ranges are ordered by start, cover the whole source without gap or
 * overlap, and neighbours differ in status. set preserves this by splitting and merging, and the
 * lookups rely on it. format_mapfile writes the layout that parse_mapfile reads, and parsing
 * rebuilds the map through set once the text has proved contiguous and of the expected size.
 */
#include "dal/RescueMap.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace tarnvik::dal {
namespace {

bool is_block_status(char c) { return c == '?' || c == '*' || c == '/' || c == '-' || c == '+'; }

// A whole token as an unsigned number in the C notations (decimal, 0x hex, 0 octal).
std::optional<std::uint64_t> number(const std::string& token) {
    // strtoull would accept a sign and wrap a negative number into a huge one.
    if (token.empty() || token[0] == '-' || token[0] == '+') return std::nullopt;
    // strtoull reports overflow through errno but does not clear it on success, so an old error
    // would reject a good number.
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(token.c_str(), &end, 0);
    // The end check refuses trailing characters, such as the x of 12x.
    if (errno != 0 || end != token.c_str() + token.size()) return std::nullopt;
    return static_cast<std::uint64_t>(v);
}

}  // namespace

RescueMap::RescueMap(std::uint64_t size) : size_(size) {
    // An empty source gets no block at all, since a block of size 0 would break the cover.
    if (size_ > 0) blocks_.emplace(0, MapBlock{0, size_, BlockStatus::NonTried});
}

void RescueMap::set(std::uint64_t pos, std::uint64_t length, BlockStatus status) {
    if (pos >= size_ || length == 0) return;
    // Compared by subtraction because pos + length could overflow. With size 1000, pos 900 and
    // length 200, the end is clipped to 1000.
    const std::uint64_t end = length > size_ - pos ? size_ : pos + length;
    // Split the blocks that straddle pos and end, so that [pos, end) is made of whole blocks.
    const auto split_at = [&](std::uint64_t at) {
        if (at >= size_) return;
        auto it = blocks_.upper_bound(at);
        --it;  // the block holding at; the blocks cover [0, size_)
        MapBlock& b = it->second;
        if (b.pos == at) return;
        // Built before b shrinks, as it needs the old size: block [0, 1000) split at 300 gives [0,
        // 300) and a tail of 700 bytes at 300.
        const MapBlock tail{at, b.pos + b.size - at, b.status};
        b.size = at - b.pos;
        blocks_.emplace(at, tail);
    };
    split_at(pos);
    split_at(end);
    // Both cuts now lie on block starts, so this removes exactly the blocks inside the range.
    blocks_.erase(blocks_.lower_bound(pos), blocks_.lower_bound(end));
    auto it = blocks_.emplace(pos, MapBlock{pos, end - pos, status}).first;
    // Merge with the neighbours of the same status.
    if (auto next = std::next(it); next != blocks_.end() && next->second.status == status) {
        it->second.size += next->second.size;
        blocks_.erase(next);
    }
    if (it != blocks_.begin()) {
        // The following block is already absorbed, so its bytes move along too. Setting the middle
        // of three blocks to the status of both neighbours leaves a single block.
        auto prev = std::prev(it);
        if (prev->second.status == status) {
            prev->second.size += it->second.size;
            blocks_.erase(it);
        }
    }
}

// A position past the end answers with the status of the last block; an empty map answers
// NonTried.
BlockStatus RescueMap::status_at(std::uint64_t pos) const {
    auto it = blocks_.upper_bound(pos);
    if (it == blocks_.begin()) return BlockStatus::NonTried;
    return std::prev(it)->second.status;
}

std::vector<MapBlock> RescueMap::blocks() const {
    std::vector<MapBlock> out;
    out.reserve(blocks_.size());
    for (const auto& [pos, b] : blocks_) out.push_back(b);
    return out;
}

std::vector<MapBlock> RescueMap::blocks_with(BlockStatus status, std::uint64_t from, std::uint64_t to) const {
    std::vector<MapBlock> out;
    auto it = blocks_.upper_bound(from);
    // The block before may start ahead of from and still reach into the range.
    if (it != blocks_.begin()) --it;
    for (; it != blocks_.end() && it->second.pos < to; ++it) {
        MapBlock b = it->second;
        if (b.status != status || b.pos + b.size <= from) continue;
        // Only the part inside [from, to) is returned: block [0, 1000) asked for [200, 600)
        // becomes 800 bytes at 200, then 400.
        if (b.pos < from) {
            b.size -= from - b.pos;
            b.pos = from;
        }
        if (b.pos + b.size > to) b.size = to - b.pos;
        out.push_back(b);
    }
    return out;
}

std::uint64_t RescueMap::bytes_with(BlockStatus status) const {
    std::uint64_t n = 0;
    for (const auto& [pos, b] : blocks_)
        if (b.status == status) n += b.size;
    return n;
}

std::uint64_t RescueMap::bytes_failed() const {
    return bytes_with(BlockStatus::NonTrimmed) + bytes_with(BlockStatus::NonScraped) +
           bytes_with(BlockStatus::BadSector);
}

std::string format_mapfile(const RescueMap& map, const std::vector<std::string>& comments) {
    std::string text;
    for (const auto& c : comments) text += "# " + c + "\n";
    char line[96];
    text += "# current_pos  current_status  current_pass\n";
    // The eight digits are a minimum: 4096 prints as 0x00001000, and larger offsets simply widen
    // the column.
    std::snprintf(line, sizeof line, "0x%08" PRIX64 "     %c               %d\n", map.current_pos,
                  static_cast<char>(map.phase), map.pass);
    text += line;
    text += "#      pos        size  status\n";
    for (const auto& b : map.blocks()) {
        std::snprintf(line, sizeof line, "0x%08" PRIX64 "  0x%08" PRIX64 "  %c\n", b.pos, b.size,
                      static_cast<char>(b.status));
        text += line;
    }
    return text;
}

// Stops at the first malformed line with its number in detail. The map is set only on success, and
// a size mismatch is reported only for text that is otherwise well formed.
ParsedMapfile parse_mapfile(const std::string& text, std::uint64_t expected_size) {
    ParsedMapfile parsed;
    std::istringstream in(text);
    std::string line;
    int line_no = 0;
    bool have_status = false;
    std::uint64_t current_pos = 0;
    BlockStatus phase = BlockStatus::NonTried;
    int pass = 1;
    std::vector<MapBlock> blocks;
    const auto damaged = [&](const std::string& what) {
        parsed.error = MapfileError::Damaged;
        parsed.detail = "line " + std::to_string(line_no) + ": " + what;
        return parsed;
    };
    while (std::getline(in, line)) {
        ++line_no;
        // Lines ending in CR LF keep the CR after getline.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        std::istringstream fields(line);
        std::vector<std::string> tokens;
        for (std::string t; fields >> t;) tokens.push_back(t);
        if (!have_status) {
            // current_pos current_status [current_pass]
            if (tokens.size() < 2 || tokens.size() > 3 || tokens[1].size() != 1) return damaged("not a status line");
            const auto pos = number(tokens[0]);
            const char c = tokens[1][0];
            if (!pos || !(is_block_status(c) || c == 'F' || c == 'G')) return damaged("not a status line");
            current_pos = *pos;
            // F and G are valid in the status line but are no block status, so the phase falls
            // back to NonTried.
            phase = c == 'F' || c == 'G' ? BlockStatus::NonTried : static_cast<BlockStatus>(c);
            if (tokens.size() == 3) {
                const auto p = number(tokens[2]);
                if (!p || *p < 1 || *p > 1000) return damaged("not a pass number");
                // Without this third field the pass stays 1.
                pass = static_cast<int>(*p);
            }
            have_status = true;
            continue;
        }
        if (tokens.size() != 3 || tokens[2].size() != 1 || !is_block_status(tokens[2][0]))
            return damaged("not a block line");
        const auto pos = number(tokens[0]);
        const auto size = number(tokens[1]);
        if (!pos || !size || *size == 0) return damaged("not a block line");
        // The first block must start at 0 and each later one where the last ended: after 0x0 with
        // size 0x1000 comes 0x1000.
        const std::uint64_t expected_pos = blocks.empty() ? 0 : blocks.back().pos + blocks.back().size;
        if (*pos != expected_pos) return damaged("the blocks leave a gap or overlap");
        // Keeps the sum of position and size from wrapping, both for the next line's expected
        // position and for the total.
        if (*size > UINT64_MAX - *pos) return damaged("a block ends beyond the largest offset");
        blocks.push_back({*pos, *size, static_cast<BlockStatus>(tokens[2][0])});
    }
    if (!have_status) {
        line_no = 0;
        return damaged("no status line");
    }
    parsed.size = blocks.empty() ? 0 : blocks.back().pos + blocks.back().size;
    if (parsed.size != expected_size) {
        parsed.error = MapfileError::OtherSize;
        parsed.detail = "the map covers " + std::to_string(parsed.size) + " bytes, the source has " +
                        std::to_string(expected_size);
        return parsed;
    }
    RescueMap map(parsed.size);
    // Going through set merges neighbouring lines of equal status, so the map may hold fewer
    // blocks than the text.
    for (const auto& b : blocks) map.set(b.pos, b.size, b.status);
    map.current_pos = current_pos;
    map.phase = phase;
    map.pass = pass;
    parsed.map = std::move(map);
    parsed.error = MapfileError::None;
    return parsed;
}

}  // namespace tarnvik::dal
