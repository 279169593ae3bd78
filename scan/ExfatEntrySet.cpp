// Decoding of one exFAT File entry set from a run of directory entries.
#include "scan/ExfatEntrySet.h"

#include "scan/ReadExact.h"

namespace tarnvik::scan {
namespace {

constexpr std::size_t kEntry = 32;
constexpr std::uint8_t kInUse = 0x80;
constexpr std::uint8_t kFileType = 0x05;
constexpr std::uint8_t kStreamType = 0x40;
constexpr std::uint8_t kDirectoryAttribute = 0x10;
constexpr std::uint8_t kNoFatChain = 0x02;
constexpr std::size_t kUnitsPerNameEntry = 15;

}  // namespace

ExfatEntrySet::Outcome ExfatEntrySet::decode(std::span<const std::uint8_t> entries, bool more_follow,
                                             ExfatEntrySet& out) {
    if (entries.size() < kEntry) return more_follow ? Outcome::NeedMore : Outcome::NotASet;
    const std::uint8_t* file = entries.data();
    if (file[0] == 0 || (file[0] & 0x7F) != kFileType) return Outcome::NotASet;
    const std::size_t secondary = file[1];
    if (secondary == 0) return Outcome::NotASet;
    const std::size_t count = 1 + secondary;  // at most 256 entries
    if (count * kEntry > entries.size()) return more_follow ? Outcome::NeedMore : Outcome::NotASet;
    const std::uint8_t* stream = file + kEntry;
    if ((stream[0] & 0x7F) != kStreamType) return Outcome::NotASet;

    out.in_use = (file[0] & kInUse) != 0;
    out.directory = (file[4] & kDirectoryAttribute) != 0;
    out.no_fat_chain = (stream[1] & kNoFatChain) != 0;
    out.first_cluster = le32(stream + 20);
    out.data_length = le64(stream + 24);
    out.entry_count = count;

    // Name entries follow the stream extension; their types are not checked.
    const std::size_t name_length = stream[3];
    out.name.clear();
    out.name.reserve(name_length);
    for (std::size_t i = 2; i < count && out.name.size() < name_length; ++i) {
        const std::uint8_t* units = file + i * kEntry + 2;
        for (std::size_t u = 0; u < kUnitsPerNameEntry && out.name.size() < name_length; ++u) {
            const std::uint16_t unit = le16(units + 2 * u);
            out.name.push_back(unit < 128 ? static_cast<char>(unit) : '?');
        }
    }
    return Outcome::Set;
}

}  // namespace tarnvik::scan
