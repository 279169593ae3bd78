// Matching VFAT long-name entries to their short entry: ordinals and checksum for live names,
// the checksum with a restored first byte for deleted ones; names decoded from UTF-16.
#include "scan/FatLongNameRun.h"

#include <algorithm>
#include <optional>

#include "common/ByteReader.h"
#include "common/CodePage437.h"
#include "common/Utf16Name.h"
#include "dal/ReadExact.h"
#include "scan/FatShortName.h"

namespace tarnvik::scan {

using common::ByteReader;
namespace {

namespace dir = fat_dir;
namespace lfn = fat_lfn;

void append_units(const std::uint8_t* slot, std::vector<std::uint16_t>& units) {
    const auto piece = [&](std::size_t at, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) units.push_back(ByteReader(slot, dir::size).le16(at + 2 * i));
    };
    piece(lfn::name1, lfn::name1_units);
    piece(lfn::name2, lfn::name2_units);
    piece(lfn::name3, lfn::name3_units);
}

// The name held by the units of a run, which end at the first 0x0000 or with the last entry.
// Nothing when no entry name can be made of it: empty, "." or "..", or holding the path
// separator "/" (which neither Windows nor Linux let into a name).
std::optional<std::vector<std::uint16_t>> name_of(std::vector<std::uint16_t> units) {
    units.erase(std::find(units.begin(), units.end(), lfn::name_end), units.end());
    const auto dots = std::count(units.begin(), units.end(), u'.');
    if (units.empty() || (dots == static_cast<std::ptrdiff_t>(units.size()) && dots <= 2)) return std::nullopt;
    if (std::find(units.begin(), units.end(), u'/') != units.end()) return std::nullopt;
    return units;
}

// The bytes the short name may have begun with, given its long name: the first character that
// short-name generation keeps (leading dots and spaces are dropped), upper-cased as a short name
// holds it; a character that a short name cannot hold became "_". (No upper-case letter is 0xE5,
// so the 0x05 escape never comes into it.)
std::vector<std::uint8_t> first_byte_candidates(const std::vector<std::uint16_t>& name) {
    const auto first = std::find_if(name.begin(), name.end(), [](std::uint16_t u) { return u != u'.' && u != u' '; });
    if (first == name.end()) return {};
    const std::uint16_t c = *first;
    if (c < 0x80) {
        constexpr std::u16string_view not_in_short_names = u"+,;=[]";
        if (not_in_short_names.find(static_cast<char16_t>(c)) != std::u16string_view::npos) return {'_'};
        return {cp437_to_upper(static_cast<std::uint8_t>(c))};
    }
    const auto byte = cp437_byte(c);
    if (!byte) return {'_'};
    return {cp437_to_upper(*byte), '_'};
}

}  // namespace

void FatLongNameRun::add(const std::uint8_t* slot) {
    if (slots_.size() > lfn::max_entries) slots_.erase(slots_.begin());
    Slot s;
    std::copy(slot, slot + s.size(), s.begin());
    slots_.push_back(s);
}

FatLongNameRun::Names FatLongNameRun::names_for(const std::uint8_t* short_slot) const {
    Names names;
    names.short_name = fat_short_name(short_slot);
    names.name = names.short_name;
    if (slots_.empty()) return names;
    std::vector<std::uint16_t> units;

    if (short_slot[dir::name] != dir::deleted) {
        const std::uint8_t sum = fat_short_name_checksum(short_slot + dir::name);
        // Nearest first: ordinal 1, 2, ... up to the one marked last.
        for (std::size_t k = 1; k <= std::min(slots_.size(), lfn::max_entries); ++k) {
            const Slot& s = slots_[slots_.size() - k];
            const auto ordinal = static_cast<std::uint8_t>(s[lfn::ordinal] & ~lfn::last_entry);
            if (s[lfn::ordinal] == dir::deleted || ordinal != k || s[lfn::checksum] != sum) return names;
            append_units(s.data(), units);
            if (s[lfn::ordinal] & lfn::last_entry) {
                if (const auto name = name_of(units)) names.name = utf16_to_utf8(name->data(), name->size());
                return names;
            }
        }
        return names;
    }

    // Deletion overwrote the ordinals, so the run is the deleted slots with the nearest one's
    // checksum; more than a name can use means they are not one name.
    const std::uint8_t sum = slots_.back()[lfn::checksum];
    std::size_t count = 0;
    for (auto it = slots_.rbegin(); it != slots_.rend(); ++it, ++count) {
        if ((*it)[lfn::ordinal] != dir::deleted || (*it)[lfn::checksum] != sum) break;
        append_units(it->data(), units);
    }
    if (count == 0 || count > lfn::max_entries) return names;
    const auto name = name_of(units);
    if (!name) return names;
    std::array<std::uint8_t, dir::name_length> restored;
    std::copy(short_slot + dir::name, short_slot + dir::name + restored.size(), restored.begin());
    for (const std::uint8_t candidate : first_byte_candidates(*name)) {
        restored[0] = candidate;
        if (fat_short_name_checksum(restored.data()) != sum) continue;
        names.short_name = fat_short_name(short_slot, candidate);
        names.name = utf16_to_utf8(name->data(), name->size());
        return names;
    }
    return names;
}

}  // namespace tarnvik::scan
