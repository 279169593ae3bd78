#include "output/MapFile.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "common/Utf8Path.h"
#include "os/WriteFileDurably.h"

namespace tarnvik::target {

LoadedMap load_map_file(const std::string& path, std::uint64_t source_size) {
    LoadedMap loaded;
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(utf8_path(path), ec))) return loaded;
    std::ifstream in(utf8_path(path), std::ios::binary);
    std::ostringstream text;
    if (!in || !(text << in.rdbuf())) {
        // An empty file reads as nothing at all: a damaged map too.
        loaded.state = MapLoad::Damaged;
        loaded.detail = "it cannot be read";
        return loaded;
    }
    auto parsed = dal::parse_mapfile(text.str(), source_size);
    switch (parsed.error) {
    case dal::MapfileError::None:
        loaded.state = MapLoad::Loaded;
        loaded.map = std::move(parsed.map);
        break;
    case dal::MapfileError::Damaged:
        loaded.state = MapLoad::Damaged;
        loaded.detail = parsed.detail;
        break;
    case dal::MapfileError::OtherSize:
        loaded.state = MapLoad::OtherSize;
        loaded.size = parsed.size;
        break;
    }
    return loaded;
}

bool save_map_file(const std::string& path, const dal::RescueMap& map) {
    return os::write_file_durably(path,
                                  dal::format_mapfile(map,
                                                      {"Mapfile of a tarnvik clone, in the format of GNU ddrescue"}));
}

}  // namespace tarnvik::target
