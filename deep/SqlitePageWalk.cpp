#include "deep/SqlitePageWalk.h"

#include <algorithm>

#include "common/ByteReader.h"

namespace tarnvik::scan {
namespace {

using common::ByteReader;

constexpr std::uint8_t kInteriorIndex = 2, kInteriorTable = 5, kLeafIndex = 10, kLeafTable = 13;
constexpr std::size_t kPageOneHeader = 100;  // the database header comes before page 1's b-tree

// SQLite's variable-length integer at p (1 to 9 bytes, the ninth whole); moves p past it.
std::optional<std::uint64_t> varint(const std::vector<std::uint8_t>& b, std::size_t& p, std::size_t end) {
    std::uint64_t v = 0;
    for (int i = 0; i < 9; ++i) {
        if (p >= end) return std::nullopt;
        const std::uint8_t byte = b[p++];
        if (i == 8) return v << 8 | byte;
        v = v << 7 | (byte & 0x7F);
        if (!(byte & 0x80)) return v;
    }
    return v;
}

// The bytes of a record value of this serial type.
std::uint64_t serial_size(std::uint64_t type) {
    static constexpr std::uint8_t kFixed[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
    if (type < 12) return kFixed[type];
    return (type - (type % 2 ? 13 : 12)) / 2;
}

}  // namespace

SqlitePageWalk::SqlitePageWalk(StructureReader& in, std::uint32_t page_size, std::uint8_t reserved)
    : in_(in), page_size_(page_size), usable_(page_size - reserved) {
    pages_in_window_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(in.size() / page_size, UINT32_MAX));
    seen_.assign(std::min<std::uint32_t>(pages_in_window_, kMaxPages) + 1, false);
}

bool SqlitePageWalk::read_page(std::uint32_t number, Bytes& out) {
    if (number == 0 || number > pages_in_window_ || number >= seen_.size() || seen_[number]) return false;
    if (++visited_ > kMaxPages) return false;
    seen_[number] = true;
    last_ = std::max(last_, number);
    return in_.bytes(static_cast<std::uint64_t>(number - 1) * page_size_, page_size_, out);
}

std::optional<std::uint64_t> SqlitePageWalk::length() {
    // The usable size is at least 480 bytes in every valid file.
    if (usable_ < 480) return std::nullopt;
    if (!walk_btree(1, true)) return std::nullopt;
    // Roots are walked in the order the schema names them; each is walked once.
    for (std::size_t i = 0; i < roots_.size(); ++i)
        if (!walk_btree(roots_[i], false)) return std::nullopt;
    const auto trunk = in_.u32be(32);
    const auto free_pages = in_.u32be(36);
    if (!trunk || !free_pages || (*trunk != 0 && !walk_freelist(*trunk, *free_pages))) return std::nullopt;
    return static_cast<std::uint64_t>(last_) * page_size_;
}

bool SqlitePageWalk::walk_btree(std::uint32_t root, bool schema) {
    std::vector<std::uint32_t> pending{root};
    Bytes page;
    while (!pending.empty()) {
        const std::uint32_t number = pending.back();
        pending.pop_back();
        if (!read_page(number, page)) return false;
        const std::size_t header = number == 1 ? kPageOneHeader : 0;
        const std::uint8_t type = page[header];
        const bool table = type == kInteriorTable || type == kLeafTable;
        // A tree is all table pages or all index pages; the schema is a table.
        if ((type != kInteriorIndex && type != kInteriorTable && type != kLeafIndex && type != kLeafTable) ||
            (schema && !table))
            return false;
        if (type == kInteriorIndex || type == kInteriorTable) pending.push_back(ByteReader(page).be32(header + 8));
        if (!walk_cells(page, header, type, schema, pending)) return false;
    }
    return true;
}

bool SqlitePageWalk::walk_cells(const Bytes& page, std::size_t header, std::uint8_t type, bool schema,
                                std::vector<std::uint32_t>& pending) {
    const bool interior = type == kInteriorIndex || type == kInteriorTable;
    const std::size_t pointers = header + (interior ? 12 : 8);
    const std::uint16_t cells = ByteReader(page).be16(header + 3);
    if (pointers + 2ULL * cells > usable_) return false;
    // Payloads larger than this spill into overflow pages (the file format's fixed fractions).
    const std::uint64_t u = usable_;
    const std::uint64_t max_local = type == kLeafTable ? u - 35 : (u - 12) * 64 / 255 - 23;
    const std::uint64_t min_local = (u - 12) * 32 / 255 - 23;
    for (std::uint16_t c = 0; c < cells; ++c) {
        std::size_t p = ByteReader(page).be16(pointers + 2 * c);
        if (p < pointers + 2ULL * cells || p >= usable_) return false;
        if (interior) {
            if (p + 4 > usable_) return false;
            pending.push_back(ByteReader(page).be32(p));
            p += 4;
            if (type == kInteriorTable) continue;  // a row id follows, no payload
        }
        const auto payload = varint(page, p, usable_);
        if (!payload) return false;
        if (type == kLeafTable && !varint(page, p, usable_)) return false;  // the row id
        std::uint64_t local = *payload;
        if (*payload > max_local) {
            const std::uint64_t k = min_local + (*payload - min_local) % (u - 4);
            local = k <= max_local ? k : min_local;
        }
        if (p + local > usable_) return false;
        if (schema) note_root(page, p, local);
        if (local < *payload) {
            if (p + local + 4 > usable_) return false;
            if (!follow_overflow(ByteReader(page).be32(p + local), *payload - local)) return false;
        }
    }
    return true;
}

void SqlitePageWalk::note_root(const Bytes& page, std::size_t payload, std::uint64_t local) {
    // A schema row: type, name, tbl_name, rootpage, sql. The root page is the fourth value; rows
    // of views and triggers hold 0 there. Only the part on this page is looked at: the first
    // four values of a schema row are short.
    const std::size_t end = payload + static_cast<std::size_t>(local);
    std::size_t p = payload;
    const auto header_size = varint(page, p, end);
    if (!header_size || *header_size > local) return;
    const std::size_t header_end = payload + static_cast<std::size_t>(*header_size);
    std::uint64_t skip = 0;
    for (int column = 0; column < 4; ++column) {
        const auto type = varint(page, p, header_end);
        if (!type) return;
        if (column < 3) {
            skip += serial_size(*type);
            continue;
        }
        const std::uint64_t width = serial_size(*type);
        if (*type < 1 || *type > 6 || header_end + skip + width > end) return;
        std::uint64_t root = 0;
        for (std::uint64_t i = 0; i < width; ++i) root = root << 8 | page[header_end + skip + i];
        if (root != 0 && root <= UINT32_MAX && roots_.size() < kMaxPages)
            roots_.push_back(static_cast<std::uint32_t>(root));
    }
}

bool SqlitePageWalk::follow_overflow(std::uint32_t first, std::uint64_t spilled) {
    // Each overflow page holds the next page's number and usable - 4 bytes of the payload.
    Bytes page;
    std::uint32_t next = first;
    for (std::uint64_t left = spilled; left > 0;) {
        if (!read_page(next, page)) return false;
        next = ByteReader(page).be32(0);
        left -= std::min<std::uint64_t>(left, usable_ - 4);
        if ((left == 0) != (next == 0)) return false;
    }
    return true;
}

bool SqlitePageWalk::walk_freelist(std::uint32_t trunk, std::uint32_t count) {
    // Trunk pages: the next trunk, how many leaf page numbers follow, and those numbers. Leaf
    // pages hold nothing; only their numbers count.
    Bytes page;
    std::uint32_t left = count;
    for (std::uint32_t number = trunk; number != 0;) {
        if (left == 0 || !read_page(number, page)) return false;
        --left;
        const std::uint32_t leaves = ByteReader(page).be32(4);
        if (leaves > left || 8ULL + 4ULL * leaves > usable_) return false;
        for (std::uint32_t i = 0; i < leaves; ++i) {
            const std::uint32_t leaf = ByteReader(page).be32(8 + 4 * i);
            if (leaf == 0 || leaf > pages_in_window_) return false;
            last_ = std::max(last_, leaf);
        }
        left -= leaves;
        number = ByteReader(page).be32(0);
    }
    return left == 0;
}

}  // namespace tarnvik::scan
