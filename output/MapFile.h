// The map of a clone on disk, in the mapfile format of GNU ddrescue so that its tools read it,
// with comment lines of this program's own: the source it was made from, the generation and
// run count of the save, and a last line with the CRC-32 of the text before it, so that a map
// torn by a crash while it was rewritten is told from a whole one. The file is rewritten in
// place, in space reserved when it is made (padded with blank lines), so that it stays current
// when the disk it is on fills up.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "dal/RescueMap.h"
#include "dal/SourceIdentity.h"
#include "os/OutputDirectory.h"

namespace tarnvik::target {

enum class MapLoad {
    Missing,  // nothing at the path: a fresh clone
    Loaded,
    Damaged,    // not a map, or one whose blocks do not tile the source, or a torn one
    OtherSize,  // a map of a source of another size
};

// What this program's comment lines say; absent from a map another program wrote.
struct MapRecord {
    dal::SourceIdentity source;
    std::uint64_t generation = 0;  // counts the saves of the map
    std::uint64_t runs = 0;        // the runs of the clone that read into the image
};

struct LoadedMap {
    MapLoad state = MapLoad::Missing;
    std::optional<dal::RescueMap> map;  // set exactly when state is Loaded
    std::optional<MapRecord> record;    // Loaded: this program's lines, when the map has them and is whole
    std::uint64_t size = 0;             // OtherSize: the size the map covers
    std::string detail;                 // Damaged: what is wrong, and where
};

// The text of a map as saved.
std::string map_text(const dal::RescueMap& map, const MapRecord& record);
// Reads a map's text: one written by this program (whose check line must match: a torn one is
// Damaged) or by GNU ddrescue (no record then).
LoadedMap parse_map_text(const std::string& text, std::uint64_t source_size);

// path is UTF-8; source_size the size of the source being cloned.
LoadedMap load_map_file(const std::string& path, std::uint64_t source_size);
LoadedMap load_map_file(os::IOutputDirectory& folder, const std::string& name, std::uint64_t source_size);

// The map file of a running clone, open for saves in place.
class MapFile {
public:
    // The file name in folder: made new (create), or the existing one of a resumed clone.
    // Null when it cannot be opened or its space cannot be reserved; os_error says why.
    static std::unique_ptr<MapFile> open(os::IOutputDirectory& folder, const std::string& name, bool create,
                                         std::uint32_t& os_error);

    // Writes text over the file's reserved space, padded, and syncs it. The reserve grows when
    // the text needs more; false when that or the write fails (os_error() says why).
    bool save(const std::string& text);
    std::uint32_t os_error() const { return os_error_; }

private:
    explicit MapFile(std::unique_ptr<os::IOutputFile> file, std::uint64_t reserved)
        : file_(std::move(file)), reserved_(reserved) {}
    std::unique_ptr<os::IOutputFile> file_;
    std::uint64_t reserved_;
    std::uint32_t os_error_ = 0;
};

// Writes text into [offset, offset + capacity) of file padded with blank lines, and syncs it:
// the in-place write of a map (and of its copy in the digest file).
bool write_padded(os::IOutputFile& file, std::uint64_t offset, std::uint64_t capacity, const std::string& text);

// The space a map of this text needs reserved: whole 64 KiB steps with room to grow.
std::uint64_t map_reserve_for(std::uint64_t text_size);

}  // namespace tarnvik::target
