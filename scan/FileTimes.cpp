/*
 * Turns the timestamps stored in FAT, exFAT and NTFS entries into one set of file times. Each
 * decoder yields a time together with a flag that says whether it is still local time, and
 * FileTimes::set files both under the right kind. Times without a known UTC offset stay local
 * until to_utc is called with a zone, which converts just the flagged ones. The exFAT decoder
 * builds on the FAT one and then applies the stored offset.
 */
#include "scan/FileTimes.h"

#include "common/ByteReader.h"
#include "scan/ExfatEntryLayout.h"
#include "scan/FatDirEntryLayout.h"
#include "scan/NtfsAttributeLayout.h"

namespace tarnvik::scan {

// The values of Which are used as bits of the mask local. An unknown time is never flagged, so
// to_utc leaves it alone, and setting a time again replaces its old flag.
void FileTimes::set(Which which, StoredTime t) {
    switch (which) {
    case Modified: modified = t.time; break;
    case Created: created = t.time; break;
    case Accessed: accessed = t.time; break;
    case Changed: changed = t.time; break;
    }
    if (t.local && t.time.known()) local |= which;
    else local &= static_cast<std::uint8_t>(~which);
}

void FileTimes::to_utc(const LocalTimeZone& zone) {
    if (local == 0) return;
    if (local & Modified) modified = zone.to_utc(modified);
    if (local & Created) created = zone.to_utc(created);
    if (local & Accessed) accessed = zone.to_utc(accessed);
    if (local & Changed) changed = zone.to_utc(changed);
    // With the flags cleared, a second call changes nothing instead of shifting the times twice.
    local = 0;
}

StoredTime fat_time(std::uint16_t date, std::uint16_t time, std::uint8_t ten_ms) {
    StoredTime t;
    t.local = true;
    // A zero date means no time was stored; the fine part runs from 0 to 199 because it spans two
    // seconds.
    if (date == 0 || ten_ms > 199) return t;
    CivilTime c;
    c.year = 1980 + (date >> 9);
    c.month = (date >> 5) & 0x0F;
    c.day = date & 0x1F;
    c.hour = time >> 11;
    c.minute = (time >> 5) & 0x3F;
    const unsigned two_seconds = time & 0x1F;
    if (two_seconds > 29) return t;
    // The stored seconds come in steps of two, and the fine part adds the odd second and the rest:
    // 10 and 150 give 21 seconds and 50 * 100,000 = 5,000,000 ticks, half a second.
    c.second = two_seconds * 2 + ten_ms / 100;
    c.ticks = static_cast<std::uint32_t>(ten_ms % 100) * 100'000;
    t.time = FileTime::from_civil(c);
    return t;
}

StoredTime exfat_time(std::uint32_t timestamp, std::uint8_t ten_ms, std::uint8_t utc_offset) {
    StoredTime t = fat_time(static_cast<std::uint16_t>(timestamp >> 16), static_cast<std::uint16_t>(timestamp), ten_ms);
    // Without the top bit the offset is not valid, and the time stays local for to_utc to convert.
    if (!(utc_offset & 0x80) || !t.time.known()) return t;
    // Seven bits, two's complement: -64 to 63 quarters of an hour.
    const int quarters = (utc_offset & 0x40) ? static_cast<int>(utc_offset & 0x7F) - 128 : utc_offset & 0x7F;
    // The offset is what local time is ahead of UTC, so it is subtracted: 0xFC gives 124 - 128 =
    // -4 quarters, and the time moves one hour forward.
    t.time = t.time.plus_seconds(-std::int64_t{quarters} * 15 * 60);
    t.local = false;
    return t;
}

StoredTime ntfs_time(std::uint64_t ticks) { return StoredTime{FileTime::from_ticks(ticks), false}; }

FileTimes fat_entry_times(const std::uint8_t* entry) {
    namespace dir = fat_dir;
    const common::ByteReader e(entry, dir::size);
    FileTimes t;
    t.set(FileTimes::Modified, fat_time(e.le16(dir::write_date), e.le16(dir::write_time)));
    t.set(FileTimes::Created, fat_time(e.le16(dir::creation_date), e.le16(dir::creation_time), e.u8(dir::creation_ten_ms)));
    // FAT keeps only a date for the last access, so the time reads as midnight.
    t.set(FileTimes::Accessed, fat_time(e.le16(dir::access_date), 0));
    return t;
}

FileTimes exfat_file_entry_times(const std::uint8_t* entry) {
    namespace file = exfat_file;
    const common::ByteReader e(entry, exfat_entry::size);
    FileTimes t;
    t.set(FileTimes::Modified,
          exfat_time(e.le32(file::modified_timestamp), e.u8(file::modified_ten_ms), e.u8(file::modified_utc_offset)));
    t.set(FileTimes::Created,
          exfat_time(e.le32(file::create_timestamp), e.u8(file::create_ten_ms), e.u8(file::create_utc_offset)));
    t.set(FileTimes::Accessed, exfat_time(e.le32(file::accessed_timestamp), 0, e.u8(file::accessed_utc_offset)));
    return t;
}

FileTimes ntfs_times_at(const std::uint8_t* bytes, std::size_t size, std::size_t at) {
    const common::ByteReader b(bytes, size);
    FileTimes t;
    // If the block of times does not fit in the buffer, all of them stay unknown.
    if (!b.has(at, ntfs_times::size)) return t;
    t.set(FileTimes::Created, ntfs_time(b.le64(at + ntfs_times::creation)));
    t.set(FileTimes::Modified, ntfs_time(b.le64(at + ntfs_times::modification)));
    t.set(FileTimes::Changed, ntfs_time(b.le64(at + ntfs_times::record_change)));
    t.set(FileTimes::Accessed, ntfs_time(b.le64(at + ntfs_times::access)));
    return t;
}

}  // namespace tarnvik::scan
