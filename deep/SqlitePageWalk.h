// The end of an SQLite database whose header cannot be trusted for its size (written by a
// version that did not keep the page count, or left behind by a crash): the pages it uses,
// followed from page 1.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "deep/StructureReader.h"

namespace tarnvik::scan {

// Follows the b-tree of the schema on page 1, the b-tree of every root page the schema names,
// the overflow chains of their cells and the freelist; the file ends with the last page any of
// them reaches. Every page is read at most once and at most kMaxPages are; a page that is not
// what its reference says (a b-tree page of another kind, a number past the window) ends the
// walk without a length.
class SqlitePageWalk {
public:
    static constexpr std::uint32_t kMaxPages = 65536;

    // page_size and reserved are the header's (bytes 16 and 20); page_size a power of two from 512.
    SqlitePageWalk(StructureReader& in, std::uint32_t page_size, std::uint8_t reserved);

    // Bytes from the file's start to the end of its last page; nothing when the pages do not
    // hold together or cannot all be read.
    std::optional<std::uint64_t> length();

private:
    using Bytes = std::vector<std::uint8_t>;

    bool read_page(std::uint32_t number, Bytes& out);
    bool walk_btree(std::uint32_t root, bool schema);
    // The cells of one b-tree page: child pages onto `pending`, overflow chains followed, and in
    // the schema the root pages it names onto `roots_`.
    bool walk_cells(const Bytes& page, std::size_t header, std::uint8_t type, bool schema,
                    std::vector<std::uint32_t>& pending);
    bool follow_overflow(std::uint32_t first, std::uint64_t spilled);
    bool walk_freelist(std::uint32_t trunk, std::uint32_t count);
    void note_root(const Bytes& page, std::size_t payload, std::uint64_t local);

    StructureReader& in_;
    const std::uint32_t page_size_;
    const std::uint32_t usable_;
    std::uint32_t pages_in_window_;
    std::vector<bool> seen_;  // by page number, bounded by the window
    std::uint32_t visited_ = 0;
    std::uint32_t last_ = 1;
    std::vector<std::uint32_t> roots_;
};

}  // namespace tarnvik::scan
