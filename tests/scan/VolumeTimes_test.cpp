// The times the quick scan lists, from each file system's own fields: the on-disk forms decoded
// alone, then volumes whose files were given their times with touch and copied with them kept
// (mcopy -m, cp --preserve=timestamps through exfat-fuse and ntfs-3g), some deleted afterwards,
// compared with the times set and with what fls and istat read.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

#include "scan/ExfatParser.h"
#include "scan/FatParser.h"
#include "scan/FileTimes.h"
#include "scan/NtfsParser.h"
#include "tests/scan/CraftedFat.h"
#include "tests/support/LoopDevice.h"
#include "tests/support/MemoryBlockSource.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using scan::FileTimes;
using scan::ScanEntry;
using scan::ScanResults;
using testkit::run_command;
using testkit::run_or_fail;
using testkit::shell_quote;
namespace fs = std::filesystem;

namespace {

FileTime at(int y, unsigned mo, unsigned d, unsigned h = 0, unsigned mi = 0, unsigned s = 0, std::uint32_t ticks = 0) {
    return FileTime::from_civil(CivilTime{y, mo, d, h, mi, s, ticks});
}

std::string q(const fs::path& p) { return shell_quote(p.string()); }

const ScanEntry* find(const ScanResults& r, const std::string& path) {
    for (const auto& e : r.entries)
        if (e.path == path) return &e;
    return nullptr;
}

// As fls and istat print a time: whole seconds, or zeros for none.
std::string seconds_text(FileTime t) { return t.known() ? second_text(t) : "0000-00-00 00:00:00"; }

// fls -l -r -p -z UTC: by path, the modified, accessed, changed and created columns.
std::map<std::string, std::array<std::string, 4>> fls_times(const fs::path& image) {
    std::map<std::string, std::array<std::string, 4>> out;
    const auto r = run_command("fls -l -r -p -z UTC " + q(image));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
        if (fields.size() < 6) continue;
        std::array<std::string, 4> times;
        for (int i = 0; i < 4; ++i) times[i] = fields[2 + i].substr(0, 19);
        out["/" + fields[1]] = times;
    }
    return out;
}

ScanResults parse_image(const scan::IFileSystemParser& parser, const fs::path& image, std::uint32_t sector = 512) {
    const auto bytes = testkit::read_file_bytes(image);
    testkit::MemoryBlockSource source(bytes, sector);
    EXPECT_TRUE(parser.probe(source));
    return parser.parse(source);
}

FileTime now() {
    return FileTime::from_unix(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

}  // namespace

TEST(VolumeTimeFields, FatWordsDecodeToLocalTimesOrNone) {
    // date: day | month << 5 | (year - 1980) << 9; time: seconds / 2 | minutes << 5 | hours << 11.
    const auto date = [](int y, unsigned m, unsigned d) { return static_cast<std::uint16_t>(d | m << 5 | (y - 1980) << 9); };
    const auto time = [](unsigned h, unsigned m, unsigned s2) { return static_cast<std::uint16_t>(s2 | m << 5 | h << 11); };
    const struct {
        std::uint16_t date, time;
        std::uint8_t ten_ms;
        FileTime expected;
    } cases[] = {
        {date(2023, 7, 14), time(10, 22, 16), 0, at(2023, 7, 14, 10, 22, 32)},
        {date(2023, 7, 14), time(10, 22, 16), 199, at(2023, 7, 14, 10, 22, 33, 9'900'000)},  // + 1.99 s
        {date(1980, 1, 1), 0, 0, at(1980, 1, 1)},
        {date(2107, 12, 31), time(23, 59, 29), 0, at(2107, 12, 31, 23, 59, 58)},
        {date(2024, 2, 29), time(0, 0, 0), 0, at(2024, 2, 29)},
        {0, time(10, 0, 0), 0, {}},                // no date: no time
        {date(2023, 2, 29), 0, 0, {}},             // not a day
        {date(2023, 0, 1), 0, 0, {}},              // month 0
        {date(2023, 7, 14), time(24, 0, 0), 0, {}},
        {date(2023, 7, 14), time(10, 60, 0), 0, {}},
        {date(2023, 7, 14), time(10, 0, 30), 0, {}},  // a 60th second
        {date(2023, 7, 14), 0, 200, {}},              // more than the 10 ms units reach
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.date) + " " + std::to_string(c.time) + " " + std::to_string(c.ten_ms));
        const scan::StoredTime t = scan::fat_time(c.date, c.time, c.ten_ms);
        EXPECT_EQ(t.time, c.expected);
        EXPECT_TRUE(t.local);  // FAT keeps no zone
    }
}

TEST(VolumeTimeFields, ExfatOffsetsPlaceTimesInUtc) {
    const std::uint32_t stamp = (((2023u - 1980) << 9 | 7u << 5 | 14u) << 16) | (10u << 11 | 22u << 5 | 16u);
    const struct {
        std::uint8_t ten_ms, offset;
        FileTime expected;
        bool local;
    } cases[] = {
        {0, 0x00, at(2023, 7, 14, 10, 22, 32), true},          // no offset recorded: local
        {0, 0x80, at(2023, 7, 14, 10, 22, 32), false},         // UTC itself
        {150, 0x88, at(2023, 7, 14, 8, 22, 33, 5'000'000), false},  // +2:00, 1.5 s more
        {0, 0x80 | 0x7C, at(2023, 7, 14, 11, 22, 32), false},  // -1:00 (seven bits, two's complement)
        {0, 0x80 | 0x40, at(2023, 7, 14, 26 - 16, 22, 32).plus_seconds(16 * 3600), false},  // -16:00, the far west
        {0, 0x04, at(2023, 7, 14, 10, 22, 32), true},  // an offset without its valid bit counts for nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset));
        const scan::StoredTime t = scan::exfat_time(stamp, c.ten_ms, c.offset);
        EXPECT_EQ(rfc3339_utc(t.time), rfc3339_utc(c.expected));
        EXPECT_EQ(t.local, c.local);
    }
    EXPECT_FALSE(scan::exfat_time(0, 0, 0x80).time.known());
    EXPECT_FALSE(scan::ntfs_time(0).time.known());  // a time never set
    EXPECT_EQ(scan::ntfs_time(133'337'000'001'234'567ULL).time.ticks(), 133'337'000'001'234'567ULL);
}

TEST(VolumeTimeFields, TimesAVolumeDoesNotHoldStayAbsent) {
    // A hand-made entry with a modification time and nothing else: no made-up 1980 or 1601.
    testkit::CraftedFat v;
    v.put_slot(2, 0, "PLAIN   TXT", 0x20, 3, 10);
    v.set_chain({3});
    namespace dir = scan::fat_dir;
    const std::uint64_t slot = v.cluster_offset(2);
    v.put16(slot + dir::write_date, static_cast<std::uint16_t>(14 | 7 << 5 | (2023 - 1980) << 9));
    v.put16(slot + dir::write_time, static_cast<std::uint16_t>(10 << 11));
    testkit::MemoryBlockSource source(v.bytes(), 512);
    const auto r = scan::FatParser(scan::FatType::Fat32).parse(source);
    ASSERT_EQ(r.entries.size(), 1u);
    const FileTimes& t = r.entries[0].times;
    EXPECT_EQ(t.modified, at(2023, 7, 14, 10));
    EXPECT_FALSE(t.created.known());
    EXPECT_FALSE(t.accessed.known());
    EXPECT_FALSE(t.changed.known());
    EXPECT_EQ(r.entries[0].name_times.get(), nullptr);
}

// FAT: mtools writes the local time of its own TZ. Written in UTC the volume's wall-clock times
// are the UTC ones set; written in Berlin they read back in UTC only through Berlin's rules.
TEST(VolumeTimesReal, FatTimesAsMcopyKeptThem) {
    TARNVIK_REQUIRE_TOOLS("mkfs.vfat", "mcopy", "mmd", "mdel", "fls");
    testkit::TempDir dir;
    const fs::path image = dir / "fat.img";
    const struct {
        const char* name;
        const char* touched;  // UTC
        FileTime expected;    // FAT keeps even seconds
        bool deleted;
    } files[] = {
        {"SUMMER.TXT", "2023-07-14 10:22:33", at(2023, 7, 14, 10, 22, 32), false},
        {"WINTER.TXT", "2019-01-02 03:04:04", at(2019, 1, 2, 3, 4, 4), false},
        {"LEAP.TXT", "2024-02-29 23:59:59", at(2024, 2, 29, 23, 59, 58), false},
        {"GONE.TXT", "2021-05-06 07:08:10", at(2021, 5, 6, 7, 8, 10), true},
    };
    for (const char* zone : {"UTC", "Europe/Berlin"}) {
        SCOPED_TRACE(zone);
        std::string script = "truncate -s 40M " + q(image) + " && mkfs.vfat -F 32 " + q(image) + " >/dev/null && mmd -i " +
                             q(image) + " ::/DIR";
        for (const auto& f : files) {
            const fs::path local = dir / f.name;
            testkit::write_file_bytes(local, testkit::pseudo_random_bytes(700, 1));
            script += " && touch -d '" + std::string(f.touched) + " UTC' " + q(local) + " && TZ=" + zone +
                      " mcopy -m -i " + q(image) + " " + q(local) + " ::/DIR/";
        }
        script += " && mdel -i " + q(image) + " ::/DIR/GONE.TXT";
        ASSERT_TRUE(run_or_fail("rm -f " + q(image) + " && " + script));

        ScanResults r = parse_image(scan::FatParser(scan::FatType::Fat32), image);
        const bool in_utc = std::string(zone) == "UTC";
        {
            testkit::ScopedTimeZone machine(zone);
            if (!machine.set()) GTEST_SKIP() << "the machine's zone is set through TZ on POSIX systems only";
            // The default reads them as UTC; the machine's zone is the one mtools wrote them in.
            scan::apply_local_time_zone(r, in_utc ? LocalTimeZone() : LocalTimeZone::system());
        }
        const auto fls = fls_times(image);
        for (const auto& f : files) {
            SCOPED_TRACE(f.name);
            const ScanEntry* e = nullptr;
            for (const auto& entry : r.entries)
                if (entry.path.ends_with(std::string(f.name).substr(1)) && entry.deleted == f.deleted) e = &entry;
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(rfc3339_utc(e->times.modified), rfc3339_utc(f.expected));
            EXPECT_EQ(e->times.local, 0) << "placed in UTC";
            EXPECT_TRUE(e->times.created.known());
            // The access date is a day alone: mcopy gives it the day of the modification, whose
            // midnight in the writer's zone lies less than a day before the modification.
            EXPECT_LE(e->times.accessed, e->times.modified);
            EXPECT_GT(e->times.accessed.plus_seconds(86'400), e->times.modified);
            if (in_utc) {
                EXPECT_EQ(rfc3339_utc(e->times.accessed).substr(10), "T00:00:00Z");
            }
            if (f.deleted || !in_utc) continue;
            // fls reads FAT times as local time too; in UTC it must agree with these.
            const auto it = fls.find(e->path);
            ASSERT_NE(it, fls.end()) << e->path;
            EXPECT_EQ(it->second[0], seconds_text(e->times.modified));
            EXPECT_EQ(it->second[1], seconds_text(e->times.accessed));
            EXPECT_EQ(it->second[3], seconds_text(e->times.created));
        }
    }
}

// exFAT: exfat-fuse writes local time with the UTC offset of its zone, 10 ms units and all.
TEST(VolumeTimesReal, ExfatTimesWithTheirUtcOffsets) {
    TARNVIK_REQUIRE_LOOP_DEVICES();
    TARNVIK_REQUIRE_TOOLS("mkfs.exfat", "mount.exfat-fuse");
    if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "needs FUSE (/dev/fuse)";
    testkit::TempDir dir;
    const fs::path image = dir / "exfat.img", mnt = dir / "mnt";
    ASSERT_TRUE(run_or_fail("truncate -s 16M " + q(image)));
    std::string error;
    auto loop = testkit::LoopDevice::attach(image, error);
    ASSERT_TRUE(loop) << error;
    ASSERT_TRUE(run_or_fail("mkfs.exfat " + shell_quote(loop->node()) + " >/dev/null"));
    // Berlin, so that the offset written is not zero and the wall-clock times are not UTC's.
    if (!loop->mount("TZ=Europe/Berlin mount.exfat-fuse " + shell_quote(loop->node()) + " " + q(mnt), mnt, error))
        GTEST_SKIP() << "exfat-fuse cannot mount here: " << error;
    const FileTime before = now();
    const struct {
        const char* name;
        const char* modified;
        const char* accessed;
        FileTime expected_modified, expected_accessed;
    } files[] = {
        {"summer.bin", "2023-07-14 10:22:33", "2024-01-05 06:07:09", at(2023, 7, 14, 10, 22, 33), at(2024, 1, 5, 6, 7, 8)},
        {"winter.bin", "2022-12-24 18:00:00", "2022-12-25 08:30:00", at(2022, 12, 24, 18), at(2022, 12, 25, 8, 30)},
        {"gone.bin", "2020-03-04 05:06:07", "2020-03-04 05:06:07", at(2020, 3, 4, 5, 6, 7), at(2020, 3, 4, 5, 6, 6)},
    };
    ASSERT_TRUE(run_or_fail("mkdir " + q(mnt / "photos")));
    for (const auto& f : files) {
        const fs::path local = dir / f.name;
        testkit::write_file_bytes(local, testkit::pseudo_random_bytes(9000, 2));
        ASSERT_TRUE(run_or_fail("touch -m -d '" + std::string(f.modified) + " UTC' " + q(local) + " && touch -a -d '" +
                                f.accessed + " UTC' " + q(local) + " && cp --preserve=timestamps " + q(local) + " " +
                                q(mnt / "photos")));
    }
    ASSERT_TRUE(run_or_fail("rm " + q(mnt / "photos/gone.bin")));
    loop->detach();

    const ScanResults r = parse_image(scan::ExfatParser(), image);
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const ScanEntry* e = find(r, std::string("/photos/") + f.name);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->deleted, std::string(f.name) == "gone.bin");
        EXPECT_EQ(e->times.local, 0) << "every time has its offset";
        // The modification keeps 10 ms units, the access 2 s steps.
        EXPECT_EQ(rfc3339_utc(e->times.modified), rfc3339_utc(f.expected_modified));
        EXPECT_EQ(rfc3339_utc(e->times.accessed), rfc3339_utc(f.expected_accessed));
        // cp cannot set a creation time: the file's was made just now.
        EXPECT_GE(e->times.created.plus_seconds(2), before);
        EXPECT_LE(e->times.created, now().plus_seconds(2));
        EXPECT_FALSE(e->times.changed.known());
    }
}

// NTFS: the standard information's four times to 100 ns, the file-name attribute's apart.
TEST(VolumeTimesReal, NtfsTimesAsFlsAndIstatReadThem) {
    TARNVIK_REQUIRE_TOOLS("mkntfs", "ntfs-3g", "fusermount", "fls", "istat");
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "needs FUSE (/dev/fuse)";
    testkit::TempDir dir;
    const fs::path image = dir / "ntfs.img", mnt = dir / "mnt";
    ASSERT_TRUE(run_or_fail("truncate -s 16M " + q(image) + " && mkntfs -F -Q " + q(image) + " >/dev/null"));
    fs::create_directories(mnt);
    const auto mounted = run_command("ntfs-3g " + q(image) + " " + q(mnt));
    if (mounted.exit_code != 0) GTEST_SKIP() << "ntfs-3g cannot mount here: " << mounted.output;
    const std::string script =
        "cd " + q(mnt) + " && mkdir -p docs/old && head -c 20000 /dev/urandom > docs/report.bin && "
        "touch -m -d '2023-07-14 10:22:33.123456789 UTC' docs/report.bin && "
        "touch -a -d '2024-01-01 01:02:03.5 UTC' docs/report.bin && echo small > docs/note.txt && "
        "touch -d '2001-09-09 01:46:40 UTC' docs/note.txt && head -c 9000 /dev/urandom > docs/old/gone.bin && "
        "touch -d '1999-12-31 23:59:59.9999999 UTC' docs/old/gone.bin && rm docs/old/gone.bin";
    const auto filled = run_command(script);
    run_command("fusermount -u " + q(mnt));
    ASSERT_EQ(filled.exit_code, 0) << filled.output;

    const ScanResults r = parse_image(scan::NtfsParser(), image);
    const struct {
        const char* path;
        FileTime modified, accessed;
        bool deleted;
    } files[] = {
        {"/docs/report.bin", at(2023, 7, 14, 10, 22, 33, 1'234'567), at(2024, 1, 1, 1, 2, 3, 5'000'000), false},
        {"/docs/note.txt", at(2001, 9, 9, 1, 46, 40), at(2001, 9, 9, 1, 46, 40), false},
        {"/docs/old/gone.bin", at(1999, 12, 31, 23, 59, 59, 9'999'999), at(1999, 12, 31, 23, 59, 59, 9'999'999), true},
    };
    const auto fls = fls_times(image);
    for (const auto& f : files) {
        SCOPED_TRACE(f.path);
        const ScanEntry* e = find(r, f.path);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->deleted, f.deleted);
        EXPECT_EQ(rfc3339_utc(e->times.modified), rfc3339_utc(f.modified));
        EXPECT_EQ(rfc3339_utc(e->times.accessed), rfc3339_utc(f.accessed));
        EXPECT_TRUE(e->times.created.known());
        EXPECT_TRUE(e->times.changed.known());
        EXPECT_EQ(e->times.local, 0);
        // The name was written when the file was made; touch changes only the standard information.
        const FileTimes* name = e->name_times.get();
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->created, e->times.created);
        EXPECT_NE(name->modified, e->times.modified);
        if (f.deleted) continue;
        const auto it = fls.find(f.path);
        ASSERT_NE(it, fls.end());
        EXPECT_EQ(it->second[0], seconds_text(e->times.modified));
        EXPECT_EQ(it->second[1], seconds_text(e->times.accessed));
        EXPECT_EQ(it->second[2], seconds_text(e->times.changed));
        EXPECT_EQ(it->second[3], seconds_text(e->times.created));
        // istat prints both sets to 100 ns: the file-name attribute's second.
        const auto istat = run_command("istat -z UTC " + q(image) + " " + std::to_string(e->inode));
        const std::string name_part = istat.output.substr(istat.output.find("$FILE_NAME Attribute Values"));
        const auto created_at = name_part.find("Created:\t");
        ASSERT_NE(created_at, std::string::npos) << istat.output;
        EXPECT_EQ(name_part.substr(created_at + 9, 19), second_text(name->created));
    }
}
