// NtfsParser over real volumes: made by mkntfs, filled through an ntfs-3g FUSE mount, then
// parsed from the image file and checked against what was written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/ByteReader.h"
#include "dal/ReadExact.h"
#include "scan/MftRecordLayout.h"
#include "scan/NtfsAttributeLayout.h"
#include "scan/NtfsBootSectorLayout.h"
#include "scan/NtfsParser.h"
#include "scan/NtfsRecord.h"
#include "tests/support/DeepTree.h"
#include "tests/support/FlsListing.h"
#include "tests/support/MemoryBlockSource.h"
#include "tests/support/ReadBack.h"
#include "tests/support/TestEnvironment.h"

namespace tarnvik::scan {
namespace {

namespace fs = std::filesystem;
using testkit::MemoryBlockSource;
using testkit::pseudo_random_bytes;
using testkit::read_back;
using testkit::run_command;
using testkit::shell_quote;
using Bytes = std::vector<std::uint8_t>;

#define TARNVIK_REQUIRE_NTFS_TOOLS()                                                         \
    do {                                                                                     \
        TARNVIK_REQUIRE_TOOLS("mkntfs", "ntfs-3g", "fusermount");                            \
        if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "needs FUSE (/dev/fuse)"; \
    } while (0)

// An ntfs-3g mount of an image file, unmounted when it goes out of scope.
class NtfsMount {
public:
    NtfsMount(const fs::path& image, const fs::path& dir) : dir_(dir) {
        fs::create_directories(dir);
        const auto r = run_command("ntfs-3g " + shell_quote(image.string()) + " " + shell_quote(dir.string()));
        mounted_ = r.exit_code == 0;
        output_ = r.output;
    }
    ~NtfsMount() { unmount(); }
    bool mounted() const { return mounted_; }
    const std::string& output() const { return output_; }
    void unmount() {
        if (!mounted_) return;
        if (run_command("fusermount -u " + shell_quote(dir_.string())).exit_code != 0)
            run_command("umount " + shell_quote(dir_.string()));
        mounted_ = false;
    }

private:
    fs::path dir_;
    bool mounted_ = false;
    std::string output_;
};

void write_file(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

const ScanEntry* find_entry(const ScanResults& results, const std::string& path) {
    for (const ScanEntry& e : results.entries)
        if (e.path == path) return &e;
    return nullptr;
}

struct Volume {
    Bytes image;
    ScanResults results;
    std::map<std::string, Bytes> live;     // path as the parser builds it -> contents
    std::map<std::string, Bytes> deleted;  // deleted files whose clusters stay free
};

// Makes an image, lets fill() write through the mount, unmounts and parses the image.
template <typename Fill>
bool build_volume(const testkit::TempDir& dir, const std::string& mkntfs_args, std::uint32_t sector, Fill fill,
                  Volume& volume, const char* size = "16M") {
    const fs::path image = dir / "ntfs.img";
    if (!testkit::run_or_fail(std::string("truncate -s ") + size + " " + shell_quote(image.string()) +
                              " && mkntfs -F -Q " + mkntfs_args + " " + shell_quote(image.string())))
        return false;
    {
        NtfsMount mount(image, dir / "mnt");
        if (!mount.mounted()) {
            ADD_FAILURE() << "ntfs-3g: " << mount.output();
            return false;
        }
        fill(dir / "mnt", volume);
        mount.unmount();
    }
    volume.image = testkit::read_file_bytes(image);
    MemoryBlockSource source(volume.image, sector);
    NtfsParser parser;
    EXPECT_TRUE(parser.probe(source));
    volume.results = parser.parse(source);
    return true;
}

Bytes pattern(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 511);
    return b;
}

using testkit::KnownDifference;
// What fls lists on an NTFS volume and the quick scan does not, or the other way round.
const KnownDifference kFlsKnown[] = {
    {KnownDifference::Side::Fls, "/$", false,
     "NTFS's own files (records 0 to 15) and TSK's virtual $OrphanFiles folder"},
    {KnownDifference::Side::Fls, ":", true,
     "named streams, listed by TSK as name:stream; the quick scan lists unnamed data only"},
    {KnownDifference::Side::Tarnvik, "/$Extend/", false,
     "the files of $Extend (records 24 to 26), which fls lists as well but its rule above drops"},
};

// Paths that "ntfsls -R" lists (live entries only): a "/dir:" line before each folder's names.
std::set<std::string> ntfsls_listing(const fs::path& image) {
    const auto r = run_command("ntfsls -R " + shell_quote(image.string()) + " 2>/dev/null");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    std::set<std::string> out;
    std::istringstream lines(r.output);
    std::string folder;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line == "." || line == "..") continue;
        if (line.front() == '/' && line.back() == ':') {
            folder = line == "/:" ? "" : line.substr(0, line.size() - 1);
            continue;
        }
        out.insert(folder + "/" + line);
    }
    return out;
}

// Files of every kind the parser must read back, some deleted afterwards.
void fill_main(const fs::path& m, Volume& v) {
    fs::create_directories(m / "docs/deep/deeper");
    auto put = [&](const std::string& rel, const Bytes& bytes, const std::string& listed) {
        write_file(m / rel, bytes);
        v.live[listed] = bytes;
    };
    put("tiny.txt", {'h', 'i', '\n'}, "/tiny.txt");
    // Resident values of this length cross the first 512-byte stride end of their record.
    put("docs/resident700.bin", pattern(700, 3), "/docs/resident700.bin");
    put("docs/deep/random.bin", pseudo_random_bytes(300000, 11), "/docs/deep/random.bin");
    put("docs/deep/deeper/clusters.bin", pattern(12288, 9), "/docs/deep/deeper/clusters.bin");
    const std::string long_name(200, 'L');
    put("docs/" + long_name + ".dat", pattern(5000, 1), "/docs/" + long_name + ".dat");
    put("docs/ünïcødé.txt", pattern(40, 2), "/docs/ünïcødé.txt");
    put("docs/emoji\xf0\x9f\x98\x80.txt", pattern(2000, 5), "/docs/emoji\xf0\x9f\x98\x80.txt");

    // A sparse file: a hole, a few bytes, a hole to its end.
    const fs::path sparse = m / "sparse.img";
    testkit::run_or_fail("truncate -s 3M " + shell_quote(sparse.string()) + " && printf 'middle' | dd of=" +
                         shell_quote(sparse.string()) + " bs=1 seek=1500000 conv=notrunc status=none");
    Bytes sparse_bytes(3u << 20, 0);
    std::copy_n("middle", 6, sparse_bytes.begin() + 1500000);
    v.live["/sparse.img"] = sparse_bytes;

    // Every other cluster written: hundreds of runs, more than one record holds, so ntfs-3g
    // moves the data attribute into extension records behind an attribute list.
    {
        std::fstream f(m / "holey.bin", std::ios::binary | std::ios::out | std::ios::trunc);
        Bytes expected;
        for (int i = 0; i < 400; ++i) {
            const Bytes block = pattern(4096, static_cast<std::uint8_t>(i));
            f.seekp(static_cast<std::streamoff>(i) * 8192);
            f.write(reinterpret_cast<const char*>(block.data()), 4096);
            expected.resize(static_cast<std::size_t>(i) * 8192, 0);
            expected.insert(expected.end(), block.begin(), block.end());
        }
        v.live["/holey.bin"] = expected;
    }

    // Deleted: a non-resident and a resident file, and a directory with children.
    write_file(m / "gone.bin", pseudo_random_bytes(20000, 5));
    v.deleted["/gone.bin"] = pseudo_random_bytes(20000, 5);
    write_file(m / "gone-small.txt", pattern(100, 4));
    v.deleted["/gone-small.txt"] = pattern(100, 4);
    fs::create_directories(m / "olddir");
    write_file(m / "olddir/child.bin", pseudo_random_bytes(9000, 6));
    v.deleted["/olddir/child.bin"] = pseudo_random_bytes(9000, 6);
    fs::remove(m / "gone.bin");
    fs::remove(m / "gone-small.txt");
    fs::remove_all(m / "olddir");
}

TEST(NtfsParserRealVolume, LiveFilesReadBackFromTheirExtents) {
    TARNVIK_REQUIRE_NTFS_TOOLS();
    testkit::TempDir dir;
    Volume v;
    ASSERT_TRUE(build_volume(dir, "-s 512 -c 4096", 512, fill_main, v));
    EXPECT_EQ(v.results.file_system, "NTFS");
    for (const auto& [path, bytes] : v.live) {
        SCOPED_TRACE(path);
        const ScanEntry* e = find_entry(v.results, path);
        ASSERT_NE(e, nullptr);
        EXPECT_FALSE(e->deleted);
        EXPECT_FALSE(e->directory);
        EXPECT_EQ(e->recoverability, Recoverability::NotDeleted);
        EXPECT_EQ(e->size, bytes.size());
        EXPECT_TRUE(read_back(v.image, *e) == bytes);
    }
    for (const char* path : {"/docs", "/docs/deep", "/docs/deep/deeper"}) {
        const ScanEntry* e = find_entry(v.results, path);
        ASSERT_NE(e, nullptr) << path;
        EXPECT_TRUE(e->directory);
        EXPECT_TRUE(e->extents.empty());
        EXPECT_EQ(e->recoverability, Recoverability::NotDeleted);
    }
    // The hole of the sparse file is described, not skipped, and costs no clusters.
    const ScanEntry* sparse = find_entry(v.results, "/sparse.img");
    ASSERT_NE(sparse, nullptr);
    EXPECT_TRUE(std::any_of(sparse->extents.begin(), sparse->extents.end(), [](const Extent& x) { return x.sparse; }));
    // The fragmented file really does keep its data behind an attribute list (type 0x20); a
    // fresh volume's MFT is contiguous, so its record sits at MFT offset + number * 1024.
    const ScanEntry* holey = find_entry(v.results, "/holey.bin");
    ASSERT_NE(holey, nullptr);
    namespace attr = ntfs_attribute;
    const std::uint64_t cluster = common::ByteReader(v.image).le16(ntfs_boot::bytes_per_sector) *
                                  std::uint64_t{v.image[ntfs_boot::sectors_per_cluster]};
    const std::uint64_t record = common::ByteReader(v.image).le64(ntfs_boot::mft_cluster) * cluster +
                                 holey->inode * 1024ull;
    bool has_list = false;
    for (std::uint64_t d = common::ByteReader(v.image).le16(record + mft_record::first_attribute);
         d + attr::type_and_length <= 1024 &&
         common::ByteReader(v.image).le32(record + d + attr::type) != attr::type_end;
         d += common::ByteReader(v.image).le32(record + d + attr::length)) {
        has_list = has_list || common::ByteReader(v.image).le32(record + d + attr::type) == attr::type_attribute_list;
        if (common::ByteReader(v.image).le32(record + d + attr::length) == 0) break;
    }
    EXPECT_TRUE(has_list);
    // Records 0 to 15 are the volume's own; entries come in record order.
    std::uint32_t last = 0;
    for (const ScanEntry& e : v.results.entries) {
        EXPECT_GE(e.inode, 16u) << e.path;
        EXPECT_GT(e.inode, last);
        last = e.inode;
    }
}

TEST(NtfsParserRealVolume, DeletedFilesKeepTheirRunsAndGrades) {
    TARNVIK_REQUIRE_NTFS_TOOLS();
    testkit::TempDir dir;
    Volume v;
    ASSERT_TRUE(build_volume(dir, "-s 512 -c 4096", 512, fill_main, v));
    for (const auto& [path, bytes] : v.deleted) {
        SCOPED_TRACE(path);
        const ScanEntry* e = find_entry(v.results, path);
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(e->deleted);
        EXPECT_EQ(e->recoverability, Recoverability::ClustersFree);
        EXPECT_EQ(e->size, bytes.size());
        EXPECT_TRUE(read_back(v.image, *e) == bytes);
    }
    // A deleted directory is not judged; its children keep their way to the root through it.
    const ScanEntry* olddir = find_entry(v.results, "/olddir");
    ASSERT_NE(olddir, nullptr);
    EXPECT_TRUE(olddir->deleted);
    EXPECT_TRUE(olddir->directory);
    EXPECT_EQ(olddir->recoverability, Recoverability::Unknown);
}

// A deleted file whose clusters were handed to a newer file.
TEST(NtfsParserRealVolume, DeletedFileWithReusedClustersIsGradedReused) {
    TARNVIK_REQUIRE_NTFS_TOOLS();
    testkit::TempDir dir;
    Volume v;
    auto fill = [](const fs::path& m, Volume& vol) {
        // Fill the volume, free one file's clusters and make a new file take them back.
        write_file(m / "old.bin", pseudo_random_bytes(1u << 20, 1));
        fs::remove(m / "old.bin");
        write_file(m / "new.bin", pseudo_random_bytes(1u << 20, 2));
        vol.live["/new.bin"] = pseudo_random_bytes(1u << 20, 2);
    };
    ASSERT_TRUE(build_volume(dir, "-s 512 -c 4096", 512, fill, v));
    const ScanEntry* old_file = find_entry(v.results, "/old.bin");
    const ScanEntry* new_file = find_entry(v.results, "/new.bin");
    ASSERT_NE(new_file, nullptr);
    ASSERT_NE(old_file, nullptr) << "ntfs-3g reused the deleted file's record";
    EXPECT_TRUE(old_file->deleted);
    ASSERT_FALSE(old_file->extents.empty());
    ASSERT_FALSE(new_file->extents.empty());
    // Only meaningful when the new file did land on the old clusters.
    ASSERT_EQ(old_file->extents[0].offset, new_file->extents[0].offset);
    EXPECT_EQ(old_file->recoverability, Recoverability::ClustersReused);
}

// 4096-byte sectors: records of 4096 bytes whose update sequence covers nine 512-byte strides,
// read through a source that accepts only whole 4096-byte sectors.
TEST(NtfsParserRealVolume, FourKilobyteSectorsAndRecords) {
    TARNVIK_REQUIRE_NTFS_TOOLS();
    testkit::TempDir dir;
    Volume v;
    auto fill = [](const fs::path& m, Volume& vol) {
        fs::create_directories(m / "d");
        const std::pair<const char*, Bytes> files[] = {
            {"d/resident.bin", pattern(2500, 8)},  // crosses four stride ends
            {"d/large.bin", pseudo_random_bytes(70000, 3)},
            {"top.txt", pattern(10, 1)},
        };
        for (const auto& [rel, bytes] : files) {
            write_file(m / rel, bytes);
            vol.live[std::string("/") + rel] = bytes;
        }
    };
    ASSERT_TRUE(build_volume(dir, "-s 4096 -c 4096", 4096, fill, v));
    ASSERT_EQ(common::ByteReader(v.image).le16(ntfs_boot::bytes_per_sector), 4096);
    for (const auto& [path, bytes] : v.live) {
        SCOPED_TRACE(path);
        const ScanEntry* e = find_entry(v.results, path);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->size, bytes.size());
        EXPECT_TRUE(read_back(v.image, *e) == bytes);
    }
}

// 128 KiB clusters: mkntfs stores sectors per cluster as 0xF8, meaning 2^(256 - 0xF8) sectors.
TEST(NtfsParserRealVolume, LargeClustersStoredAsAPowerOfTwo) {
    TARNVIK_REQUIRE_NTFS_TOOLS();
    testkit::TempDir dir;
    Volume v;
    auto fill = [](const fs::path& m, Volume& vol) {
        fs::create_directories(m / "d");
        const std::pair<const char*, Bytes> files[] = {
            {"d/large.bin", pseudo_random_bytes(300000, 4)},
            {"small.txt", pattern(900, 2)},
        };
        for (const auto& [rel, bytes] : files) {
            write_file(m / rel, bytes);
            vol.live[std::string("/") + rel] = bytes;
        }
    };
    ASSERT_TRUE(build_volume(dir, "-s 512 -c 131072", 512, fill, v, "32M"));
    ASSERT_EQ(v.image[13], 0xF8);
    for (const auto& [path, bytes] : v.live) {
        SCOPED_TRACE(path);
        const ScanEntry* e = find_entry(v.results, path);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->size, bytes.size());
        EXPECT_TRUE(read_back(v.image, *e) == bytes);
    }
}

// Names in several scripts, a file with a hard link in another folder, and a folder tree
// removed with rm -r.
void fill_names_links_and_trash(const fs::path& m, Volume& v) {
    auto put = [&](const std::string& rel, const Bytes& bytes, std::map<std::string, Bytes>& into) {
        write_file(m / rel, bytes);
        into["/" + rel] = bytes;
    };
    for (const char* d :
         {"Photos", "Backup", "\xd0\x94\xd0\xbe\xd0\xba\xd1\x83\xd0\xbc\xd0\xb5\xd0\xbd\xd1\x82\xd1\x8b",
          "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "Trash/sub/deeper"})
        fs::create_directories(m / d);
    put("Photos/original.jpg", pseudo_random_bytes(20000, 21), v.live);
    fs::create_hard_link(m / "Photos/original.jpg", m / "Backup/copy.jpg");
    v.live["/Backup/copy.jpg"] = v.live["/Photos/original.jpg"];
    put("Photos/Caf\xc3\xa9 cr\xc3\xa8me.txt", pattern(30, 1), v.live);
    put("\xd0\x94\xd0\xbe\xd0\xba\xd1\x83\xd0\xbc\xd0\xb5\xd0\xbd\xd1\x82\xd1\x8b/"
        "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82.txt",
        pattern(3000, 2), v.live);  // Cyrillic
    put("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e/\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\xf0\x9f\x98\x80.txt",
        pattern(50, 3), v.live);  // Japanese, emoji
    put("\xce\x95\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9\xce\xba\xce\xac.txt", pattern(40, 4), v.live);  // Greek
    put("\xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a.txt", pattern(20, 5), v.live);                                  // Arabic
    put("Trash/report \xf0\x9f\x93\x84.bin", pseudo_random_bytes(30000, 22), v.deleted);
    put("Trash/sub/note.txt", pattern(6, 6), v.deleted);
    put("Trash/sub/deeper/donn\xc3\xa9"
        "es.bin",
        pseudo_random_bytes(9000, 23), v.deleted);
    fs::remove_all(m / "Trash");
}

TEST(NtfsParserRealVolume, NamesLinksAndADeletedTreeListAsFlsListsThem) {
    TARNVIK_REQUIRE_NTFS_TOOLS();
    TARNVIK_REQUIRE_TOOLS("fls");
    testkit::TempDir dir;
    Volume v;
    ASSERT_TRUE(build_volume(dir, "-s 512 -c 4096", 512, fill_names_links_and_trash, v, "24M"));
    for (const auto* files : {&v.live, &v.deleted}) {
        for (const auto& [path, bytes] : *files) {
            SCOPED_TRACE(path);
            const ScanEntry* e = find_entry(v.results, path);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->deleted, files == &v.deleted);
            EXPECT_TRUE(read_back(v.image, *e) == bytes);
        }
    }
    EXPECT_EQ(find_entry(v.results, "/Photos/original.jpg")->inode, find_entry(v.results, "/Backup/copy.jpg")->inode);

    const testkit::Listing fls = testkit::expect_same_listing_as_fls(dir / "ntfs.img", v.results, kFlsKnown);
    EXPECT_TRUE(fls.count({"/Trash/sub/deeper", true})) << "the volume has the deleted tree the test means";
    for (const char* system_file : {"/$Extend/$ObjId", "/$Extend/$Quota", "/$Extend/$Reparse"})
        EXPECT_NE(find_entry(v.results, system_file), nullptr) << system_file << ", as fls lists it";
}

// Every cluster size mkntfs makes, with 1024-, 2048- and 4096-byte records: hundreds of folders
// made one by one, with files among them, make ntfs-3g grow the file table in many runs. With
// 512-byte clusters runs of an odd number of clusters split records between them. Both
// listings of the volume must come out alike, and the last file written must read back.
TEST(NtfsParserRealVolume, FileTableInManyRunsListsAsFlsAndNtfslsDo) {
    TARNVIK_REQUIRE_NTFS_TOOLS();
    TARNVIK_REQUIRE_TOOLS("fls", "ntfsls");
    struct Case {
        const char* mkntfs;
        std::uint32_t sector;
        const char* size;
        std::uint32_t record;
        bool records_split;  // the file table has a run that ends inside a record
    };
    const Case cases[] = {
        {"-s 512 -c 512", 512, "2M", 1024, true},     {"-s 512 -c 1024", 512, "2M", 1024, false},
        {"-s 512 -c 2048", 512, "3M", 1024, false},   {"-s 512 -c 4096", 512, "4M", 1024, false},
        {"-s 2048 -c 2048", 2048, "3M", 2048, false}, {"-s 4096 -c 4096", 4096, "4M", 4096, false},
    };
    const Bytes child = pattern(3000, 9);
    auto fill = [&](const fs::path& m, Volume&) {
        fs::create_directory(m / "many");
        for (int i = 0; i < 300; ++i) {
            const fs::path d = m / "many" / std::to_string(i);
            fs::create_directory(d);
            if (i % 3 == 0) write_file(d / "f.bin", Bytes(1500, static_cast<std::uint8_t>(i)));
        }
        write_file(m / "many/200/child.bin", child);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mkntfs);
        testkit::TempDir dir;
        Volume v;
        ASSERT_TRUE(build_volume(dir, c.mkntfs, c.sector, fill, v, c.size));
        // The file table's runs, from record 0.
        const std::uint64_t cluster = common::ByteReader(v.image).le16(ntfs_boot::bytes_per_sector) *
                                      std::uint64_t{v.image[ntfs_boot::sectors_per_cluster]};
        const std::uint64_t mft = common::ByteReader(v.image).le64(ntfs_boot::mft_cluster) * cluster;
        NtfsRecord zero;
        ASSERT_TRUE(zero.load(&v.image[mft], c.record, mft));
        const NtfsRecordSummary summary = zero.scan(cluster);
        ASSERT_FALSE(summary.data.empty());
        const std::vector<Extent>& runs = summary.data.front().extents;
        EXPECT_GT(runs.size(), c.records_split ? 1u : 0u);
        const bool split = std::any_of(runs.begin(), runs.end() - 1, [&](const Extent& e) { return e.length % c.record; });
        EXPECT_EQ(split, c.records_split);

        testkit::expect_same_listing_as_fls(dir / "ntfs.img", v.results, kFlsKnown);
        std::set<std::string> live;
        for (const ScanEntry& e : v.results.entries)
            if (!e.deleted && !e.path.starts_with("/$Extend")) live.insert(e.path);
        EXPECT_EQ(live, ntfsls_listing(dir / "ntfs.img"));
        EXPECT_EQ(live.size(), 1u + 300 + 100 + 1);
        const ScanEntry* e = find_entry(v.results, "/many/200/child.bin");
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(read_back(v.image, *e) == child);
    }
}

// A file preallocated past what was written (ntfsfallocate keeps the initialized size): its
// clusters still hold a deleted file's bytes after the valid data length, which read as zeros
// in the listing's read-back, in a recovery, and for ntfscat, icat and 7-Zip alike.
TEST(NtfsParserRealVolume, BytesPastTheValidDataLengthAreZeros) {
    TARNVIK_REQUIRE_NTFS_TOOLS();
    TARNVIK_REQUIRE_TOOLS("ntfsfallocate", "ntfscat", "icat", "7z");
    testkit::TempDir dir;
    Volume v;
    const Bytes written = pseudo_random_bytes(12000, 31);
    auto fill = [&](const fs::path& m, Volume&) {
        {
            // Old data in every free cluster, then freed again.
            std::ofstream f(m / "fill.bin", std::ios::binary);
            const Bytes chunk = pseudo_random_bytes(1 << 20, 32);
            while (f.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size())))
                f.flush();
        }
        fs::remove(m / "fill.bin");
        write_file(m / "pre.bin", written);
    };
    ASSERT_TRUE(build_volume(dir, "-s 512 -c 1024", 512, fill, v, "8M"));
    const fs::path image = dir / "ntfs.img";
    constexpr std::uint64_t kSize = 2u << 20;
    ASSERT_TRUE(testkit::run_or_fail("ntfsfallocate -f -l " + std::to_string(kSize) + " " +
                                     shell_quote(image.string()) + " pre.bin >/dev/null 2>&1"));
    v.image = testkit::read_file_bytes(image);
    MemoryBlockSource source(v.image, 512);
    v.results = NtfsParser().parse(source);

    const ScanEntry* e = find_entry(v.results, "/pre.bin");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->size, kSize);
    ASSERT_EQ(e->valid_size, written.size());
    Bytes raw;
    for (const Extent& x : e->extents) raw.insert(raw.end(), &v.image[x.offset], &v.image[x.offset] + x.length);
    ASSERT_GE(raw.size(), kSize);
    ASSERT_NE(std::count(raw.begin() + written.size(), raw.begin() + kSize, 0), kSize - written.size())
        << "the clusters past the valid length should hold the old file's bytes";

    Bytes expected = written;
    expected.resize(kSize, 0);
    EXPECT_TRUE(read_back(v.image, *e) == expected);
    const std::string img = shell_quote(image.string());
    const auto tool_output = [&](const std::string& command) {
        const fs::path out = dir / "tool.bin";
        EXPECT_TRUE(testkit::run_or_fail(command + " > " + shell_quote(out.string()) + " 2>/dev/null"));
        return testkit::read_file_bytes(out);
    };
    EXPECT_TRUE(tool_output("ntfscat " + img + " pre.bin") == expected);
    EXPECT_TRUE(tool_output("icat " + img + " " + std::to_string(e->inode)) == expected);
    EXPECT_TRUE(tool_output("7z x -so " + img + " pre.bin") == expected);

    const std::string tarnvik = shell_quote(testkit::tarnvik_cli_path());
    const auto listed = run_command(tarnvik + " quick --json " + img);
    ASSERT_EQ(listed.exit_code, 0) << listed.output;
    EXPECT_NE(listed.output.find("\"valid_size\":12000"), std::string::npos) << listed.output;
    const auto r = run_command(tarnvik + " recover " + img + " --path /pre.bin --out " +
                               shell_quote((dir / "out").string()));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(testkit::read_file_bytes(dir / "out/pre.bin") == expected);
}

// A tree 40 folders deep, a file at every level: every entry under its real path, as fls
// lists it, none under /Orphaned.
TEST(NtfsParserRealVolume, FortyLevelTreeKeepsEveryPath) {
    TARNVIK_REQUIRE_NTFS_TOOLS();
    TARNVIK_REQUIRE_TOOLS("fls");
    testkit::TempDir dir;
    Volume v;
    std::set<std::string> written;
    auto fill = [&](const fs::path& m, Volume&) { written = testkit::write_deep_tree(m, 40); };
    ASSERT_TRUE(build_volume(dir, "-s 512 -c 4096", 512, fill, v, "8M"));
    std::set<std::string> listed;
    for (const ScanEntry& e : v.results.entries)
        if (!e.path.starts_with("/$Extend/")) listed.insert(e.path);
    EXPECT_EQ(listed, written);
    testkit::expect_same_listing_as_fls(dir / "ntfs.img", v.results, kFlsKnown);
}

TEST(NtfsParserRealVolume, DeletedTreeIsRecoveredByItsPath) {
    TARNVIK_REQUIRE_NTFS_TOOLS();
    testkit::TempDir dir;
    Volume v;
    ASSERT_TRUE(build_volume(dir, "-s 512 -c 4096", 512, fill_names_links_and_trash, v, "24M"));
    const auto r = run_command(shell_quote(testkit::tarnvik_cli_path()) + " recover " +
                               shell_quote((dir / "ntfs.img").string()) + " --deleted-only --path '/Trash/*' --out " +
                               shell_quote((dir / "out").string()));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(testkit::files_below(dir / "out"), v.deleted) << r.output;
}

}  // namespace
}  // namespace tarnvik::scan
