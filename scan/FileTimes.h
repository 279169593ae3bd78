// The times of a found file as its volume keeps them, and the decoders of the on-disk forms:
// FAT's date and time words, exFAT's timestamps with their 10 ms parts and UTC offsets, NTFS's
// 100 ns counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/FileTime.h"
#include "common/LocalTimeZone.h"

namespace tarnvik::scan {

// A time as decoded from the disk: local when the volume stored it without a zone.
struct StoredTime {
    FileTime time;
    bool local = false;
};

struct FileTimes {
    enum Which : std::uint8_t { Modified = 1, Created = 2, Accessed = 4, Changed = 8 };

    FileTime modified;
    FileTime created;
    FileTime accessed;  // FAT: a date alone, at midnight
    FileTime changed;   // NTFS: the last change of the file's record; absent elsewhere
    // The Which bits of the times stored as local time without a zone: until to_utc places
    // them they hold the wall-clock time as if it were UTC.
    std::uint8_t local = 0;

    void set(Which which, StoredTime t);
    // Moves the local times to UTC as zone reads them; they are then local no more.
    void to_utc(const LocalTimeZone& zone);
    bool any() const { return modified.known() || created.known() || accessed.known() || changed.known(); }
};

// A second set of times that only some entries have (an NTFS file-name attribute keeps its own
// copy): held apart so that an entry without one pays for one pointer. Copies are deep.
class SecondTimes {
public:
    SecondTimes() = default;
    SecondTimes(const SecondTimes& other) : times_(other.times_ ? std::make_unique<FileTimes>(*other.times_) : nullptr) {}
    SecondTimes& operator=(const SecondTimes& other) {
        if (this != &other) times_ = other.times_ ? std::make_unique<FileTimes>(*other.times_) : nullptr;
        return *this;
    }
    SecondTimes(SecondTimes&&) noexcept = default;
    SecondTimes& operator=(SecondTimes&&) noexcept = default;

    void set(const FileTimes& times) { times_ = std::make_unique<FileTimes>(times); }
    const FileTimes* get() const { return times_.get(); }

private:
    std::unique_ptr<FileTimes> times_;
};

// FAT: a date word (day, month, years since 1980), a time word (2 s steps, minutes, hours) and
// the 10 ms units (0 to 199) that creation times add. Always local; absent when the date is 0
// or a field is out of range.
StoredTime fat_time(std::uint16_t date, std::uint16_t time, std::uint8_t ten_ms = 0);
// exFAT: a timestamp laid out as FAT's date and time words (date in the high half), its 10 ms
// units and its UTC offset byte (bit 7: valid; bits 0-6: signed, in 15-minute steps). With a
// valid offset the time is UTC; without one it is local. Absent when the timestamp is 0.
StoredTime exfat_time(std::uint32_t timestamp, std::uint8_t ten_ms, std::uint8_t utc_offset);
// NTFS: 100 ns units since 1601 in UTC; 0 is a time never set.
StoredTime ntfs_time(std::uint64_t ticks);

// The times of a 32-byte FAT short-name directory entry.
FileTimes fat_entry_times(const std::uint8_t* entry);
// The times of a 32-byte exFAT File directory entry.
FileTimes exfat_file_entry_times(const std::uint8_t* entry);
// The four NTFS times that start at byte `at` of bytes (ntfs_times::size of them), or none when
// they do not lie inside.
FileTimes ntfs_times_at(const std::uint8_t* bytes, std::size_t size, std::size_t at);

}  // namespace tarnvik::scan
