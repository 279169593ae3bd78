// The tests that pick out, in raw sectors, the structures the lost-volume search looks for:
// FAT directory sectors and the first sector of a FAT directory, exFAT File entry sets with
// their checksum, and the first bytes that make a sector worth a closer look. Each decides from
// the bytes given alone and never reads outside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarnvik::lost {

inline constexpr std::size_t kSectorBytes = 512;  // the search's unit: every format starts its structures on one

// Whether one 32-byte slot of a FAT directory holds what a formatter or a driver writes there:
// a long-name slot with sane ordinal, type and cluster fields, or a short entry whose name
// bytes, reserved bits and size fit one. The end mark (first byte 0) is not a slot.
bool fat_slot_plausible(const std::uint8_t* slot);

enum class FatSectorKind {
    None,
    Entries,         // a sector of directory entries within a directory
    DirectoryStart,  // the first sector of a directory: "." and ".." lead it
};

struct FatSector {
    FatSectorKind kind = FatSectorKind::None;
    std::uint32_t cluster = 0;  // DirectoryStart: the directory's first cluster ("."),
    std::uint32_t parent = 0;   // and its parent's ("..": 0 for the root)
};

// A 512-byte sector read as FAT directory entries: every slot up to an end mark plausible, only
// end marks after it, and at least one short entry among them.
FatSector classify_fat_sector(std::span<const std::uint8_t> sector);

// The exFAT set checksum of the entries (the File entry's own checksum bytes left out).
std::uint16_t exfat_set_checksum(std::span<const std::uint8_t> entries);

// Whether the set starting at entries[0] (File entry, Stream Extension, File Name entries)
// has the checksum its File entry records. A deleted set cleared the in-use bit of every entry
// after its checksum was made, so it is checked with those bits set again.
bool exfat_set_checksum_holds(std::span<const std::uint8_t> entries);

// The cheap first test of an exFAT set at entries[0] (at least 64 bytes): a File entry with a
// plausible secondary count, followed by a Stream Extension whose name length fits it.
bool exfat_set_candidate(const std::uint8_t* entries);

}  // namespace tarnvik::lost
