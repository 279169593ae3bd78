// Entries of one parse that claim the same bytes: cross-linked live files, extent lists that
// repeat themselves, and what is no cross-link (links of one NTFS file, resident data inside the
// file table, deleted files over reused clusters); the repeated bytes a recovery would write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/ClusterClaims.h"
#include "scan/ParserSet.h"
#include "tests/scan/NtfsImageBuilder.h"
#include "tests/support/MemoryBlockSource.h"

namespace tarnvik::scan {
namespace {

// Offsets and sizes in the table tests are multiples of this. It is a unit of arithmetic only, as
// the graders are handed byte extents and no cluster size.
constexpr std::uint64_t K = 4096;

// The part of a ScanEntry that the graders' cases vary. The cases fill it by position, so the
// order of the fields matters: extents, size, deleted, system, inode, grade.
struct File {
    std::vector<Extent> extents;
    std::uint64_t size = 0;
    bool deleted = false;
    bool system = false;
    std::uint32_t inode = 0;
    Recoverability grade = Recoverability::NotDeleted;
};

// Turns the n-th File of a case into an entry. An inode left at 0 becomes 100 + n, so files stay
// distinct where inodes identify them; two files count as links of one only when a case gives both
// the same number, as the one with 18 does.
ScanEntry entry_of(const File& f, std::size_t n) {
    ScanEntry e;
    e.path = "/f" + std::to_string(n);
    e.extents = f.extents;
    e.size = f.size;
    e.deleted = f.deleted;
    e.system_file = f.system;
    e.inode = f.inode ? f.inode : static_cast<std::uint32_t>(100 + n);
    e.recoverability = f.grade;
    return e;
}

// The grade after the pass, and how many of the entry's bytes another claim, or an earlier extent
// of its own, already accounts for.
struct Expected {
    Recoverability grade;
    std::uint64_t repeated;
};

// The order of claims shows in the expected counts: between equals the later entry carries the
// repeat, but a deleted file or a system file carries it even when listed before a live ordinary
// one.
TEST(ClusterClaims, GradesCrossLinksAndRepeatsAndCountsWhatWouldBeWrittenAgain) {
    using R = Recoverability;
    struct Case {
        const char* name;
        std::vector<File> files;
        bool inode_names_file;
        // One for each file, in the same order.
        std::vector<Expected> expected;
    };
    // Worked from the first case: the files cover 0 to 2K and K to 3K, so K to 2K is shared and
    // the second entry repeats K bytes. In the run named three times, the first 2K is new and the
    // other two passes repeat 4K of the 6K.
    const Case cases[] = {
        {"two live files on one cluster: the later is cross-linked",
         {{{{0, 2 * K}}, 2 * K}, {{{K, 2 * K}}, 2 * K}},
         false,
         {{R::NotDeleted, 0}, {R::CrossLinked, K}}},
        {"disjoint files are untouched",
         {{{{0, K}}, K}, {{{K, K}}, K}},
         false,
         {{R::NotDeleted, 0}, {R::NotDeleted, 0}}},
        {"one run named three times is damaged, not cross-linked",
         {{{{8 * K, 2 * K}, {8 * K, 2 * K}, {8 * K, 2 * K}}, 6 * K}},
         false,
         {{R::Damaged, 4 * K}}},
        {"the bytes past the size are not the file's, nor are sparse ones",
         {{{{0, 4 * K}}, 100}, {{{100, K}, {0, 8 * K, true}}, K + 5000}},
         false,
         {{R::NotDeleted, 0}, {R::NotDeleted, 0}}},
        {"a deleted file over a live one keeps its grade; its bytes count",
         {{{{0, 2 * K}}, 2 * K, true, false, 0, R::ClustersReused}, {{{0, 2 * K}}, 2 * K}},
         false,
         {{R::ClustersReused, 2 * K}, {R::NotDeleted, 0}}},
        {"two deleted files over one cluster stay as graded",
         {{{{0, K}}, K, true, false, 0, R::ClustersFree}, {{{0, K}}, K, true, false, 0, R::ClustersFree}},
         false,
         {{R::ClustersFree, 0}, {R::ClustersFree, K}}},
        {"the links of one NTFS file are one file, written again all the same",
         {{{{0, 2 * K}}, 2 * K, false, false, 18}, {{{0, 2 * K}}, 2 * K, false, false, 18}},
         true,
         {{R::NotDeleted, 0}, {R::NotDeleted, 2 * K}}},
        {"on FAT one first cluster is no identity: entries sharing a chain are cross-linked",
         {{{{0, 2 * K}}, 2 * K, false, false, 7}, {{{0, 2 * K}}, 2 * K, false, false, 7}},
         false,
         {{R::NotDeleted, 0}, {R::CrossLinked, 2 * K}}},
        {"resident data inside the file table is no cross-link with it",
         {{{{0, 16 * K}}, 16 * K, false, true}, {{{K + 0x98, 300}}, 300}},
         true,
         {{R::NotDeleted, 300}, {R::NotDeleted, 0}}},
        {"what lies past the source is not counted",
         {{{{60 * K, 8 * K}}, 8 * K}, {{{60 * K, 8 * K}}, 8 * K}},
         false,
         {{R::NotDeleted, 0}, {R::CrossLinked, 4 * K}}},
        {"a file already damaged stays damaged",
         {{{{0, K}}, K}, {{{0, K}}, K, false, false, 0, R::Damaged}},
         false,
         {{R::NotDeleted, 0}, {R::Damaged, K}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScanResults results;
        for (std::size_t n = 0; n < c.files.size(); ++n) results.entries.push_back(entry_of(c.files[n], n));
        // Grades the entries in place. The source ends at 64K, so of two claims on 60K to 68K only
        // the 4K up to the end counts as repeated.
        grade_shared_clusters(results, 64 * K, c.inode_names_file);
        // Stops here on a wrong count, since the loop below indexes the entries by the expected
        // list.
        ASSERT_EQ(results.entries.size(), c.expected.size());
        for (std::size_t n = 0; n < c.expected.size(); ++n) {
            EXPECT_EQ(recoverability_name(results.entries[n].recoverability), recoverability_name(c.expected[n].grade))
                << "entry " << n;
            EXPECT_EQ(results.entries[n].repeated_bytes, c.expected[n].repeated) << "entry " << n;
        }
    }
}

// Files whose bytes lie where an image's rescue could not read are damaged; bytes past a file's
// size, and deleted files over reused clusters, keep their grade.
TEST(ClusterClaims, FilesTouchingKnownUnreadableAreasAreDamaged) {
    using R = Recoverability;
    ScanResults results;
    const std::vector<File> files = {
        {{{0, 2 * K}}, 2 * K},                                    // ends where the area starts
        {{{2 * K, 2 * K}}, 2 * K},                                // inside it
        {{{6 * K, K}, {8 * K, 2 * K}}, 3 * K},                     // its second extent reaches the next
        {{{12 * K, 2 * K}}, 100},                                 // only its slack would
        {{{2 * K, K}}, K, true, false, 0, R::ClustersReused},      // deleted over reused clusters
        {{{9 * K, K}}, K, true, false, 0, R::ClustersFree},        // deleted, free
    };
    for (std::size_t n = 0; n < files.size(); ++n) results.entries.push_back(entry_of(files[n], n));
    // Areas are offset and length. The first covers 2K to 3K, so a file ending at exactly 2K
    // misses it; the last starts 512 bytes into a cluster of which the file there uses only 100.
    grade_unreadable_data(results, 64 * K, {{2 * K, K}, {9 * K + 512, 512}, {12 * K + 512, 512}});
    const std::vector<R> expected = {R::NotDeleted, R::Damaged,        R::Damaged,
                                     R::NotDeleted, R::ClustersReused, R::Damaged};
    for (std::size_t n = 0; n < expected.size(); ++n)
        EXPECT_EQ(recoverability_name(results.entries[n].recoverability), recoverability_name(expected[n])) << n;
}

// On a volume the parser set reads: two NTFS records whose runs share clusters, one record whose
// run repeats itself 61 times (122 clusters' worth of 2 clusters), and a file with two links.
TEST(ClusterClaims, NtfsRecordsThroughTheParserSet) {
    using B = testkit::NtfsImageBuilder;
    B b;
    const std::uint64_t c0 = b.first_free_cluster();
    const std::uint64_t cs = b.cluster_size();
    constexpr std::uint16_t in_use = mft_record::flag_in_use;
    // Nine clusters: c0 to c0+3 for the first file, c0+2 to c0+5 for the second, c0+6 and c0+7 for
    // the repeated run, c0+8 for the linked file.
    b.mark_used(c0, 9);
    // The parent, record 5, is the NTFS root directory, hence paths such as "/first.bin"; 0x80 is
    // the type of the data attribute.
    b.put_record(16, b.record(in_use, {B::file_name(5, u"first.bin"), B::non_resident(0x80, B::runlist({{4, c0}}), 4 * cs)}));
    b.put_record(17, b.record(in_use, {B::file_name(5, u"second.bin"),
                                       B::non_resident(0x80, B::runlist({{4, c0 + 2}}), 4 * cs)}));
    // Each pair is a length in clusters, then the starting cluster.
    std::vector<std::pair<std::uint64_t, std::optional<std::int64_t>>> repeated(61, {2, std::int64_t(c0 + 6)});
    b.put_record(18, b.record(in_use, {B::file_name(5, u"repeated.bin"),
                                       B::non_resident(0x80, B::runlist(repeated), 122 * cs)}));
    // Two names in one record give two entries with the same inode and the same data.
    b.put_record(19, b.record(in_use, {B::file_name(5, u"link one.txt"), B::file_name(5, u"link two.txt"),
                                       B::non_resident(0x80, B::runlist({{1, c0 + 8}}), cs)}));
    testkit::MemoryBlockSource source(b.image());
    const auto results = parse_file_system(create_default_parsers(), source);
    // Points into results.entries, so results must stay unchanged while the map is used.
    std::map<std::string, const ScanEntry*> by_path;
    for (const auto& e : results.entries) by_path[e.path] = &e;
    // Checked first because operator[] below would insert a null pointer for a missing path, and
    // the test would then dereference it.
    for (const char* path : {"/first.bin", "/second.bin", "/repeated.bin", "/link one.txt", "/link two.txt"})
        ASSERT_TRUE(by_path.count(path)) << path;
    EXPECT_EQ(by_path["/first.bin"]->recoverability, Recoverability::NotDeleted);
    EXPECT_EQ(by_path["/second.bin"]->recoverability, Recoverability::CrossLinked);
    // The shared clusters are c0+2 and c0+3.
    EXPECT_EQ(by_path["/second.bin"]->repeated_bytes, 2 * cs);
    EXPECT_EQ(by_path["/repeated.bin"]->recoverability, Recoverability::Damaged);
    // The first of the 61 runs is new data; the other 60 repeat 2 clusters each.
    EXPECT_EQ(by_path["/repeated.bin"]->repeated_bytes, 120 * cs);
    EXPECT_EQ(by_path["/link one.txt"]->recoverability, Recoverability::NotDeleted);
    EXPECT_EQ(by_path["/link two.txt"]->recoverability, Recoverability::NotDeleted);
    // Summed, so the test does not depend on which of the two links is listed first: one of them
    // carries the single cluster.
    EXPECT_EQ(by_path["/link one.txt"]->repeated_bytes + by_path["/link two.txt"]->repeated_bytes, cs);
}

}  // namespace
}  // namespace tarnvik::scan
