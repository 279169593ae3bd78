// Short names: case flags, the 0x05 escape, code page 437, and the VFAT checksum.
#include "scan/FatShortName.h"

#include <array>

#include "common/CodePage437.h"
#include "scan/FatDirEntryLayout.h"

namespace tarnvik::scan {

std::string fat_short_name(const std::uint8_t* slot, std::uint8_t first_byte) {
    namespace dir = fat_dir;
    // A copy, because the first byte and the case of the letters change below while the slot stays
    // as stored.
    std::array<std::uint8_t, dir::name_length> raw{};
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = slot[dir::name + i];
    // The deleted mark is tested before the escape is undone. The other way round, a live name
    // stored with 0x05 would turn into 0xE5 and then be taken for a deleted one.
    if (raw[0] == dir::deleted) raw[0] = first_byte != 0 ? first_byte : '?';
    else if (raw[0] == dir::escaped_e5) raw[0] = dir::deleted;
    const std::uint8_t flags = slot[dir::case_flags];

    std::string base, ext;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == ' ') continue;
        const bool in_base = i < dir::base_length;
        const bool lower = (flags & (in_base ? dir::lower_base : dir::lower_extension)) != 0;
        (in_base ? base : ext) += static_cast<char>(lower ? cp437_to_lower(raw[i]) : raw[i]);
    }
    const std::string text = ext.empty() ? base : base + "." + ext;
    return cp437_to_utf8(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::uint8_t fat_short_name_checksum(const std::uint8_t* name11) {
    std::uint8_t sum = 0;
    // Rotates the sum right by one bit, adds the byte and drops the carry: sum 0x03 and byte 0x41
    // give 0x80 + 0x01 + 0x41 = 0xC2.
    for (std::size_t i = 0; i < fat_dir::name_length; ++i)
        sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + name11[i]);
    return sum;
}

}  // namespace tarnvik::scan
