// One File directory entry set of exFAT (File entry, Stream Extension, File Name entries),
// decoded from a run of a directory's 32-byte entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "scan/FileTimes.h"

namespace tarnvik::scan {

struct ExfatEntrySet {
    enum class Outcome {
        NotASet,   // no set starts here: move on by one entry
        NeedMore,  // a set may start here but runs past the entries given so far
        Set,       // decoded; the set covers entry_count entries
    };

    bool in_use = false;
    bool directory = false;
    bool no_fat_chain = false;
    std::uint32_t first_cluster = 0;
    std::uint64_t data_length = 0;
    std::uint64_t valid_data_length = 0;  // bytes written; those after it read as zeros
    std::string name;                     // UTF-8
    // The name is one the volume could hold: not empty, every unit it claims present in the
    // set's name entries, none of them 0 or "/", and not "." or "..". Otherwise the name is
    // unusable (a damaged set, or name entries that could not be read and came back as zeros).
    bool name_valid = false;
    FileTimes times;  // the File entry's
    std::size_t entry_count = 0;

    // entries starts at the candidate File entry and holds what is known of the directory from
    // there on; more_follow says whether further entries of the directory may still be added.
    // A set that does not fit is NeedMore while more may follow, NotASet once none can.
    static Outcome decode(std::span<const std::uint8_t> entries, bool more_follow, ExfatEntrySet& out);
};

}  // namespace tarnvik::scan
