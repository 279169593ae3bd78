/*
 * Turns a rescue map into checked text and back, and keeps that text in one file that is rewritten
 * in place. map_text ends the text with a CRC line, and parse_map_text accepts a text with this
 * program's lines only when that CRC matches; the two load_map_file overloads fetch the bytes and
 * leave the judging to it. MapFile::open reserves the space, and each save pads its text to the
 * whole reserve through write_padded, so no tail of a longer earlier text stays behind.
 */
#include "output/MapFile.h"

#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "common/Crc32.h"
#include "common/Utf8Path.h"

namespace tarnvik::target {
namespace {

constexpr const char* kTitle = "Mapfile of a tarnvik clone, in the format of GNU ddrescue";
constexpr const char* kSourceLine = "# tarnvik source: ";
constexpr const char* kSaveLine = "# tarnvik save: ";
constexpr const char* kCheckLine = "# tarnvik check: crc32 ";
constexpr std::uint64_t kReserveStep = 64 * 1024;

bool starts_with(const std::string& s, std::size_t at, const char* prefix) {
    // compare clips the length at the end of s, so a line shorter than the prefix is simply
    // unequal. It throws when at lies beyond the end; the callers here pass 0.
    return s.compare(at, std::char_traits<char>::length(prefix), prefix) == 0;
}

LoadedMap damaged(std::string detail) {
    LoadedMap loaded;
    loaded.state = MapLoad::Damaged;
    loaded.detail = std::move(detail);
    return loaded;
}

// "generation G runs R"
std::optional<std::pair<std::uint64_t, std::uint64_t>> save_numbers(const std::string& text) {
    std::istringstream in(text);
    std::string g, r;
    std::uint64_t generation = 0, runs = 0;
    // The words count as well as the numbers: "generation 7 runs 2" gives {7, 2}, while another
    // word, a missing number or anything after the runs gives nothing, which makes the map
    // Damaged.
    if (!(in >> g >> generation >> r >> runs) || g != "generation" || r != "runs") return std::nullopt;
    std::string rest;
    if (in >> rest) return std::nullopt;
    return std::make_pair(generation, runs);
}

}  // namespace

std::string map_text(const dal::RescueMap& map, const MapRecord& record) {
    // Adding 2 skips the "# " of each constant: the lines are handed over as bare comment text,
    // while parse_map_text looks for them with the "# " in front.
    std::string text = dal::format_mapfile(
        map, {kTitle, std::string(kSourceLine + 2) + dal::identity_text(record.source),
              std::string(kSaveLine + 2) + "generation " + std::to_string(record.generation) + " runs " +
                  std::to_string(record.runs)});
    // Has to come last: the CRC covers every byte before the check line, the same range
    // parse_map_text sums up.
    text += kCheckLine + common::crc32_hex(text) + "\n";
    return text;
}

LoadedMap parse_map_text(const std::string& text, std::uint64_t source_size) {
    // The lines of this program's own, and where the check line starts.
    std::optional<std::string> source_text, save_text;
    std::optional<std::size_t> check_at;
    bool after_check = false;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        // Only this copy of the line loses its carriage return; the CRC below is taken over the
        // raw text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (after_check) {
            // Blank lines have to pass here, because write_padded fills the reserve with them.
            if (line.find_first_not_of(" \t") != std::string::npos) return damaged("lines after the check line");
        } else if (starts_with(line, 0, kSourceLine)) {
            source_text = line.substr(std::char_traits<char>::length(kSourceLine));
        } else if (starts_with(line, 0, kSaveLine)) {
            save_text = line.substr(std::char_traits<char>::length(kSaveLine));
        } else if (starts_with(line, 0, kCheckLine)) {
            check_at = at;
            after_check = true;
            const std::string crc = line.substr(std::char_traits<char>::length(kCheckLine));
            if (crc != common::crc32_hex(std::string_view(text).substr(0, at))) return damaged("its check line does not match: it was torn while written");
        }
        at = end + 1;
    }
    // One of this program's lines without a check line means the end was lost. A text with none of
    // the three is taken for another program's map and loads without a record.
    if ((source_text || save_text) && !check_at) return damaged("its check line is missing: it was cut short");

    auto parsed = dal::parse_mapfile(check_at ? text.substr(0, *check_at) : text, source_size);
    LoadedMap loaded;
    switch (parsed.error) {
    case dal::MapfileError::None: break;
    case dal::MapfileError::Damaged: return damaged(parsed.detail);
    case dal::MapfileError::OtherSize:
        loaded.state = MapLoad::OtherSize;
        loaded.size = parsed.size;
        return loaded;
    }
    // A matching CRC is not enough: both other lines must be there and readable, so a map with a
    // check line never loads without a record.
    if (check_at) {
        const auto source = source_text ? dal::parse_identity_text(*source_text) : std::nullopt;
        const auto numbers = save_text ? save_numbers(*save_text) : std::nullopt;
        if (!source || !numbers) return damaged("its tarnvik lines cannot be read");
        loaded.record = MapRecord{*source, numbers->first, numbers->second};
    }
    loaded.state = MapLoad::Loaded;
    loaded.map = std::move(parsed.map);
    return loaded;
}

LoadedMap load_map_file(const std::string& path, std::uint64_t source_size) {
    LoadedMap loaded;
    std::error_code ec;
    // The link itself is looked at, not its target: a dangling link is thus Damaged when it cannot
    // be read, not Missing, which would mean a fresh clone.
    if (!std::filesystem::exists(std::filesystem::symlink_status(utf8_path(path), ec))) return loaded;
    std::ifstream in(utf8_path(path), std::ios::binary);
    std::ostringstream text;
    // An empty file reads as nothing at all: a damaged map too.
    if (!in || !(text << in.rdbuf())) return damaged("it cannot be read");
    return parse_map_text(text.str(), source_size);
}

LoadedMap load_map_file(os::IOutputDirectory& folder, const std::string& name, std::uint64_t source_size) {
    if (folder.entry(name).kind == os::EntryKind::Missing) return {};
    auto file = folder.open_for_reading(name);
    if (!file) return damaged("it cannot be read");
    std::string text(static_cast<std::size_t>(file->size()), '\0');
    // A short read counts as damage too, so a partial text never reaches the parser.
    if (text.empty() || file->read_at(0, reinterpret_cast<std::uint8_t*>(text.data()), text.size()) !=
                            static_cast<std::int64_t>(text.size()))
        return damaged("it cannot be read");
    return parse_map_text(text, source_size);
}

std::uint64_t map_reserve_for(std::uint64_t text_size) {
    // Rounds to the step above twice the size, so the result is never 0 and always exceeds 2 *
    // text_size: 0 gives 65536, and 40000 gives 145536 / 65536 = 2 steps, 131072.
    return (2 * text_size + kReserveStep) / kReserveStep * kReserveStep;
}

bool write_padded(os::IOutputFile& file, std::uint64_t offset, std::uint64_t capacity, const std::string& text) {
    if (text.size() > capacity) return false;
    std::string padded = text;
    padded.resize(static_cast<std::size_t>(capacity), '\n');
    return file.write_at(offset, reinterpret_cast<const std::uint8_t*>(padded.data()), padded.size()) && file.sync();
}

std::unique_ptr<MapFile> MapFile::open(os::IOutputDirectory& folder, const std::string& name, bool create,
                                       std::uint32_t& os_error) {
    const std::uint64_t existing = create ? 0 : folder.entry(name).size;
    auto opened = folder.open_file(name, create ? os::OutputMode::CreateOrTruncate : os::OutputMode::OpenExisting);
    if (!opened.file) {
        os_error = opened.os_error;
        return nullptr;
    }
    // Never less than the present length, so that the first save's padding covers all of the old
    // text.
    const std::uint64_t reserved = std::max(existing, map_reserve_for(existing));
    if (!opened.file->reserve(0, reserved)) {
        os_error = opened.file->last_error();
        return nullptr;
    }
    return std::unique_ptr<MapFile>(new MapFile(std::move(opened.file), reserved));
}

bool MapFile::save(const std::string& text) {
    // The reserve grows before anything is written, and reserved_ changes only once that
    // succeeded; when it fails, the text saved before is not written over.
    if (text.size() > reserved_) {
        const std::uint64_t grown = map_reserve_for(text.size());
        if (!file_->reserve(0, grown)) {
            os_error_ = file_->last_error();
            return false;
        }
        reserved_ = grown;
    }
    if (write_padded(*file_, 0, reserved_, text)) return true;
    os_error_ = file_->last_error();
    return false;
}

}  // namespace tarnvik::target
