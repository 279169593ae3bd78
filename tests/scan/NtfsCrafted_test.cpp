// NtfsParser over hand-built records: name choice, path rules and their bounds, fixups, data
// attributes (resident across stride ends, sparse, compressed, attribute lists), grading against
// the bitmap, boot-sector geometry and the ends of the walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scan/MftRecordLayout.h"
#include "scan/NtfsAttributeLayout.h"
#include "scan/NtfsBootSector.h"
#include "scan/NtfsBootSectorLayout.h"
#include "scan/NtfsFileNameLayout.h"
#include "scan/NtfsParser.h"
#include "scan/NtfsRecord.h"
#include "scan/NtfsRunlist.h"
#include "scan/ParserSet.h"
#include "tests/scan/NtfsImageBuilder.h"
#include "tests/support/FaultInjectingBlockSource.h"
#include "tests/support/MemoryBlockSource.h"
#include "tests/support/ReadBack.h"
#include "tests/support/TestEnvironment.h"

namespace tarnvik::scan {
namespace {

using testkit::MemoryBlockSource;
using testkit::NtfsImageBuilder;
using testkit::read_back;
using Bytes = std::vector<std::uint8_t>;
using B = NtfsImageBuilder;

constexpr std::uint16_t kInUse = mft_record::flag_in_use;
constexpr std::uint16_t kDirectory = mft_record::flag_directory;

ScanResults parse(const Bytes& image, std::uint32_t sector = 512) {
    MemoryBlockSource source(image, sector);
    return NtfsParser().parse(source);
}

const ScanEntry* find_inode(const ScanResults& r, std::uint32_t inode) {
    for (const ScanEntry& e : r.entries)
        if (e.inode == inode) return &e;
    return nullptr;
}

Bytes pattern(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 13 + i / 256);
    return b;
}

std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::vector<std::string> paths_of(const ScanResults& r) {
    std::vector<std::string> p;
    for (const ScanEntry& e : r.entries) p.push_back(e.path);
    return p;
}

// Each Win32 or POSIX name is a link of its own; a DOS name is only an alias of a long one.
TEST(NtfsCraftedNames, EveryLongNameIsALinkAndDosNamesAreAliases) {
    constexpr std::uint8_t posix = ntfs_file_name::posix, win32 = ntfs_file_name::win32, dos = ntfs_file_name::dos,
                           both = ntfs_file_name::win32_and_dos;
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::uint8_t>> names;  // name, namespace
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"DOS first", {{"LONGFI~1.TXT", dos}, {"Long file name.txt", win32}}, {"/Long file name.txt"}},
        {"Win32 first", {{"Long file name.txt", win32}, {"LONGFI~1.TXT", dos}}, {"/Long file name.txt"}},
        {"DOS only: the first", {{"SHORT.TXT", dos}, {"OTHER.TXT", dos}}, {"/SHORT.TXT"}},
        {"POSIX and Win32: both, in record order", {{"posix", posix}, {"win32", win32}}, {"/posix", "/win32"}},
        {"Win32+DOS then DOS: once", {{"both", both}, {"BOTH~1", dos}}, {"/both"}},
        {"the same name twice in one folder: once", {{"same", posix}, {"same", win32}}, {"/same"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        B b;
        std::vector<Bytes> attrs;
        for (const auto& [name, ns] : c.names) attrs.push_back(B::file_name(5, u16(name), ns));
        b.put_record(16, b.record(kInUse, attrs));
        EXPECT_EQ(paths_of(parse(b.image())), c.expected);
    }
}

// A file with names in two folders (one of them also under a DOS alias): an entry under each
// path, all else the same.
TEST(NtfsCraftedNames, HardLinksInTwoFoldersAreEntriesOfTheSameFile) {
    B b;
    const std::uint64_t c0 = b.first_free_cluster();
    const Bytes content = pattern(3 * b.cluster_size() - 10, 3);
    for (std::uint64_t k = 0; k < 3; ++k)
        b.write_cluster(c0 + k, Bytes(content.begin() + static_cast<std::ptrdiff_t>(k * b.cluster_size()),
                                      content.begin() +
                                          static_cast<std::ptrdiff_t>(
                                              std::min<std::uint64_t>(content.size(), (k + 1) * b.cluster_size()))));
    b.put_record(16, b.record(kInUse | kDirectory, {B::file_name(5, u"a")}));
    b.put_record(17, b.record(kInUse | kDirectory, {B::file_name(5, u"b")}));
    b.put_record(18, b.record(kInUse, {B::file_name(16, u"f.txt", ntfs_file_name::posix),
                                       B::file_name(17, u"GEMINI~1.TXT", ntfs_file_name::dos),
                                       B::file_name(17, u"Gemini twin.txt", ntfs_file_name::win32),
                                       B::non_resident(0x80, B::runlist({{3, c0}}), content.size())}));
    const ScanResults r = parse(b.image());
    EXPECT_EQ(paths_of(r), (std::vector<std::string>{"/a", "/b", "/a/f.txt", "/b/Gemini twin.txt"}));
    ASSERT_EQ(r.entries.size(), 4u);
    const ScanEntry& first = r.entries[2];
    const ScanEntry& second = r.entries[3];
    EXPECT_EQ(first.name, "f.txt");
    EXPECT_EQ(second.name, "Gemini twin.txt");
    for (const ScanEntry* e : {&first, &second}) {
        SCOPED_TRACE(e->path);
        EXPECT_EQ(e->inode, 18u);
        EXPECT_EQ(e->size, content.size());
        EXPECT_FALSE(e->deleted);
        EXPECT_EQ(e->recoverability, Recoverability::NotDeleted);
        EXPECT_TRUE(read_back(b.image(), *e) == content);
    }
}

TEST(NtfsCraftedNames, NamesAreUtf8AndEndAtUnitZero) {
    B b;
    b.put_record(16, b.record(kInUse, {B::file_name(5, u"caf\u00e9 \U0001F600.txt")}));
    b.put_record(17, b.record(kInUse, {B::file_name(5, std::u16string(u"ab\0cd", 5))}));
    b.put_record(18, b.record(kInUse, {B::file_name(5, std::u16string{u'x', 0xD800, u'y'})}));
    b.put_record(19, b.record(kInUse, {B::file_name(5, u"\u041f\u0440\u0438\u0432\u0435\u0442 \u65e5\u672c.txt")}));
    const ScanResults r = parse(b.image());
    ASSERT_EQ(r.entries.size(), 4u);
    EXPECT_EQ(r.entries[0].name, "caf\xC3\xA9 \xF0\x9F\x98\x80.txt");
    EXPECT_EQ(r.entries[1].name, "ab");
    EXPECT_EQ(r.entries[2].name, "x\xEF\xBF\xBDy");  // an unpaired surrogate
    EXPECT_EQ(r.entries[3].path, "/\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE6\x97\xA5\xE6\x9C\xAC.txt");
}

// Records 16.. with {name, parent reference, flags, sequence number}; checks every path.
TEST(NtfsCraftedPaths, ParentChainsResolveAfterTheWalk) {
    B b;
    struct Rec {
        std::uint64_t n;
        const char* name;
        std::uint64_t parent;
        std::uint16_t parent_sequence;
        std::uint16_t flags;
        std::uint16_t sequence;
        const char* path;
    };
    const Rec recs[] = {
        {16, "child-before-parent", 30, 1, kInUse, 1, "/live/child-before-parent"},
        {17, "top", 5, 1, kInUse, 1, "/top"},
        // A deleted folder tree: freeing advanced each record's sequence number by one.
        {18, "gone", 5, 1, kDirectory, 2, "/gone"},
        {19, "in-gone", 18, 1, kInUse, 1, "/gone/in-gone"},
        {20, "sub", 18, 1, kDirectory, 2, "/gone/sub"},
        {21, "under-sub", 20, 1, 0, 2, "/gone/sub/under-sub"},
        // A deleted folder that its child knew in an earlier life, and one never freed since.
        {26, "reborn", 5, 1, kDirectory, 3, "/reborn"},
        {27, "in-earlier-life", 26, 1, 0, 2, "/Orphaned/in-earlier-life"},
        {28, "same-life", 5, 1, kDirectory, 4, "/same-life"},
        {29, "in-same-life", 28, 4, 0, 2, "/same-life/in-same-life"},
        // A deleted file is no folder, whatever its number.
        {31, "file", 5, 1, 0, 2, "/file"},
        {32, "under-file", 31, 1, 0, 2, "/Orphaned/under-file"},
        // Live folders are followed as they stand.
        {33, "live-other-life", 30, 7, kInUse, 1, "/live/live-other-life"},
        {22, "no-parent", 60, 1, kInUse, 1, "/Orphaned/no-parent"},
        // A loop is cut where the walk first comes back to a record already on its chain.
        {23, "cycle-a", 24, 1, kInUse | kDirectory, 1, "/Orphaned/cycle-b/cycle-a"},
        {24, "cycle-b", 23, 1, kInUse | kDirectory, 1, "/Orphaned/cycle-b"},
        {35, "in-cycle", 23, 1, kInUse, 1, "/Orphaned/cycle-b/cycle-a/in-cycle"},
        {25, "self", 25, 1, kInUse | kDirectory, 1, "/Orphaned/self"},
        {34, "deleted-cycle", 34, 1, kDirectory, 2, "/Orphaned/deleted-cycle"},
        {30, "live", 5, 1, kInUse | kDirectory, 1, "/live"},
    };
    for (const Rec& r : recs)
        b.put_record(r.n,
                     b.record(r.flags, {B::file_name(r.parent, u16(r.name), ntfs_file_name::win32, r.parent_sequence)},
                              0, r.sequence));
    const ScanResults results = parse(b.image());
    ASSERT_EQ(results.entries.size(), std::size(recs));
    for (const Rec& r : recs) {
        const ScanEntry* e = find_inode(results, static_cast<std::uint32_t>(r.n));
        ASSERT_NE(e, nullptr) << r.name;
        EXPECT_EQ(e->path, r.path) << r.name;
    }
}

// Depth has no bound: a chain of 300 live folders, listed children first, keeps every name.
TEST(NtfsCraftedPaths, DeepChainsKeepTheirWholePath) {
    constexpr int kDepth = 300;
    B::Geometry g;
    g.mft_records = kDepth + 40;
    g.clusters = 2048;
    B b(g);
    // Folder k at record 16 + kDepth - k, so every parent comes after its child in the walk.
    const auto folder = [](int k) { return std::uint64_t(16 + kDepth - k); };
    for (int k = 0; k < kDepth; ++k)
        b.put_record(folder(k), b.record(kInUse | kDirectory,
                                         {B::file_name(k == 0 ? 5 : folder(k - 1), u16("d" + std::to_string(k)))}));
    b.put_record(16 + kDepth + 1, b.record(kInUse, {B::file_name(folder(kDepth - 1), u"file")}));
    const ScanResults r = parse(b.image());
    const ScanEntry* file = find_inode(r, 16 + kDepth + 1);
    ASSERT_NE(file, nullptr);
    std::string expected;
    for (int k = 0; k < kDepth; ++k) expected += "/d" + std::to_string(k);
    EXPECT_EQ(file->path, expected + "/file");
    EXPECT_EQ(find_inode(r, static_cast<std::uint32_t>(folder(39)))->path.size(), expected.find("/d40"));
}

TEST(NtfsCraftedRecords, FailedFixupsSkipTheRecordAndTheWalkGoesOn) {
    B b;
    b.put_record(16, b.record(kInUse, {B::file_name(5, u"bad-stride-end")}));
    // The second stride no longer ends in the USN.
    b.image()[b.record_offset(16) + 2 * mft_record::stride - 2] ^= 0xFF;
    Bytes count_wrong = b.record(kInUse, {B::file_name(5, u"bad-count")});
    B::put16(count_wrong, mft_record::usa_count, 2);  // one entry cannot cover a 1024-byte record
    b.put_record(17, count_wrong);
    Bytes not_file = b.record(kInUse, {B::file_name(5, u"bad-magic")});
    not_file[mft_record::magic] = 'B';
    b.put_record(18, not_file);
    b.put_record(19, b.record(kInUse, {B::file_name(5, u"good")}));
    const ScanResults r = parse(b.image());
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].name, "good");
    EXPECT_EQ(r.entries[0].inode, 19u);
}

// The bytes of a resident value that crosses stride ends come back whole from its extents,
// including the pairs the update sequence array holds.
TEST(NtfsCraftedData, ResidentValueAcrossStrideEndsReadsBackWhole) {
    for (const std::int8_t cpr : {std::int8_t{-10}, std::int8_t{-12}}) {
        B::Geometry g;
        g.clusters_per_record = cpr;
        B b(g);
        const std::size_t length = b.record_size() - 200;
        const Bytes value = pattern(length, 1);
        b.put_record(16, b.record(kInUse, {B::file_name(5, u"r"), B::resident(0x80, value)}));
        const ScanResults r = parse(b.image());
        ASSERT_EQ(r.entries.size(), 1u);
        const ScanEntry& e = r.entries[0];
        EXPECT_EQ(e.size, length);
        EXPECT_EQ(e.extents.size(), 1 + 2 * (b.record_size() / 512 - 1) - 0) << "record " << b.record_size();
        EXPECT_TRUE(read_back(b.image(), e) == value);
    }
}

// Any byte range of a record, however it meets the stride ends, maps back to its fixed-up bytes.
TEST(NtfsCraftedData, ValueExtentsMapEveryRangeToItsFixedUpBytes) {
    B::Geometry g;
    g.clusters_per_record = -12;
    B b(g);
    Bytes raw = b.record(kInUse, {});
    for (std::size_t i = 72; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 7 + 1);
    b.put_record(16, raw);
    const std::uint64_t at = b.record_offset(16);
    NtfsRecord record;
    ASSERT_TRUE(record.load(&b.image()[at], 4096, at));
    struct Case {
        std::size_t start, length;
    };
    const Case cases[] = {{100, 300}, {100, 410}, {100, 411},   {100, 412}, {509, 4},  {510, 1},
                          {511, 1},   {511, 600}, {1000, 3000}, {72, 4024}, {4094, 2}, {3000, 1}};
    for (const Case& c : cases) {
        std::vector<Extent> extents = record.value_extents(c.start, c.length);
        Bytes got;
        for (const Extent& e : extents) got.insert(got.end(), &b.image()[e.offset], &b.image()[e.offset] + e.length);
        EXPECT_TRUE(got == Bytes(raw.begin() + c.start, raw.begin() + c.start + c.length))
            << c.start << "+" << c.length;
    }
}

TEST(NtfsCraftedData, NonResidentRunsBecomeExtentsInFileOrder) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint64_t, std::optional<std::int64_t>>> runs;
        std::uint16_t flags;
        std::vector<Extent> expected;  // offsets in clusters here, scaled below
    };
    const Case cases[] = {
        {"two runs, backwards step", {{2, 300}, {1, 250}}, 0, {{300, 2, false}, {250, 1, false}}},
        {"sparse run between data",
         {{1, 300}, {3, std::nullopt}, {1, 301}},
         0x8000,
         {{300, 1, false}, {0, 3, true}, {301, 1, false}}},
        {"compressed: no extents", {{2, 300}}, 0x0001, {}},
        {"encrypted: no extents", {{2, 300}}, 0x4000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        B b;
        b.put_record(16, b.record(kInUse, {B::file_name(5, u"f"),
                                           B::non_resident(0x80, B::runlist(c.runs), 1500, 0, c.flags)}));
        const ScanResults r = parse(b.image());
        ASSERT_EQ(r.entries.size(), 1u);
        EXPECT_EQ(r.entries[0].size, 1500u);
        ASSERT_EQ(r.entries[0].extents.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            const Extent& got = r.entries[0].extents[i];
            EXPECT_EQ(got.offset, c.expected[i].offset * b.cluster_size());
            EXPECT_EQ(got.length, c.expected[i].length * b.cluster_size());
            EXPECT_EQ(got.sparse, c.expected[i].sparse);
        }
    }
}

TEST(NtfsCraftedData, RunlistDecodingStopsAtBadHeaders) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::size_t runs;
    };
    const Case cases[] = {
        {"zero header ends", {0x11, 0x02, 0x10, 0x00, 0x11, 0x01, 0x01}, 1},
        {"length nibble 0 ends", {0x11, 0x02, 0x10, 0x20, 0x01, 0x02}, 1},
        {"length wider than 8 ends", {0x11, 0x02, 0x10, 0x19, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1}, 1},
        {"offset wider than 8 ends", {0x11, 0x02, 0x10, 0x91, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 1},
        {"field past the range ends", {0x11, 0x02, 0x10, 0x44, 1, 2}, 1},
        {"sparse run", {0x01, 0x05, 0x11, 0x01, 0x20}, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NtfsRunlist::decode(c.bytes.data(), c.bytes.size()).size(), c.runs) << c.what;
    }
    const Bytes negative = {0x11, 0x04, 0x20, 0x11, 0x01, 0xF0};  // 0x20, then 0x20 - 0x10
    const auto runs = NtfsRunlist::decode(negative.data(), negative.size());
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].lcn, 0x10u);
}

// The data attribute spread over extension records behind an attribute list: pieces are
// ordered by their first VCN, and only records that point back to the base are used.
TEST(NtfsCraftedData, AttributeListPiecesAreCheckedAndOrdered) {
    struct Case {
        const char* what;
        std::uint64_t bad_record;  // extension record whose checks are broken (0: none)
        std::uint16_t bad_flags;
        std::uint64_t bad_base;
        std::size_t expected_pieces;  // leading pieces kept
    };
    const Case cases[] = {
        {"all pieces good", 0, kInUse, 16, 3},
        {"middle piece points to another base", 18, kInUse, 40, 1},
        {"middle piece not in use", 18, 0, 16, 1},
        {"last piece out of reach", 70, kInUse, 16, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        B b;
        const std::uint64_t c0 = b.first_free_cluster();
        const Bytes content = pattern(6 * b.cluster_size(), 7);
        for (std::uint64_t k = 0; k < 6; ++k)
            b.write_cluster(c0 + 10 - 2 * k, Bytes(content.begin() + k * b.cluster_size(),
                                                   content.begin() + (k + 1) * b.cluster_size()));
        // VCN 0-1 in the base, 2-3 in record 18, 4-5 in record 17 (or 70); list out of order.
        const std::uint64_t third = c.bad_record == 70 ? 70 : 17;
        Bytes list;
        for (const Bytes& e : {B::list_entry(0x10, 0, 16), B::list_entry(0x30, 0, 19), B::list_entry(0x80, 4, third),
                               B::list_entry(0x80, 0, 16), B::list_entry(0x80, 2, 18)})
            list.insert(list.end(), e.begin(), e.end());
        auto piece = [&](std::uint64_t vcn) {
            return B::non_resident(0x80, B::runlist({{1, c0 + 10 - 2 * vcn}, {1, c0 + 10 - 2 * (vcn + 1)}}),
                                   vcn == 0 ? content.size() - 100 : 0, vcn);
        };
        b.put_record(16, b.record(kInUse, {B::resident(0x20, list), piece(0)}));
        auto ext = [&](std::uint64_t n, Bytes attr) {
            const bool bad = n == c.bad_record;
            b.put_record(n, b.record(bad ? c.bad_flags : kInUse, {std::move(attr)}, bad ? c.bad_base : 16));
        };
        ext(17, piece(4));
        ext(18, piece(2));
        ext(19, B::file_name(5, u"fragmented"));
        const ScanResults r = parse(b.image());
        ASSERT_EQ(r.entries.size(), 1u) << "extension records are no entries of their own";
        const ScanEntry& e = r.entries[0];
        EXPECT_EQ(e.inode, 16u);
        EXPECT_EQ(e.path, "/fragmented");
        EXPECT_EQ(e.size, content.size() - 100);
        ASSERT_EQ(e.extents.size(), 2 * c.expected_pieces);
        const auto got = read_back(b.image(), e);
        const std::size_t kept = std::min<std::size_t>(e.size, 2 * c.expected_pieces * b.cluster_size());
        EXPECT_TRUE(got == Bytes(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(kept)));
    }
}

// A non-resident attribute whose initialized size is lowered to initialized.
Bytes with_initialized(Bytes attribute, std::uint64_t initialized) {
    for (int i = 0; i < 8; ++i)
        attribute[ntfs_non_resident::initialized_size + i] = static_cast<std::uint8_t>(initialized >> (8 * i));
    return attribute;
}

TEST(NtfsCraftedGrades, DeletedFilesAreGradedAgainstTheBitmap) {
    B b;
    const std::uint64_t c0 = b.first_free_cluster();
    b.mark_used(c0 + 5, 1);
    struct Case {
        const char* what;
        std::uint16_t flags;
        Bytes data;
        Recoverability grade;
    };
    const Case cases[] = {
        {"live", kInUse, B::non_resident(0x80, B::runlist({{1, c0 + 5}}), 10), Recoverability::NotDeleted},
        {"free clusters", 0, B::non_resident(0x80, B::runlist({{4, c0}}), 2000), Recoverability::ClustersFree},
        {"one cluster in use", 0, B::non_resident(0x80, B::runlist({{2, c0 + 4}}), 1000),
         Recoverability::ClustersReused},
        {"beyond the bitmap", 0, B::non_resident(0x80, B::runlist({{1, 100000}}), 10), Recoverability::ClustersReused},
        {"a hole is no cluster", 0, B::non_resident(0x80, B::runlist({{1, c0}, {2000, std::nullopt}}), 10),
         Recoverability::ClustersFree},
        {"resident", 0, B::resident(0x80, pattern(30, 1)), Recoverability::ClustersFree},
        {"deleted directory", kDirectory, B::non_resident(0x80, B::runlist({{1, c0 + 5}}), 10),
         Recoverability::Unknown},
        // Clusters past the valid data length hold none of the file's bytes.
        {"in use only past the valid length", 0, with_initialized(B::non_resident(0x80, B::runlist({{6, c0}}), 3000), 512),
         Recoverability::ClustersFree},
        {"in use in the valid length's last cluster", 0,
         with_initialized(B::non_resident(0x80, B::runlist({{6, c0}}), 3000), 5 * 512 + 1),
         Recoverability::ClustersReused},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        b.put_record(16 + i, b.record(cases[i].flags, {B::file_name(5, u16(cases[i].what)), cases[i].data}));
    const ScanResults r = parse(b.image());
    ASSERT_EQ(r.entries.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(r.entries[i].recoverability, cases[i].grade) << cases[i].what;
    EXPECT_EQ(r.entries[std::size(cases) - 2].valid_size, 512u);
    EXPECT_EQ(r.entries[0].valid_size, std::nullopt);
}

// A bitmap extent that cannot be read counts as all in use, and later bits keep their places.
TEST(NtfsCraftedGrades, UnreadableBitmapExtentCountsAsInUse) {
    B::Geometry g;
    g.clusters = 12288;  // 6 MiB; the bitmap needs three clusters
    B b(g);
    const std::uint64_t c0 = b.first_free_cluster();
    b.mark_used(11111, 1);
    // Move the bitmap to three single-cluster extents far apart so one can fail alone.
    const Bytes bitmap(b.image().begin() + static_cast<std::ptrdiff_t>(b.bitmap_cluster() * 512),
                       b.image().begin() + static_cast<std::ptrdiff_t>(b.bitmap_cluster() * 512 + 1536));
    for (int k = 0; k < 3; ++k)
        b.write_cluster(c0 + 100 * k, Bytes(bitmap.begin() + 512 * k, bitmap.begin() + 512 * (k + 1)));
    b.put_record(6,
                 b.record(kInUse, {B::non_resident(0x80, B::runlist({{1, c0}, {1, c0 + 100}, {1, c0 + 200}}), 1536)}));
    // Clusters 4096..8191 are mapped by the second bitmap cluster, 8192.. by the third.
    b.put_record(16, b.record(0, {B::file_name(5, u"in-unreadable-part"),
                                  B::non_resident(0x80, B::runlist({{1, 5000}}), 10)}));
    b.put_record(17, b.record(0, {B::file_name(5, u"after-it"), B::non_resident(0x80, B::runlist({{1, 9000}}), 10)}));
    // Long runs over the readable third: free, and with one cluster deep inside in use.
    b.put_record(18,
                 b.record(0, {B::file_name(5, u"long-free"), B::non_resident(0x80, B::runlist({{2900, 8200}}), 10)}));
    b.put_record(19, b.record(0, {B::file_name(5, u"long-one-used"),
                                  B::non_resident(0x80, B::runlist({{3000, 8200}}), 10)}));
    b.put_record(20, b.record(0, {B::file_name(5, u"past-the-end"),
                                  B::non_resident(0x80, B::runlist({{3000, 9300}}), 10)}));
    MemoryBlockSource memory(b.image());
    testkit::FaultInjectingBlockSource faulty(memory);
    faulty.fail_range((c0 + 100) * 512, 512);
    const ScanResults r = NtfsParser().parse(faulty);
    ASSERT_EQ(r.entries.size(), 5u);
    EXPECT_EQ(r.entries[0].recoverability, Recoverability::ClustersReused);
    EXPECT_EQ(r.entries[1].recoverability, Recoverability::ClustersFree);
    EXPECT_EQ(r.entries[2].recoverability, Recoverability::ClustersFree);
    EXPECT_EQ(r.entries[3].recoverability, Recoverability::ClustersReused);  // 11111 is in use
    EXPECT_EQ(r.entries[4].recoverability, Recoverability::ClustersReused);
}

// Within one extent of the bitmap only the sector that fails counts as all in use: the
// clusters it maps, and no others; the read failure names that sector alone.
TEST(NtfsCraftedGrades, UnreadableBitmapSectorCostsOnlyItsClusters) {
    B::Geometry g;
    g.clusters = 12288;  // the bitmap is three 512-byte clusters, one extent
    B b(g);
    // The second sector maps clusters 4096..8191.
    b.put_record(16, b.record(0, {B::file_name(5, u"before"), B::non_resident(0x80, B::runlist({{1, 4000}}), 10)}));
    b.put_record(17, b.record(0, {B::file_name(5, u"inside"), B::non_resident(0x80, B::runlist({{1, 5000}}), 10)}));
    b.put_record(18, b.record(0, {B::file_name(5, u"after"), B::non_resident(0x80, B::runlist({{1, 9000}}), 10)}));
    MemoryBlockSource memory(b.image());
    testkit::FaultInjectingBlockSource faulty(memory);
    const std::uint64_t bad = (b.bitmap_cluster() + 1) * 512;
    faulty.fail_range(bad, 512);
    const ScanResults r = parse_file_system(create_default_parsers(), faulty);
    ASSERT_EQ(r.entries.size(), 3u);
    EXPECT_EQ(r.entries[0].recoverability, Recoverability::ClustersFree);
    EXPECT_EQ(r.entries[1].recoverability, Recoverability::ClustersReused);
    EXPECT_EQ(r.entries[2].recoverability, Recoverability::ClustersFree);
    EXPECT_EQ(r.read_failures, (std::vector<dal::ReadFailure>{{bad, 512}}));
}

TEST(NtfsCraftedGeometry, BootSectorSizesDecode) {
    struct Case {
        std::uint16_t bps;
        std::uint8_t spc;
        std::int8_t cpr;
        std::uint64_t cluster;
        std::uint32_t record;
    };
    const Case cases[] = {
        {512, 8, -10, 4096, 1024},
        {512, 0x80, -10, 65536, 1024},
        {512, 0xF8, -10, 128 * 1024, 1024},   // 2^8 sectors
        {4096, 0xF9, -12, 512 * 1024, 4096},  // 2^7 sectors of 4096
        {512, 0xF4, -10, 2u << 20, 1024},     // 2^12 sectors: 2 MiB, the largest
        {512, 0xF3, -10, 0, 0},               // 4 MiB clusters
        {512, 2, 1, 1024, 1024},              // one 1024-byte cluster is the record
        {512, 1, 2, 512, 1024},               // two 512-byte clusters
        {512, 8, 1, 4096, 4096},
        {512, 8, 2, 0, 0},   // 8192-byte records
        {512, 8, -9, 0, 0},  // 512-byte records
        {512, 8, -13, 0, 0},
        {512, 8, -128, 0, 0},
        {512, 3, 1, 0, 0},  // 1536: not a power of two
    };
    for (const Case& c : cases) {
        namespace layout = ntfs_boot;
        Bytes s(layout::size, 0);
        std::memcpy(&s[layout::oem_id], "NTFS    ", 8);
        B::put16(s, layout::bytes_per_sector, c.bps);
        s[layout::sectors_per_cluster] = c.spc;
        s[layout::clusters_per_record] = static_cast<std::uint8_t>(c.cpr);
        s[layout::mft_cluster] = 4;
        s[layout::signature] = layout::signature_first;
        s[layout::signature + 1] = layout::signature_second;
        const auto boot = NtfsBootSector::decode(s);
        SCOPED_TRACE(testing::Message() << c.bps << " " << int(c.spc) << " " << int(c.cpr));
        ASSERT_EQ(boot.has_value(), c.cluster != 0);
        if (!boot) continue;
        EXPECT_EQ(boot->cluster_size, c.cluster);
        EXPECT_EQ(boot->record_size, c.record);
        EXPECT_EQ(boot->mft_offset, 4 * c.cluster);
    }
}

// Whole volumes of several geometries, each read through a source of its own sector size.
TEST(NtfsCraftedGeometry, VolumesOfEveryGeometryList) {
    struct Case {
        const char* what;
        B::Geometry g;
    };
    const Case cases[] = {
        {"512-byte sectors and clusters", {512, 1, -10, 512, 64}},
        {"4096-byte sectors, 4096-byte records (nine fixup entries)", {4096, 1, -12, 256, 32}},
        {"4096-byte sectors, 1024-byte records (fixups still by 512 bytes)", {4096, 1, -10, 256, 64}},
        {"64 KiB clusters stored as 2^7 sectors", {512, 0xF9, -10, 16, 64}},
        {"record of one 4096-byte cluster", {512, 8, 1, 256, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        B b(c.g);
        const Bytes resident = pattern(b.record_size() / 2, 3);
        const Bytes data = pattern(3 * b.cluster_size(), 9);
        const std::uint64_t c0 = b.first_free_cluster();
        b.write_cluster(c0, data);
        b.mark_used(c0, 3);
        b.put_record(16, b.record(kInUse | kDirectory, {B::file_name(5, u"dir")}));
        b.put_record(17, b.record(kInUse, {B::file_name(16, u"resident"), B::resident(0x80, resident)}));
        b.put_record(18, b.record(kInUse, {B::file_name(16, u"clusters"),
                                           B::non_resident(0x80, B::runlist({{3, c0}}), data.size() - 7)}));
        const ScanResults r = parse(b.image(), c.g.bytes_per_sector);
        ASSERT_EQ(r.entries.size(), 3u);
        EXPECT_EQ(r.entries[1].path, "/dir/resident");
        EXPECT_TRUE(read_back(b.image(), r.entries[1]) == resident);
        EXPECT_EQ(r.entries[2].path, "/dir/clusters");
        EXPECT_TRUE(read_back(b.image(), r.entries[2]) == Bytes(data.begin(), data.end() - 7));
    }
}

// Moves the MFT, as built one record after the other, into runs of {clusters, first cluster}:
// the first run stays where the boot sector points, and record 0 is rewritten to map the runs.
void fragment_mft(B& b, const std::vector<std::pair<std::uint64_t, std::int64_t>>& runs, std::uint32_t records) {
    std::vector<std::pair<std::uint64_t, std::optional<std::int64_t>>> list;
    for (const auto& [length, lcn] : runs) list.push_back({length, lcn});
    b.put_record(0, b.record(kInUse, {B::non_resident(0x80, B::runlist(list), std::uint64_t{records} * b.record_size())}));
    const std::uint64_t cs = b.cluster_size();
    Bytes& image = b.image();
    const auto mft_begin = image.begin() + static_cast<std::ptrdiff_t>(b.mft_offset());
    const Bytes stream(mft_begin, mft_begin + static_cast<std::ptrdiff_t>(std::uint64_t{records} * b.record_size()));
    std::fill(mft_begin, mft_begin + static_cast<std::ptrdiff_t>(stream.size()), std::uint8_t{0});
    std::uint64_t at = 0;
    for (const auto& [length, lcn] : runs) {
        const std::uint64_t n = std::min<std::uint64_t>(length * cs, stream.size() - at);
        std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(at), n,
                    image.begin() + static_cast<std::ptrdiff_t>(std::uint64_t(lcn) * cs));
        b.mark_used(std::uint64_t(lcn), length);
        at += n;
    }
    ASSERT_EQ(at, stream.size());
}

// Runs of an odd number of 512-byte clusters split 1024-byte records, and 4096-byte records
// may lie in three runs: every record is put together from its pieces and keeps its number.
TEST(NtfsCraftedMftMap, RecordsSplitBetweenRunsAreReadWhole) {
    struct Case {
        const char* what;
        std::int8_t clusters_per_record;
        // Runs as {clusters, cluster offset from the first free cluster}; the first run starts
        // at the MFT's own cluster and is given by its length alone.
        std::uint64_t first_run;
        std::vector<std::pair<std::uint64_t, std::int64_t>> more;
    };
    constexpr std::uint32_t kRecords = 40;
    const Case cases[] = {
        {"1024-byte records, runs of 33, 8 and 39 clusters: records 16 and 20 split", -10, 33, {{8, 10}, {39, 30}}},
        {"4096-byte records, record 16 in runs of 3, 2 and 3 clusters", -12, 16 * 8 + 3, {{2, 10}, {3, 20}, {189, 40}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        B::Geometry g;
        g.clusters_per_record = c.clusters_per_record;
        g.mft_records = kRecords;
        g.clusters = 4096;
        B b(g);
        const std::uint64_t free = b.first_free_cluster() + 400;  // past anything the builder used
        const std::uint64_t data_cluster = free + 1000;
        const Bytes data = pattern(2 * b.cluster_size() + 100, 7);
        b.write_cluster(data_cluster, data);
        // Record 16 holds resident data, 18 a run of clusters; 20 is the folder of the odd
        // records after it.
        const Bytes resident = pattern(b.record_size() / 2, 5);
        const auto in_folder = [](std::uint32_t n) { return n > 20 && n % 2 == 1; };
        for (std::uint32_t n = 16; n < kRecords; ++n) {
            std::vector<Bytes> attributes{B::file_name(in_folder(n) ? 20 : 5, u16("r" + std::to_string(n)))};
            if (n == 16) attributes.push_back(B::resident(0x80, resident));
            if (n == 18) attributes.push_back(B::non_resident(0x80, B::runlist({{3, std::int64_t(data_cluster)}}),
                                                               data.size()));
            b.put_record(n, b.record(n == 20 ? kInUse | kDirectory : kInUse, attributes));
        }
        std::vector<std::pair<std::uint64_t, std::int64_t>> runs{
            {c.first_run, std::int64_t(b.mft_offset() / b.cluster_size())}};
        std::uint64_t mapped = c.first_run;
        for (const auto& [length, from_free] : c.more) {
            runs.push_back({length, std::int64_t(free) + from_free});
            mapped += length;
        }
        ASSERT_GE(mapped * b.cluster_size(), std::uint64_t{kRecords} * b.record_size());
        fragment_mft(b, runs, kRecords);
        const ScanResults r = parse(b.image());
        ASSERT_EQ(r.entries.size(), kRecords - 16);
        for (std::uint32_t n = 16; n < kRecords; ++n) {
            const ScanEntry* e = find_inode(r, n);
            ASSERT_NE(e, nullptr) << n;
            const std::string name = "r" + std::to_string(n);
            EXPECT_EQ(e->path, in_folder(n) ? "/r20/" + name : "/" + name);
        }
        EXPECT_TRUE(read_back(b.image(), *find_inode(r, 16)) == resident);
        EXPECT_TRUE(read_back(b.image(), *find_inode(r, 18)) == data);
    }
}

// A hole in the file table's runs holds no records; those after it keep their numbers.
TEST(NtfsCraftedMftMap, RecordsInAHoleOfTheTableAreNotThere) {
    B::Geometry g;
    g.mft_records = 40;
    B b(g);
    for (std::uint32_t n = 16; n < 40; ++n) b.put_record(n, b.record(kInUse, {B::file_name(5, u16("r" + std::to_string(n)))}));
    // Records 20 to 24 (ten 512-byte clusters) fall into a hole.
    const std::int64_t mft = std::int64_t(b.mft_offset() / b.cluster_size());
    b.put_record(0, b.record(kInUse, {B::non_resident(0x80, B::runlist({{40, mft}, {10, std::nullopt}, {30, mft + 50}}),
                                                      40 * 1024)}));
    const ScanResults r = parse(b.image());
    std::vector<std::uint32_t> inodes;
    for (const ScanEntry& e : r.entries) {
        inodes.push_back(e.inode);
        EXPECT_EQ(e.name, "r" + std::to_string(e.inode));
    }
    std::vector<std::uint32_t> want;
    for (std::uint32_t n = 16; n < 40; ++n)
        if (n < 20 || n > 24) want.push_back(n);
    EXPECT_EQ(inodes, want);
}

TEST(NtfsCraftedWalk, WalkEndsAtTheSourceAndAtTheMft) {
    {
        // The MFT claims a million records; the walk stops at the first beyond the source.
        B b;
        b.put_record(0, b.record(kInUse,
                                 {B::non_resident(0x80, B::runlist({{2000000, std::int64_t(b.mft_offset() / 512)}}),
                                                  1000000ull * 1024)}));
        b.put_record(16, b.record(kInUse, {B::file_name(5, u"first")}));
        b.put_record(63, b.record(kInUse, {B::file_name(5, u"last")}));
        const ScanResults r = parse(b.image());
        ASSERT_EQ(r.entries.size(), 2u);
        EXPECT_EQ(r.entries[1].name, "last");
    }
    {
        // An MFT of 16 records holds none of the user's.
        B b;
        b.put_record(0, b.record(kInUse, {B::non_resident(0x80, B::runlist({{32, std::int64_t(b.mft_offset() / 512)}}),
                                                          16 * 1024)}));
        b.put_record(16, b.record(kInUse, {B::file_name(5, u"beyond")}));
        EXPECT_TRUE(parse(b.image()).entries.empty());
    }
    {
        // Record 0 with resident data maps nothing.
        B b;
        b.put_record(0, b.record(kInUse, {B::resident(0x80, pattern(64, 0))}));
        b.put_record(16, b.record(kInUse, {B::file_name(5, u"x")}));
        const ScanResults r = parse(b.image());
        EXPECT_EQ(r.file_system, "NTFS");
        EXPECT_TRUE(r.entries.empty());
    }
}

// The probe wants the OEM id and the boot signature; an impossible field is the parse's to name,
// with its value.
TEST(NtfsCraftedProbe, ProbeWantsTheOemIdAndTheParseNamesAnImpossibleField) {
    B b;
    b.put_record(16, b.record(kInUse, {B::file_name(5, u"x")}));
    struct Case {
        const char* what;
        std::size_t at;
        std::uint8_t value;
        bool accepted;
        std::string damaged;  // the field the parse names
    };
    namespace boot = ntfs_boot;
    const Case cases[] = {
        {"as built", boot::jump, 0xEB, true, ""},
        {"OEM id", boot::oem_id, 'M', false, "the boot sector has no NTFS signature"},
        {"boot signature", boot::signature, 0x00, false, "the boot sector has no NTFS signature"},
        {"bytes per sector 1024 ok", boot::bytes_per_sector + 1, 0x04, true, ""},
        {"bytes per sector 256", boot::bytes_per_sector + 1, 0x01, true, "bytes per sector is 256"},
        {"sectors per cluster 0", boot::sectors_per_cluster, 0, true, "sectors per cluster is 0"},
        {"clusters per record 0", boot::clusters_per_record, 0, true, "clusters per MFT record is 0"},
        {"clusters per record 2^-13", boot::clusters_per_record, 0xF3, true, "clusters per MFT record is 0xF3"},
    };
    for (const Case& c : cases) {
        Bytes image = b.image();
        image[c.at] = c.value;
        MemoryBlockSource source(image);
        EXPECT_EQ(NtfsParser().probe(source), c.accepted) << c.what;
        const auto r = NtfsParser().parse(source);
        if (!c.damaged.empty()) {
            EXPECT_EQ(r.outcome, ScanOutcome::DamagedField) << c.what;
            EXPECT_EQ(r.damaged_field, c.damaged) << c.what;
        }
    }
    MemoryBlockSource tiny(Bytes(b.image().begin(), b.image().begin() + 256), 256);
    EXPECT_FALSE(NtfsParser().probe(tiny));
}

}  // namespace
}  // namespace tarnvik::scan
