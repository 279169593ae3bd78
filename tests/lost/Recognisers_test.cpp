// The sector tests of the lost-volume search on small crafted cases: which FAT slots and sectors
// read as directory entries (and what text, pictures and erased flash do not), the exFAT set
// checksum of live and deleted sets, and the tree a rebuilt volume makes of its nodes: loops cut,
// folders before their contents, files graded by what the current volumes use.
#include <gtest/gtest.h>

#include <cstring>

#include "lost/LostTree.h"
#include "lost/SectorRecognisers.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using namespace tarnvik::lost;

namespace {

using Slot = std::array<std::uint8_t, 32>;

// The name is copied as exactly 11 bytes with no search for a terminator, so a name may begin with
// a NUL, as the end mark in FatSectors does. The cluster is split in two: its high half goes to
// bytes 20 and 21, its low half to 26 and 27, low byte first. 0x10000000 therefore sets only byte
// 21, to 0x10.
Slot short_entry(const char* name11, std::uint8_t attributes, std::uint32_t cluster, std::uint32_t size) {
    Slot s{};
    std::memcpy(s.data(), name11, 11);
    s[11] = attributes;
    s[20] = static_cast<std::uint8_t>(cluster >> 16);
    s[21] = static_cast<std::uint8_t>(cluster >> 24);
    s[26] = static_cast<std::uint8_t>(cluster);
    s[27] = static_cast<std::uint8_t>(cluster >> 8);
    for (int i = 0; i < 4; ++i) s[28 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
    return s;
}

// Attribute 0x0F marks the slot as part of a long name. The cluster bytes 26 and 27 stay zero,
// which such a slot requires.
Slot long_name_slot(std::uint8_t ordinal) {
    Slot s{};
    s[0] = ordinal;
    s[1] = 'a';
    s[11] = 0x0F;
    return s;
}

// Takes at most 16 slots, as 16 * 32 fills the 512 bytes. Slots left over stay zero, and a zero
// first byte ends a FAT directory.
std::vector<std::uint8_t> sector_of(std::initializer_list<Slot> slots) {
    std::vector<std::uint8_t> sector(512, 0);
    std::size_t at = 0;
    for (const auto& s : slots) {
        std::memcpy(&sector[at], s.data(), 32);
        at += 32;
    }
    return sector;
}

}  // namespace

TEST(Recognisers, FatSlots) {
    struct Case {
        const char* what;
        Slot slot;
        bool plausible;
    };
    // Each altered slot starts from an entry that is accepted and changes one byte, so the verdict
    // depends on that byte alone.
    Slot bad_case = short_entry("FILE    TXT", 0x20, 5, 10);
    bad_case[12] = 0x40;
    Slot bad_tenths = short_entry("FILE    TXT", 0x20, 5, 10);
    // The byte counts steps of 10 ms within a two-second unit, so 199 is the highest valid value.
    bad_tenths[13] = 200;
    Slot deleted = short_entry("?ILE    TXT", 0x20, 5, 10);
    // The deletion mark replaces the first character, so the "?" given above never reaches the
    // test.
    deleted[0] = 0xE5;
    Slot lfn_cluster = long_name_slot(0x41);
    lfn_cluster[26] = 1;
    // The refused values sit just past a rule: 0x60 is the archive bit 0x20 plus the reserved
    // 0x40, 0x10000000 is the first cluster number to need a 29th bit, and ordinal 0x40 is the
    // last-slot flag with number 0. In a deleted long-name slot 0xE5 has overwritten the ordinal,
    // so there is no number left to judge.
    const Case cases[] = {
        {"a file", short_entry("FILE    TXT", 0x20, 5, 10), true},
        {"a folder", short_entry("FOLDER     ", 0x10, 9, 0), true},
        {"a deleted file", deleted, true},
        {"the volume label", short_entry("CAMERA     ", 0x08, 0, 0), true},
        {"a long-name slot", long_name_slot(0x41), true},
        {"a deleted long-name slot", long_name_slot(0xE5), true},
        {"a reserved attribute bit", short_entry("FILE    TXT", 0x60, 5, 10), false},
        {"a case byte beyond its flags", bad_case, false},
        {"a creation time of 2 s and more", bad_tenths, false},
        {"a name with a star", short_entry("FI*E    TXT", 0x20, 5, 10), false},
        {"a name starting with a space", short_entry(" ILE    TXT", 0x20, 5, 10), false},
        {"a folder with a size", short_entry("FOLDER     ", 0x10, 9, 100), false},
        {"a cluster beyond 28 bits", short_entry("FILE    TXT", 0x20, 0x10000000, 1), false},
        {"a long-name ordinal 0", long_name_slot(0x40), false},
        {"a long-name slot with a cluster", lfn_cluster, false},
    };
    for (const auto& c : cases) EXPECT_EQ(fat_slot_plausible(c.slot.data()), c.plausible) << c.what;
}

TEST(Recognisers, FatSectors) {
    // "." carries the directory's own cluster and ".." its parent's, which is how one sector can
    // tell both 77 and 12.
    const auto dot = short_entry(".          ", 0x10, 77, 0);
    const auto dotdot = short_entry("..         ", 0x10, 12, 0);
    const auto file = short_entry("FILE    TXT", 0x20, 80, 1000);

    auto start = classify_fat_sector(sector_of({dot, dotdot, file}));
    EXPECT_EQ(start.kind, FatSectorKind::DirectoryStart);
    EXPECT_EQ(start.cluster, 77u);
    EXPECT_EQ(start.parent, 12u);
    // ".." of a root's child is 0.
    EXPECT_EQ(classify_fat_sector(sector_of({dot, short_entry("..         ", 0x10, 0, 0)})).parent, 0u);
    // The short entry after the long name is what makes this count: long-name slots alone are
    // refused below.
    EXPECT_EQ(classify_fat_sector(sector_of({long_name_slot(0x41), file})).kind, FatSectorKind::Entries);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> sector;
    };
    std::vector<std::uint8_t> text(512);
    const char* words = "The quick brown fox jumps over the lazy dog. ";
    // The 45-character sentence repeats to fill the sector. Byte 11 of the first slot is then 'r',
    // 0x72, which as an attribute has the reserved bit 0x40 set.
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<std::uint8_t>(words[i % std::strlen(words)]);
    // The middle slot's zero first byte says that nothing follows, so the valid entry after it
    // contradicts the end mark.
    auto after_end = sector_of({file, short_entry("\0ILE    TXT", 0x20, 5, 1), file});
    const Case none[] = {
        {"zeros", std::vector<std::uint8_t>(512, 0)},
        {"erased flash", std::vector<std::uint8_t>(512, 0xFF)},
        {"text", text},
        {"random bytes", testkit::pseudo_random_bytes(512, 9)},
        {"long names only", sector_of({long_name_slot(0x42), long_name_slot(0x01)})},
        {"an entry after the end mark", after_end},
        {"a directory that is its own parent", sector_of({dot, short_entry("..         ", 0x10, 77, 0)})},
        {"a dot entry inside", sector_of({file, dot})},
    };
    for (const auto& c : none) EXPECT_EQ(classify_fat_sector(c.sector).kind, FatSectorKind::None) << c.what;
}

// A set as exfatprogs writes it: its checksum holds, and still holds once deletion clears every
// entry's in-use bit; a changed byte breaks it.
TEST(Recognisers, ExfatSetChecksum) {
    std::vector<std::uint8_t> set(3 * 32, 0);
    set[0] = 0x85;
    // Two secondary entries follow the file entry: the stream entry at 32 and one name entry at
    // 64.
    set[1] = 2;
    set[4] = 0x20;
    set[32] = 0xC0;
    set[32 + 1] = 0x03;  // allocation possible, no FAT chain
    set[32 + 3] = 5;     // name length
    set[32 + 20] = 9;    // first cluster
    set[32 + 24] = 100;  // data length
    set[64] = 0xC1;
    const char16_t name[] = u"hello";
    for (int i = 0; i < 5; ++i) set[64 + 2 + 2 * static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(name[i]);
    // The sum is taken while bytes 2 and 3 are still zero and then stored in them. It can hold
    // afterwards only because the exFAT checksum skips those two bytes.
    const std::uint16_t sum = exfat_set_checksum(set);
    set[2] = static_cast<std::uint8_t>(sum);
    set[3] = static_cast<std::uint8_t>(sum >> 8);
    EXPECT_TRUE(exfat_set_candidate(set.data()));
    EXPECT_TRUE(exfat_set_checksum_holds(set));

    auto deleted = set;
    // The types become 0x05, 0x40 and 0x41, while the stored sum remains that of the live set. The
    // check must therefore count the in-use bits as if they were still set.
    for (std::size_t e = 0; e < deleted.size(); e += 32) deleted[e] &= 0x7F;
    EXPECT_TRUE(exfat_set_candidate(deleted.data()));
    EXPECT_TRUE(exfat_set_checksum_holds(deleted));

    auto changed = set;
    // Byte 68 is the low byte of the second character, so "hello" becomes "hdllo" under the old
    // sum.
    changed[64 + 4] ^= 1;
    EXPECT_FALSE(exfat_set_checksum_holds(changed));
    auto half_deleted = set;
    // Only the file entry loses its in-use bit. A set has to be wholly live or wholly deleted.
    half_deleted[0] &= 0x7F;
    EXPECT_FALSE(exfat_set_candidate(half_deleted.data()));
    auto short_name = set;
    // A name entry holds 15 characters, and the count of 2 leaves room for just one beside the
    // stream entry.
    short_name[32 + 3] = 16;  // needs two name entries
    EXPECT_FALSE(exfat_set_candidate(short_name.data()));
}

TEST(Recognisers, LostTreeOrdersCutsLoopsAndGrades) {
    LostTree tree;
    // A parent is an index into tree.nodes, so the order of the calls below fixes the numbers. It
    // may point to a node not yet added, as b.txt does with 2.
    const auto node = [&](const char* name, std::uint32_t parent, bool folder, std::vector<scan::Extent> extents = {}) {
        LostNode n;
        tree.set_name(n, name);
        n.parent = parent;
        n.flags = folder ? LostNode::kDirectory : 0;
        n.extents = tree.add_extents(extents);
        n.extent_count = static_cast<std::uint32_t>(extents.size());
        tree.nodes.push_back(n);
    };
    node("b.txt", 2, false, {{10000, 512, false}});       // 0, in "docs"
    // Nodes 1 and 4 name each other as parent, so neither leads up to kTop.
    node("loop1", 4, true);                               // 1: loop1 <-> loop2
    node("docs", LostNode::kTop, true);                   // 2
    node("a.txt", 2, false, {{20000, 512, false}});       // 3, over what a current volume uses
    node("loop2", 1, true);                               // 4
    node("far.bin", 2, false, {{1u << 30, 512, false}});  // 5, beyond the source
    SourceClaims claims;
    // Covers 20400 to 20499, inside a.txt's 20000 to 20511 and clear of b.txt's 10000 to 10511.
    claims.add_in_use(20400, 100);
    claims.finish();
    // The claims are finished before the tree grades against them. The source ends at 1 MiB, far
    // below far.bin's start at 1 GiB.
    tree.finish(claims, 1u << 20);
    std::vector<scan::ScanEntry> entries;
    // The 3 is the volume number that each entry must carry in the loop at the end.
    tree.entries(0, tree.size(), 3, entries);
    std::vector<std::string> paths;
    for (const auto& e : entries) paths.push_back(e.path);
    // The loop is cut where the walk met it: one of the pair hangs from the root, the other below it.
    ASSERT_EQ(paths.size(), 6u);
    EXPECT_EQ(paths[0], "/docs");
    EXPECT_EQ(std::vector<std::string>(paths.begin() + 1, paths.begin() + 4),
              (std::vector<std::string>{"/docs/a.txt", "/docs/b.txt", "/docs/far.bin"}));
    // Either node may become the top one, so both outcomes pass.
    EXPECT_TRUE((paths[4] == "/loop1" && paths[5] == "/loop1/loop2") ||
                (paths[4] == "/loop2" && paths[5] == "/loop2/loop1"))
        << paths[4] << " " << paths[5];
    // These indices follow the sorted paths, not the node numbers: 1 is a.txt, 2 b.txt and 3
    // far.bin. Entry 0 is the folder docs, which has no extents to grade.
    EXPECT_EQ(entries[1].recoverability, scan::Recoverability::ClustersReused);
    EXPECT_EQ(entries[2].recoverability, scan::Recoverability::ClustersFree);
    EXPECT_EQ(entries[3].recoverability, scan::Recoverability::Damaged);
    EXPECT_EQ(entries[0].recoverability, scan::Recoverability::Unknown);
    for (const auto& e : entries) {
        EXPECT_TRUE(e.deleted);
        EXPECT_EQ(e.volume, 3);
    }
}
