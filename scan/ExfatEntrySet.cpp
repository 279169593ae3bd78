// Decoding of one exFAT File entry set from a run of directory entries.
#include "scan/ExfatEntrySet.h"

#include <algorithm>

#include "common/ByteReader.h"
#include "common/Utf16Name.h"
#include "dal/ReadExact.h"
#include "scan/ExfatEntryLayout.h"

namespace tarnvik::scan {

using common::ByteReader;

// Checks the cheap facts first (type, entry count, fit, stream extension) and writes to out only
// once all of them hold, so NotASet and NeedMore leave out as it was. A decoded set overwrites
// every field, which lets a caller reuse one object from set to set. Checksums are not compared.
ExfatEntrySet::Outcome ExfatEntrySet::decode(std::span<const std::uint8_t> entries, bool more_follow,
                                             ExfatEntrySet& out) {
    namespace entry = exfat_entry;
    if (entries.size() < entry::size) return more_follow ? Outcome::NeedMore : Outcome::NotASet;
    const std::uint8_t* file = entries.data();
    const std::uint8_t file_type = file[entry::entry_type];
    // Masking off in_use accepts live (0x85) and deleted (0x05) File entries alike.
    if (file_type == 0 || (file_type & entry::type_mask) != exfat_file::type) return Outcome::NotASet;
    const std::size_t secondary = file[exfat_file::secondary_count];
    // At least one secondary makes count 2 or more, so the fit check below also covers the read of
    // the stream entry.
    if (secondary == 0) return Outcome::NotASet;
    const std::size_t count = 1 + secondary;  // at most 256 entries
    if (count * entry::size > entries.size()) return more_follow ? Outcome::NeedMore : Outcome::NotASet;
    const std::uint8_t* stream = file + entry::size;
    if ((stream[entry::entry_type] & entry::type_mask) != exfat_stream::type) return Outcome::NotASet;

    out.in_use = (file_type & entry::in_use) != 0;
    out.directory = (file[exfat_file::file_attributes] & exfat_file::attr_directory) != 0;
    out.no_fat_chain = (stream[exfat_stream::flags] & exfat_stream::flag_no_fat_chain) != 0;
    out.first_cluster = ByteReader(stream, entry::size).le32(exfat_stream::first_cluster);
    out.data_length = ByteReader(stream, entry::size).le64(exfat_stream::data_length);
    out.valid_data_length = ByteReader(stream, entry::size).le64(exfat_stream::valid_data_length);
    out.entry_count = count;
    out.times = exfat_file_entry_times(file);

    // Name entries follow the stream extension; their types are not checked. The name is its
    // recorded number of units, a unit 0 included (and then not valid).
    const std::size_t name_length = stream[exfat_stream::name_length];
    // name_length is 8 bits, so 255 units hold the longest name.
    std::uint16_t units[255];
    std::size_t taken = 0;
    // A length of 20 takes 15 units from entry 2 and 5 from entry 3.
    for (std::size_t i = 2; i < count && taken < name_length; ++i) {
        const std::uint8_t* entry_units = file + i * entry::size + exfat_name::file_name;
        for (std::size_t u = 0; u < exfat_name::units_per_entry && taken < name_length; ++u)
            units[taken++] = ByteReader(entry_units, 2 * exfat_name::units_per_entry).le16(2 * u);
    }
    out.name = utf16_to_utf8(units, taken);
    const bool dots = (taken == 1 && units[0] == u'.') || (taken == 2 && units[0] == u'.' && units[1] == u'.');
    // With too few name entries taken falls short: length 40 over two of them gives 30, and the
    // name is invalid.
    out.name_valid = name_length > 0 && taken == name_length && !dots &&
                     std::none_of(units, units + taken, [](std::uint16_t u) { return u == 0 || u == u'/'; });
    // An unusable name still yields Set; the caller decides by name_valid.
    return Outcome::Set;
}

}  // namespace tarnvik::scan
