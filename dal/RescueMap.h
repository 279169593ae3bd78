// What is known of every byte of a source being rescued: not tried yet, failed in a large read
// (to be trimmed), trimmed (to be scraped), a bad sector, or rescued. Written and read in the
// mapfile format of GNU ddrescue, so that its ddrescuelog and other tools read our maps.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnvik::dal {

// The characters are those of the mapfile format.
enum class BlockStatus : char {
    NonTried = '?',
    NonTrimmed = '*',
    NonScraped = '/',
    BadSector = '-',
    Finished = '+',
};

struct MapBlock {
    std::uint64_t pos = 0;
    std::uint64_t size = 0;
    BlockStatus status = BlockStatus::NonTried;
};

// Invariant: the blocks cover [0, size()) without gaps or overlaps, none is empty, and no two
// neighbours have the same status (they are merged as they are set).
class RescueMap {
public:
    explicit RescueMap(std::uint64_t size = 0);

    std::uint64_t size() const { return size_; }
    // Gives [pos, pos + length) the status; the part beyond size() is ignored.
    void set(std::uint64_t pos, std::uint64_t length, BlockStatus status);
    BlockStatus status_at(std::uint64_t pos) const;
    std::vector<MapBlock> blocks() const;
    // The blocks of that status, in order, at or after from and before to (cut to [from, to)).
    std::vector<MapBlock> blocks_with(BlockStatus status, std::uint64_t from = 0,
                                      std::uint64_t to = UINT64_MAX) const;
    std::uint64_t bytes_with(BlockStatus status) const;
    // Bytes that were tried and are not rescued ('*', '/' and '-').
    std::uint64_t bytes_failed() const;
    bool all_finished() const { return bytes_with(BlockStatus::Finished) == size_; }

    std::uint64_t current_pos = 0;
    // What the rescue was doing when the map was written (the mapfile's current_status): the
    // status of the blocks it was working on, NonTried while copying, NonTrimmed while
    // trimming, NonScraped while scraping, BadSector while retrying, Finished at the end.
    BlockStatus phase = BlockStatus::NonTried;
    int pass = 1;

private:
    std::uint64_t size_;
    std::map<std::uint64_t, MapBlock> blocks_;  // keyed by pos
};

// The mapfile text: comment lines, the current-position line, then one "pos size status" line
// per block, positions and sizes in hexadecimal. comment lines are written after "# " each.
std::string format_mapfile(const RescueMap& map, const std::vector<std::string>& comments = {});

enum class MapfileError {
    None,
    Damaged,    // a line that is not a comment, a status line or a block line, or blocks that leave
                // gaps, overlap or do not start at 0
    OtherSize,  // well formed, but its blocks end elsewhere than at the expected size
};

struct ParsedMapfile {
    std::optional<RescueMap> map;  // set exactly when error is None
    MapfileError error = MapfileError::Damaged;
    std::uint64_t size = 0;  // where the blocks end, when they were well formed
    std::string detail;      // for people: what was wrong, and on which line
};

// Reads a mapfile written by this program or by GNU ddrescue (numbers in decimal, hex with
// 0x or octal with 0, as its manual allows). expected_size is the source's size.
ParsedMapfile parse_mapfile(const std::string& text, std::uint64_t expected_size);

}  // namespace tarnvik::dal
