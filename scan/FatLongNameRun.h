// The VFAT long-name entries that precede a short-name entry in a FAT directory, and the long
// name they give it when they belong to it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "scan/FatDirEntryLayout.h"

namespace tarnvik::scan {

class FatLongNameRun {
public:
    // A long-name slot (attribute 0x0F), in directory order. Only the slots right before the
    // next short entry can belong to it, so no more than one run's worth is kept.
    void add(const std::uint8_t* slot);
    // Any other slot ends the run.
    void clear() { slots_.clear(); }

    struct Names {
        std::string name;        // the long name, or the short name when there is none
        std::string short_name;  // the 8.3 name
    };
    // The names of this short-name slot. A live entry takes a live run whose ordinals count
    // down to 1 next to it, from an entry marked last, all with its checksum. A deleted entry
    // takes the deleted long-name slots right before it that share one checksum, but only when
    // that checksum matches its short name with the first byte restored from the long name
    // (deletion overwrote both that byte and the ordinals). Anything else gives the short name.
    Names names_for(const std::uint8_t* short_slot) const;

private:
    using Slot = std::array<std::uint8_t, fat_dir::size>;
    std::vector<Slot> slots_;  // oldest first; at most max_entries + 1
};

}  // namespace tarnvik::scan
