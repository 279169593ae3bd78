// Crafted partition tables: MBR slots, the extended-boot-record chain, the protective-MBR rule,
// GPT header checks, hostile GPT headers and 64-bit overflow.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "common/Crc32.h"
#include "dal/ReadExact.h"
#include "partition/GptEntryLayout.h"
#include "partition/GptHeaderLayout.h"
#include "partition/MbrLayout.h"
#include "partition/PartitionTable.h"
#include "scan/VolumeLayout.h"
#include "tests/support/FaultInjectingBlockSource.h"
#include "tests/support/MemoryBlockSource.h"

using namespace tarnvik;
using namespace tarnvik::partition;

namespace {

// Accepts a source whose first sector carries "MAGICFS!" at byte 3; counts its probes.
class MagicParser : public scan::IFileSystemParser {
public:
    std::string name() const override { return "MAGIC"; }
    bool probe(dal::IBlockSource& source) const override {
        std::vector<std::uint8_t> sector;
        // The && matters: when the sector can't be read, the comparison is skipped and the buffer
        // is not indexed.
        return dal::read_boot_sector(source, sector) && std::memcmp(&sector[3], "MAGICFS!", 8) == 0;
    }
    // The tests here use probing alone, so an empty result is enough.
    scan::ScanResults parse(dal::IBlockSource&) const override { return {name(), {}}; }
};

scan::ParserSet magic_parsers() {
    scan::ParserSet set;
    set.push_back(std::make_unique<MagicParser>());
    return set;
}

// A zeroed drive image with helpers to lay down tables.
struct Disk {
    std::vector<std::uint8_t> bytes;
    std::uint32_t sector;

    // The size is computed from the parameter, not from the member sector: bytes is declared first
    // and so is initialised first, when sector has no value yet.
    explicit Disk(std::uint64_t sectors, std::uint32_t sector_size = 512)
        : bytes(sectors * sector_size, 0), sector(sector_size) {}

    // The index is unchecked, so the caller must keep lba and offset inside the image; on a Disk
    // of zero sectors there is no valid position at all.
    std::uint8_t* at(std::uint64_t lba, std::size_t offset = 0) { return &bytes[lba * sector + offset]; }
    // Writes little-endian byte by byte, whatever the host's byte order and the alignment of p:
    // 2048 (0x800) becomes 00 08 00 00.
    void put32(std::uint8_t* p, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void put64(std::uint8_t* p, std::uint64_t v) {
        for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void signature(std::uint64_t lba) {
        at(lba)[mbr::signature] = mbr::signature_first;
        at(lba)[mbr::signature + 1] = mbr::signature_second;
    }
    // Fills one slot of the record at lba, which may be the MBR or an extended boot record; first
    // is stored as given, so the caller picks the base it is relative to. It also signs the
    // sector, so a test that wants an unsigned record must clear the signature afterwards.
    void slot(std::uint64_t lba, int index, std::uint8_t type, std::uint32_t first, std::uint32_t count,
              std::uint8_t status = 0) {
        std::uint8_t* p = at(lba, mbr::partition_table + mbr_slot::size * index);
        p[mbr_slot::status] = status;
        p[mbr_slot::type] = type;
        put32(p + mbr_slot::first_lba, first);
        put32(p + mbr_slot::sector_count, count);
        signature(lba);
    }
    // Touches just bytes 3 to 10 and the signature, so partition slots already in the sector
    // survive. Tests use this to put a file system and a slot table in the same sector.
    void magic_volume(std::uint64_t lba) {
        std::memcpy(at(lba, 3), "MAGICFS!", 8);
        signature(lba);
    }
    // A GPT header at lba; its CRC is made by seal().
    void gpt_header(std::uint64_t lba, std::uint64_t array_lba, std::uint32_t count, std::uint32_t entry_size,
                    std::uint32_t header_size = partition::gpt_header::min_size) {
        namespace layout = partition::gpt_header;
        // Fields not written here keep what the sector held before, so calling this again on a
        // finished disk replaces the array position, count and entry size and leaves the rest.
        std::uint8_t* h = at(lba);
        std::memcpy(h + layout::signature, "EFI PART", 8);
        put32(h + layout::revision, 0x00010000);
        put32(h + layout::header_size, header_size);
        put64(h + layout::my_lba, lba);
        put64(h + layout::entry_array_lba, array_lba);
        put32(h + layout::entry_count, count);
        put32(h + layout::entry_size, entry_size);
        // Sealing comes last because the CRC covers the fields set above.
        seal(lba);
    }
    // Recomputes the header CRC. A test that changes a header field and then seals gets a header
    // that is wrong in that field alone; one that doesn't seal gets a CRC mismatch.
    void seal(std::uint64_t lba) {
        namespace layout = partition::gpt_header;
        std::uint8_t* h = at(lba);
        const std::uint8_t* s = h + layout::header_size;
        // The size is read back from the header, so a size a test has just spoiled is the one the
        // CRC is made over.
        const std::uint32_t size = s[0] | (s[1] << 8) | (s[2] << 16) | (s[3] << 24);
        // The CRC field lies within the checked bytes and counts as zero during the calculation,
        // so it must be cleared first.
        put32(h + layout::header_crc, 0);
        // Capped at one sector so that an oversized header size, such as 513 on 512-byte sectors,
        // doesn't pull bytes of the next sector into the sum.
        const std::uint32_t crc = common::crc32(std::span<const std::uint8_t>(h, std::min<std::size_t>(size, sector)));
        put32(h + layout::header_crc, crc);
    }
    void gpt_entry(std::uint64_t array_lba, std::uint32_t entry_size, std::uint32_t i, std::uint8_t type_tag,
                   std::uint64_t first, std::uint64_t last, std::uint64_t attributes = 0, const char* name = "") {
        namespace layout = partition::gpt_entry;
        // Entries lie back to back with the given stride, regardless of sector borders: with
        // stride 128, entry 3 starts at byte 384 of the array. The cast makes the product 64 bits
        // wide on 64-bit hosts.
        std::uint8_t* e = at(array_lba) + static_cast<std::size_t>(i) * entry_size;
        for (std::size_t b = 0; b < layout::guid_size; ++b) {
            // The type GUID is a run counting up from the tag, so tag 0x10 gives bytes 10 to 1F
            // and each tag is easy to spot in the text. The unique GUID is the same for all
            // entries.
            e[layout::type_guid + b] = static_cast<std::uint8_t>(type_tag + b);
            e[layout::unique_guid + b] = static_cast<std::uint8_t>(0xA0 + b);
        }
        // Both LBAs are inclusive, so 100 to 149 means 50 sectors.
        put64(e + layout::first_lba, first);
        put64(e + layout::last_lba, last);
        put64(e + layout::attributes, attributes);
        // Sets the low byte of each UTF-16 unit and relies on the high bytes being zero, so names
        // must be ASCII. No terminator is written: a shorter name over a longer one would keep the
        // old tail.
        for (std::size_t c = 0; name[c] && c < layout::name_units; ++c)
            e[layout::name + 2 * c] = static_cast<std::uint8_t>(name[c]);
    }
    void protective_mbr() {
        // The slot covers everything after the MBR itself: 256 sectors give first 1 and count 255.
        // It must stay the sole used slot, or the table is read as a plain MBR.
        slot(0, 0, mbr_slot::type_protective, 1, static_cast<std::uint32_t>(bytes.size() / sector - 1));
    }
};

// The default parser set is a temporary that lives until the end of the full expression holding
// the call, so it outlasts the probe made from it here.
PartitionLayout read(Disk& disk, const scan::ParserSet& parsers = magic_parsers()) {
    testkit::MemoryBlockSource source(disk.bytes, disk.sector);
    return read_partition_table(source, scan::file_system_probe(parsers));
}

}  // namespace

TEST(MbrTable, UsedSlotsInSlotOrder) {
    Disk disk(4096);
    // The slots are filled in the order 1, 3, 2 and their LBAs don't rise with the slot number, so
    // the expected result can come from slot order alone. Slot 0 stays empty, which shows that
    // index numbers the used slots and is not the slot number.
    disk.slot(0, 1, 0x0C, 2048, 1000, 0x80);
    disk.slot(0, 3, 0x83, 3048, 500, 0x00);
    disk.slot(0, 2, 0x07, 100, 50, 0x7F);  // a status other than 0x80 is not bootable
    const auto layout = read(disk);
    EXPECT_EQ(layout.scheme, PartitionScheme::Mbr);
    EXPECT_FALSE(layout.protective_mbr);
    // No GPT header takes part in an MBR table, and the flag then stays true.
    EXPECT_TRUE(layout.primary_header_valid);
    ASSERT_EQ(layout.partitions.size(), 3u);
    const std::uint8_t types[] = {0x0C, 0x07, 0x83};
    const std::uint64_t firsts[] = {2048, 100, 3048};
    const bool boot[] = {true, false, false};
    for (std::uint32_t i = 0; i < 3; ++i) {
        const auto& e = layout.partitions[i];
        EXPECT_EQ(e.index, i);
        EXPECT_EQ(e.kind, PartitionKind::Primary);
        EXPECT_EQ(e.mbr_type, types[i]);
        EXPECT_EQ(e.first_lba, firsts[i]);
        EXPECT_EQ(e.bootable, boot[i]);
        EXPECT_TRUE(e.type_guid.empty());
        EXPECT_TRUE(e.name.empty());
    }
}

TEST(MbrTable, NoTableCases) {
    struct Case {
        const char* what;
        void (*make)(Disk&);
        std::uint32_t sector_size;
        TableOutcome outcome;
    };
    const Case cases[] = {
        {"blank drive", [](Disk&) {}, 512, TableOutcome::NoBootSignature},
        {"signature but no used slot", [](Disk& d) { d.signature(0); }, 512, TableOutcome::NoUsedSlots},
        {"slots but no signature",
         [](Disk& d) {
             d.slot(0, 0, 0x0C, 2048, 100);
             // slot() has signed the sector, so half of the signature is taken away again; the
             // used slot alone must not make a table.
             d.at(0)[511] = 0;
         },
         512, TableOutcome::NoBootSignature},
        {"file system at sector 0 with slot-like bytes",
         [](Disk& d) {
             // The slots would be a valid table, but a recognised file system at sector 0 takes
             // precedence over them, and none of them may appear as a partition.
             d.slot(0, 0, 0x0C, 2048, 100);
             d.slot(0, 1, 0xEE, 1, 100);
             d.magic_volume(0);
         },
         512, TableOutcome::WholeDeviceFileSystem},
        {"4096-byte sectors, file system at sector 0",
         [](Disk& d) {
             // A lone 0xEE slot would otherwise make this a protective MBR, so the file system
             // check has to come before the GPT decision too.
             d.slot(0, 0, 0xEE, 1, 100);
             d.magic_volume(0);
         },
         4096, TableOutcome::WholeDeviceFileSystem},
    };
    for (const auto& c : cases) {
        Disk disk(64, c.sector_size);
        c.make(disk);
        const auto layout = read(disk);
        EXPECT_EQ(layout.scheme, PartitionScheme::None) << c.what;
        EXPECT_TRUE(layout.partitions.empty()) << c.what;
        EXPECT_FALSE(layout.protective_mbr) << c.what;
        EXPECT_EQ(layout.outcome, c.outcome) << c.what;
    }
    // With no sectors at all the first read can't be satisfied, which is reported differently from
    // a sector that was read and carries no signature.
    Disk tiny(0);
    EXPECT_EQ(read(tiny).outcome, TableOutcome::FirstSectorUnreadable);
}

// 0xEE announces a GPT only when it is the one used slot, whichever slot that is. Beside any other
// used slot, even a second 0xEE, the table is an ordinary MBR and each used slot becomes an entry.
TEST(MbrTable, ProtectiveSlotRules) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::uint8_t>> slots;  // slot index, type
        PartitionScheme scheme;
        std::size_t entries;
    };
    const Case cases[] = {
        {"0xEE alone in slot 0", {{0, 0xEE}}, PartitionScheme::Gpt, 0},
        {"0xEE alone in the fourth slot", {{3, 0xEE}}, PartitionScheme::Gpt, 0},
        {"0xEE beside another used slot", {{0, 0xEE}, {1, 0x0C}}, PartitionScheme::Mbr, 2},
        {"two 0xEE slots", {{0, 0xEE}, {2, 0xEE}}, PartitionScheme::Mbr, 2},
        {"one non-0xEE slot", {{3, 0x83}}, PartitionScheme::Mbr, 1},
    };
    for (const auto& c : cases) {
        Disk disk(64);
        // All slots get the same range, so the cases with two entries also show that overlapping
        // partitions are kept.
        for (auto [slot, type] : c.slots) disk.slot(0, slot, type, 1, 63);
        const auto layout = read(disk);
        EXPECT_EQ(layout.scheme, c.scheme) << c.what;
        EXPECT_EQ(layout.protective_mbr, c.scheme == PartitionScheme::Gpt) << c.what;
        ASSERT_EQ(layout.partitions.size(), c.entries) << c.what;
        if (c.scheme == PartitionScheme::Gpt) {
            // The image has no GPT header at either end, so the scheme is still Gpt but the header
            // is invalid and there are no entries.
            EXPECT_FALSE(layout.primary_header_valid) << c.what;
        }
        for (const auto& e : layout.partitions) EXPECT_EQ(e.kind, PartitionKind::Primary) << c.what;
    }
    // The 0xEE slot of a hybrid table is an ordinary primary entry.
    Disk hybrid(64);
    hybrid.slot(0, 0, 0xEE, 1, 20);
    hybrid.slot(0, 1, 0x0C, 21, 40);
    EXPECT_EQ(read(hybrid).partitions[0].mbr_type, 0xEE);
}

TEST(ExtendedChain, LogicalPartitionsFollowThePrimaries) {
    for (std::uint8_t container : {0x05, 0x0F, 0x85}) {
        Disk disk(4096);
        disk.slot(0, 0, 0x0C, 64, 100);
        disk.slot(0, 1, container, 1000, 3000);
        // Logical slots are relative to their own record; links are relative to the container.
        disk.slot(1000, 0, 0x83, 63, 200, 0x80);
        disk.slot(1000, 1, 0x05, 500, 600);
        // The expected positions follow from two bases: the first partition is at 1000 + 63 =
        // 1063, the link leads to 1000 + 500 = 1500, and the second partition is at 1500 + 2 =
        // 1502, measured from its own record.
        disk.slot(1500, 0, 0x07, 2, 300);
        const auto layout = read(disk);
        // Primary, container and two logical partitions. The container keeps its slot place, and
        // the logical ones take the running numbers after the primaries.
        ASSERT_EQ(layout.partitions.size(), 4u) << int(container);
        EXPECT_EQ(layout.partitions[1].kind, PartitionKind::Extended);
        EXPECT_EQ(layout.partitions[1].mbr_type, container);
        const auto& a = layout.partitions[2];
        const auto& b = layout.partitions[3];
        EXPECT_EQ(a.kind, PartitionKind::Logical);
        EXPECT_EQ(a.index, 2u);
        EXPECT_EQ(a.first_lba, 1063u);
        EXPECT_EQ(a.sector_count, 200u);
        EXPECT_TRUE(a.bootable);
        EXPECT_EQ(b.index, 3u);
        EXPECT_EQ(b.first_lba, 1502u);
        EXPECT_EQ(b.mbr_type, 0x07);
    }
}

TEST(ExtendedChain, LoopsAndRunawayChainsAreBounded) {
    // Record 2 links back to record 1: each logical partition appears once.
    Disk loop(4096);
    // The container starts at 100, so the link 100 in the first record leads to 200, and the link
    // 0 in the second leads back to 100.
    loop.slot(0, 0, 0x05, 100, 3000);
    loop.slot(100, 0, 0x83, 1, 10);
    loop.slot(100, 1, 0x05, 100, 50);
    loop.slot(200, 0, 0x83, 1, 10);
    loop.slot(200, 1, 0x05, 0, 50);  // back to the container's first record
    auto layout = read(loop);
    // The container and one partition from each record. Without a check for records already
    // visited, the pair would repeat until the record limit.
    ASSERT_EQ(layout.partitions.size(), 3u);
    EXPECT_EQ(layout.partitions[1].first_lba, 101u);
    EXPECT_EQ(layout.partitions[2].first_lba, 201u);

    // A record linking to itself.
    Disk self(512);
    self.slot(0, 0, 0x0F, 100, 300);
    self.slot(100, 0, 0x83, 1, 10);
    self.slot(100, 1, 0x05, 0, 10);
    // The container and the record's single partition, although the link value 0 points at the
    // record being read.
    EXPECT_EQ(read(self).partitions.size(), 2u);

    // 200 records in a straight line: 128 are read.
    Disk chain(2 + 200 * 2 + 8);
    // The container spans 400 sectors from LBA 2: 200 records of two sectors each, the record and
    // its one-sector partition.
    chain.slot(0, 0, 0x05, 2, 400);
    for (std::uint32_t r = 0; r < 200; ++r) {
        const std::uint64_t lba = 2 + 2 * r;
        chain.slot(lba, 0, 0x83, 1, 1);
        // Links count from the container's start, not from the current record: record 1 at LBA 4
        // links with 4 to 2 + 4 = 6. The last record has no link, so the chain would end by itself
        // at 200.
        if (r + 1 < 200) chain.slot(lba, 1, 0x05, 2 * (r + 1), 2);
    }
    testkit::MemoryBlockSource memory(chain.bytes);
    testkit::FaultInjectingBlockSource source(memory);
    // With an empty parser set, no file system probe adds reads of its own, so the request count
    // below is that of the table alone.
    layout = read_partition_table(source, scan::file_system_probe(scan::ParserSet{}));
    ASSERT_EQ(layout.partitions.size(), 1u + kMaxChainRecords);
    // Record 127 is the last one read. It lies at 2 + 2 * 127 = 256, so its partition starts at
    // 257.
    EXPECT_EQ(layout.partitions.back().first_lba, 2u + 2 * 127 + 1);
    // One read for the MBR and one for each record; a record is not fetched twice.
    EXPECT_EQ(source.request_count(), 1u + kMaxChainRecords);
    for (const auto& req : source.requests()) {
        EXPECT_EQ(req.length, 512u);
        EXPECT_EQ(req.offset % 512, 0u);
    }
}

TEST(ExtendedChain, BrokenChainKeepsWhatWasRead) {
    Disk disk(4096);
    disk.slot(0, 0, 0x0C, 10, 10);
    disk.slot(0, 1, 0x05, 100, 3000);
    disk.slot(100, 0, 0x83, 1, 10);
    disk.slot(100, 1, 0x05, 100, 50);
    disk.slot(200, 0, 0x83, 1, 10);
    // The link 200 counts from the container at 100, so the third record is at 300. It can be
    // reached only through the record at 200, which the test then breaks.
    disk.slot(200, 1, 0x05, 200, 50);
    disk.slot(300, 0, 0x83, 1, 10);

    testkit::MemoryBlockSource memory(disk.bytes);
    testkit::FaultInjectingBlockSource failing(memory);
    failing.fail_range(200 * 512, 512);
    const auto broken = read_partition_table(failing, scan::file_system_probe(scan::ParserSet{}));
    // The primary, the container and the first logical partition remain. The partition behind
    // record 300 is lost with the link to it.
    EXPECT_EQ(broken.partitions.size(), 3u);
    // The read error is named: a partition may lie behind it.
    EXPECT_EQ(broken.read_failures, (std::vector<dal::ReadFailure>{{200 * 512, 512}}));

    disk.at(200)[mbr::signature] = 0;  // a record without its signature also ends the chain
    EXPECT_EQ(read(disk).partitions.size(), 3u);
    EXPECT_TRUE(read(disk).read_failures.empty()) << "a damaged record is no read error";

    testkit::MemoryBlockSource memory2(disk.bytes);
    testkit::FaultInjectingBlockSource mbr_fails(memory2);
    // The same failure on the MBR leaves nothing to keep: there is no scheme and no entry, but the
    // failed range is still recorded.
    mbr_fails.fail_range(0, 512);
    const auto none = read_partition_table(mbr_fails, scan::file_system_probe(scan::ParserSet{}));
    EXPECT_EQ(none.scheme, PartitionScheme::None);
    EXPECT_TRUE(none.partitions.empty());
    EXPECT_EQ(none.outcome, TableOutcome::FirstSectorUnreadable);
    EXPECT_EQ(none.read_failures, (std::vector<dal::ReadFailure>{{0, 512}}));
}

namespace {

// A GPT with a primary header at LBA 1 (array at 2) and a backup header at the last LBA
// (array just before it); the two arrays differ so tests can tell which was read.
Disk gpt_disk(std::uint64_t sectors = 256, std::uint32_t sector_size = 512) {
    Disk d(sectors, sector_size);
    d.protective_mbr();
    // 4 entries fit in a 512-byte sector and 32 in a 4096-byte one, so the 128 entries take 32 or
    // 4 sectors. The sum in the next line rounds up.
    const std::uint32_t per_sector = sector_size / 128;
    const std::uint64_t array_sectors = (128 + per_sector - 1) / per_sector;
    d.gpt_header(1, 2, 128, 128);
    d.gpt_entry(2, 128, 0, 0x10, 100, 149, 0x4, "Primary One");
    // Slot 3 is used while slots 1 and 2 stay empty, so the tests can tell array slots from
    // running numbers, and some of them put an extra entry in slot 1.
    d.gpt_entry(2, 128, 3, 0x20, 150, 199, 0, "Primary Two");
    // With 256 sectors of 512 bytes this is 255 - 32 = 223, clear of the last partition, which
    // ends at 199.
    const std::uint64_t backup_array = sectors - 1 - array_sectors;
    d.gpt_header(sectors - 1, backup_array, 128, 128);
    d.gpt_entry(backup_array, 128, 0, 0x30, 100, 109, 0, "Backup");
    d.seal(sectors - 1);
    return d;
}

}  // namespace

TEST(GptTable, EntriesFromThePrimaryArray) {
    // The header's byte position depends on the sector size, 512 or 4096, so a reader that assumed
    // 512 would miss it on the larger one.
    for (std::uint32_t sector_size : {512u, 4096u}) {
        Disk disk = gpt_disk(256, sector_size);
        testkit::MemoryBlockSource memory(disk.bytes, sector_size);
        testkit::FaultInjectingBlockSource source(memory);
        const auto layout = read_partition_table(source, scan::file_system_probe(magic_parsers()));
        EXPECT_EQ(layout.scheme, PartitionScheme::Gpt);
        EXPECT_TRUE(layout.protective_mbr);
        EXPECT_TRUE(layout.primary_header_valid);
        ASSERT_EQ(layout.partitions.size(), 2u) << sector_size;
        const auto& a = layout.partitions[0];
        const auto& b = layout.partitions[1];
        EXPECT_EQ(a.index, 0u);
        EXPECT_EQ(b.index, 1u);  // running number over used entries, not the array slot
        EXPECT_EQ(a.kind, PartitionKind::Gpt);
        // From tag 0x10 the stored bytes are 10 to 1F; the first three groups print reversed and
        // the last two in order.
        EXPECT_EQ(a.type_guid, "13121110-1514-1716-1819-1A1B1C1D1E1F");
        EXPECT_EQ(a.unique_guid, "A3A2A1A0-A5A4-A7A6-A8A9-AAABACADAEAF");
        EXPECT_EQ(a.first_lba, 100u);
        EXPECT_EQ(a.sector_count, 50u);
        // Attribute bit 2 (0x4) is the legacy BIOS bootable flag, which takes the part the status
        // byte has in an MBR slot.
        EXPECT_TRUE(a.bootable);
        EXPECT_FALSE(b.bootable);
        EXPECT_EQ(a.name, "Primary One");
        EXPECT_EQ(b.name, "Primary Two");
        EXPECT_EQ(a.mbr_type, 0);
        // Whole sectors at sector-aligned offsets; the header is at byte 1 × sector size.
        for (const auto& req : source.requests()) {
            EXPECT_EQ(req.offset % sector_size, 0u);
            EXPECT_EQ(req.length % sector_size, 0u);
        }
        // The header sector is read once, and the array read begins after it.
        EXPECT_EQ(source.requests_touching(sector_size, sector_size), 1u);
    }
}

TEST(GptTable, HeaderChecksFallBackToTheBackup) {
    struct Case {
        const char* what;
        void (*spoil)(Disk&);
        GptHeaderFault fault;
    };
    const Case cases[] = {
        {"bad CRC", [](Disk& d) { d.at(1)[40] ^= 1; }, GptHeaderFault::CrcMismatch},
        {"bad signature",
         [](Disk& d) {
             // Sealed again so that the CRC is correct and the signature is the only thing wrong;
             // otherwise the test couldn't tell which check refused the header.
             d.at(1)[gpt_header::signature] = 'X';
             d.seal(1);
         },
         GptHeaderFault::NoSignature},
        {"header size 91",
         [](Disk& d) {
             // 91 is one below the 92-byte minimum, and the 513 of the next case is one above a
             // 512-byte sector, so both limits are tested at their edge.
             d.at(1)[gpt_header::header_size] = 91;
             d.seal(1);
         },
         GptHeaderFault::BadHeaderSize},
        {"header size above the sector",
         [](Disk& d) {
             d.put32(d.at(1, gpt_header::header_size), 513);
             d.seal(1);
         },
         GptHeaderFault::BadHeaderSize},
        {"zeroed", [](Disk& d) { std::memset(d.at(1), 0, 512); }, GptHeaderFault::NoSignature},
    };
    for (const auto& c : cases) {
        Disk disk = gpt_disk();
        c.spoil(disk);
        auto layout = read(disk);
        EXPECT_EQ(layout.scheme, PartitionScheme::Gpt) << c.what;
        EXPECT_FALSE(layout.primary_header_valid) << c.what;
        // The fault named is that of the primary header, even though the entries come from the
        // backup and the outcome is a successful read.
        EXPECT_EQ(layout.primary_header_fault, c.fault) << c.what;
        EXPECT_EQ(layout.outcome, TableOutcome::Read) << c.what;
        // The backup array holds one entry against the primary's two, so count and name both show
        // which array was read.
        ASSERT_EQ(layout.partitions.size(), 1u) << c.what;
        EXPECT_EQ(layout.partitions[0].name, "Backup") << c.what;

        // Without a usable backup: GPT with no partitions.
        std::memset(disk.at(255), 0, 512);
        layout = read(disk);
        EXPECT_EQ(layout.scheme, PartitionScheme::Gpt) << c.what;
        EXPECT_TRUE(layout.partitions.empty()) << c.what;
        EXPECT_EQ(layout.outcome, TableOutcome::NoValidGptHeader) << c.what;
    }
    // A header larger than 92 bytes is checked over its whole size.
    Disk big = gpt_disk();
    // The size now covers the whole sector, so byte 300, far past the first 92 bytes, counts
    // towards the CRC: sealed with 7 it is valid, and changed to 8 without sealing it is not.
    big.put32(big.at(1, gpt_header::header_size), 512);
    big.at(1)[300] = 7;
    big.seal(1);
    EXPECT_TRUE(read(big).primary_header_valid);
    big.at(1)[300] = 8;
    EXPECT_FALSE(read(big).primary_header_valid);
}

TEST(GptTable, LastBelowFirstHasNoSectorsAndIsNotProbed) {
    Disk disk = gpt_disk();
    // Slot 1 lies between the two entries of gpt_disk, so this one becomes partition 1 and Primary
    // Two moves to 2. It is kept in the list although it ends before it starts.
    disk.gpt_entry(2, 128, 1, 0x40, 200, 150, 0, "Backwards");
    // A volume that would be recognised sits at the backwards entry's first LBA. An empty name
    // there can then only mean that it was not probed, while the volume at 100 shows that probing
    // works.
    disk.magic_volume(200);
    disk.magic_volume(100);
    testkit::MemoryBlockSource memory(disk.bytes);
    testkit::FaultInjectingBlockSource source(memory);
    const auto parsers = magic_parsers();
    auto layout = read_partition_table(source, scan::file_system_probe(parsers));
    ASSERT_EQ(layout.partitions.size(), 3u);
    EXPECT_EQ(layout.partitions[1].name, "Backwards");
    EXPECT_EQ(layout.partitions[1].first_lba, 200u);
    EXPECT_EQ(layout.partitions[1].sector_count, 0u);
    // Forgets the reads of the table, so the check at the end covers detection alone.
    source.clear_requests();
    detect_filesystems(layout, source, scan::file_system_probe(parsers));
    EXPECT_EQ(layout.partitions[0].filesystem, "MAGIC");
    EXPECT_EQ(layout.partitions[1].filesystem, "");
    EXPECT_EQ(layout.partitions[2].filesystem, "");
    EXPECT_EQ(source.requests_touching(200 * 512, 512), 0u);
}

TEST(GptTable, HostileArrayGeometry) {
    struct Case {
        const char* what;
        std::uint32_t count;
        std::uint32_t entry_size;
        std::size_t entries;  // used entries expected
        TableOutcome outcome;
    };
    constexpr auto out_of_bounds = TableOutcome::EntryArrayOutOfBounds;
    const Case cases[] = {
        {"no entries", 0, 128, 0, out_of_bounds},
        {"entry size 0", 128, 0, 0, out_of_bounds},
        {"too many entries", kMaxGptEntries + 1, 128, 0, out_of_bounds},
        {"count 2^32-1", 0xFFFFFFFF, 128, 0, out_of_bounds},
        {"entry size above the bound", 4, kMaxGptEntrySize + 1, 0, out_of_bounds},
        {"entry size 2^32-1", 4, 0xFFFFFFFF, 0, out_of_bounds},
        {"largest array allowed", kMaxGptEntries, kMaxGptEntrySize, 1, TableOutcome::Read},
        {"larger stride", 3, 256, 2, TableOutcome::Read},
    };
    for (const auto& c : cases) {
        // Large enough for the biggest array allowed, which starts at LBA 2, with sectors to
        // spare. Only that case gets this image; the others use 64 sectors.
        const std::uint64_t sectors = 40 + (std::uint64_t{kMaxGptEntries} * kMaxGptEntrySize) / 512;
        Disk disk(c.entry_size == kMaxGptEntrySize && c.count == kMaxGptEntries ? sectors : 64);
        disk.protective_mbr();
        disk.gpt_header(1, 2, c.count, c.entry_size);
        // Sizes that must be refused can't serve as a stride here, as 2^32-1 would write far
        // outside the image. The entry is then laid at 128, so a reader that ignored the limits
        // would have something to find.
        const std::uint32_t stride = c.entry_size && c.entry_size <= kMaxGptEntrySize ? c.entry_size : 128;
        disk.gpt_entry(2, stride, 0, 0x10, 40, 49, 0, "First");
        // With stride 256 the third entry starts at byte 512 of the array. A reader that assumed
        // 128 would look at byte 256 and find it empty.
        if (c.count == 3) disk.gpt_entry(2, stride, 2, 0x10, 50, 59, 0, "Third");
        testkit::MemoryBlockSource memory(disk.bytes);
        testkit::FaultInjectingBlockSource source(memory);
        const auto layout = read_partition_table(source, scan::file_system_probe(scan::ParserSet{}));
        EXPECT_EQ(layout.scheme, PartitionScheme::Gpt) << c.what;
        EXPECT_EQ(layout.outcome, c.outcome) << c.what;
        ASSERT_EQ(layout.partitions.size(), c.entries) << c.what;
        if (c.entries) {
            EXPECT_EQ(layout.partitions[0].name, "First") << c.what;
        }
        if (c.entries == 2) {
            EXPECT_EQ(layout.partitions[1].name, "Third") << c.what;
        }
        std::uint64_t largest = 0;
        for (const auto& req : source.requests()) largest = std::max(largest, req.length);
        // A hostile count or size must not lead to a huge read: no single request may exceed the
        // largest array allowed.
        EXPECT_LE(largest, std::uint64_t{kMaxGptEntries} * kMaxGptEntrySize) << c.what;
    }
}

TEST(GptTable, EntriesSmallerThanTheirFieldsKeepOnlyWhatFits) {
    // Stride 48: GUIDs and LBAs fit, attributes and name do not. Stride 16: only the type GUID,
    // so no LBAs and no sectors.
    struct Case {
        std::uint32_t entry_size;
        std::uint64_t first_lba, sector_count;
        bool has_unique;
    };
    // The LBAs occupy bytes 32 to 39 and 40 to 47. Size 48 holds both, giving 49 - 40 + 1 = 10
    // sectors; size 40 lacks the last LBA, so the count is 0; size 16 ends after the type GUID;
    // size 8 can't hold even that, so its entries are not used.
    const Case cases[] = {{48, 40, 10, true}, {40, 40, 0, true}, {16, 0, 0, false}, {8, 0, 0, false}};
    for (const auto& c : cases) {
        Disk disk(64);
        disk.protective_mbr();
        disk.gpt_header(1, 2, 2, c.entry_size);
        // Full 128-byte entries written with the short stride overlap; lay the fields by hand.
        for (std::uint32_t i = 0; i < 2; ++i) {
            std::uint8_t* e = disk.at(2) + i * c.entry_size;
            std::vector<std::uint8_t> full(128, 0);
            for (int b = 0; b < 32; ++b) full[b] = static_cast<std::uint8_t>(0x11 + b);
            disk.put64(&full[32], 40);
            disk.put64(&full[40], 49);
            // The bootable attribute and a name are set at bytes 48 and 56, outside even the
            // largest size used here, so they are not copied and must not show up in the result.
            full[48] = 0x04;
            full[56] = 'N';
            // Copies just the entry's own size, so the neighbour stays intact. A reader that went
            // past the size would pick up bytes of the next entry as fields.
            std::memcpy(e, full.data(), c.entry_size);
        }
        const auto layout = read(disk);
        ASSERT_EQ(layout.partitions.size(), c.entry_size >= 16 ? 2u : 0u) << c.entry_size;
        for (const auto& e : layout.partitions) {
            EXPECT_EQ(e.type_guid, "14131211-1615-1817-191A-1B1C1D1E1F20") << c.entry_size;
            EXPECT_EQ(e.unique_guid.empty(), !c.has_unique) << c.entry_size;
            EXPECT_EQ(e.first_lba, c.first_lba) << c.entry_size;
            EXPECT_EQ(e.sector_count, c.sector_count) << c.entry_size;
            EXPECT_FALSE(e.bootable) << c.entry_size;
            EXPECT_EQ(e.name, "") << c.entry_size;
        }
    }
}

TEST(GptTable, OverflowingPositionsReadNothingElse) {
    // An array LBA whose byte offset wraps to byte 1024 (where real entries lie) is refused.
    Disk disk = gpt_disk();
    // (2^55 + 2) * 512 is 2^64 + 1024, which wraps to 1024, the real array at LBA 2. The header is
    // sealed, so the position itself has to be what gets refused.
    disk.gpt_header(1, (std::uint64_t{1} << 55) + 2, 128, 128);
    // The backup is wiped so that it can't supply entries and hide the result.
    std::memset(disk.at(255), 0, 512);
    EXPECT_TRUE(read(disk).partitions.empty());

    // An entry whose first byte offset wraps onto another partition's volume gets no file system.
    Disk wrap = gpt_disk();
    // (2^55 + 100) * 512 wraps to the byte offset of LBA 100, where a recognisable volume is
    // placed next. The entry itself stays in the list with its 50 sectors.
    wrap.gpt_entry(2, 128, 1, 0x50, (std::uint64_t{1} << 55) + 100, (std::uint64_t{1} << 55) + 149, 0, "Wraps");
    wrap.magic_volume(100);
    testkit::MemoryBlockSource source(wrap.bytes);
    const auto parsers = magic_parsers();
    auto layout = read_partition_table(source, scan::file_system_probe(parsers));
    ASSERT_EQ(layout.partitions.size(), 3u);
    EXPECT_EQ(layout.partitions[1].name, "Wraps");
    EXPECT_EQ(layout.partitions[1].sector_count, 50u);
    detect_filesystems(layout, source, scan::file_system_probe(parsers));
    EXPECT_EQ(layout.partitions[0].filesystem, "MAGIC");
    EXPECT_EQ(layout.partitions[1].filesystem, "");
    // There is no byte range for such an entry, instead of a wrapped one.
    EXPECT_FALSE(partition_byte_range(layout.partitions[1], 512));

    struct Case {
        std::uint64_t first, count;
        bool fits;
    };
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // max / 512 is 2^55 - 1. One sector from there ends at exactly 2^64, which no longer fits in
    // 64 bits; one sector earlier, the end is 2^64 - 512 and fits.
    const Case ranges[] = {
        {100, 50, true},           {max / 512, 1, false},  // the end passes 2^64
        {1, max / 512 + 1, false},                         // the length alone overflows
        {max / 512 - 1, 1, true},  {0, max / 512, true},
    };
    for (const auto& r : ranges) {
        PartitionEntry e;
        e.first_lba = r.first;
        e.sector_count = r.count;
        EXPECT_EQ(partition_byte_range(e, 512).has_value(), r.fits) << r.first << "+" << r.count;
    }
}

TEST(GptTable, FailedArrayReadGivesNoPartitions) {
    Disk disk = gpt_disk();
    testkit::MemoryBlockSource memory(disk.bytes);
    testkit::FaultInjectingBlockSource source(memory);
    // Fails just the first sector of the array, and that is enough to lose all entries.
    source.fail_range(2 * 512, 512);
    const auto layout = read_partition_table(source, scan::file_system_probe(scan::ParserSet{}));
    EXPECT_EQ(layout.scheme, PartitionScheme::Gpt);
    EXPECT_TRUE(layout.primary_header_valid);
    // The backup header and its array are intact, but they are not used: the fallback is for a bad
    // primary header, not for an array that can't be read.
    EXPECT_TRUE(layout.partitions.empty());
    EXPECT_EQ(layout.outcome, TableOutcome::EntryArrayUnreadable);
    ASSERT_EQ(layout.read_failures.size(), 1u);
    EXPECT_EQ(layout.read_failures[0].offset, 2u * 512) << "the array is read as one request from its start";

    // An array that lies past the end of the drive, and one that holds no used entry.
    Disk beyond = gpt_disk();
    // LBA 100000 is far beyond the 256 sectors but doesn't overflow as a byte offset, so it counts
    // as unreadable.
    beyond.gpt_header(1, 100000, 128, 128);
    EXPECT_EQ(read(beyond).outcome, TableOutcome::EntryArrayUnreadable);
    Disk unused = gpt_disk();
    // Clears the whole array, 128 entries of 128 bytes. The header stays valid, so this is an
    // empty table and the backup's entry is not used in its place.
    std::memset(unused.at(2), 0, 32 * 512);
    EXPECT_EQ(read(unused).outcome, TableOutcome::NoUsedEntries);
}

TEST(DetectFilesystems, ExtendedContainersAreNotProbed) {
    Disk disk(4096);
    disk.slot(0, 0, 0x0C, 64, 100);
    disk.slot(0, 1, 0x05, 1000, 3000);
    disk.slot(1000, 0, 0x83, 63, 200);
    disk.magic_volume(64);
    // The logical partition lies at 1000 + 63 = 1063, so there is a volume at the start of each of
    // the three entries, the container included.
    disk.magic_volume(1063);
    disk.magic_volume(1000);  // the container's first record must not be recognised
    disk.slot(1000, 0, 0x83, 63, 200);
    testkit::MemoryBlockSource source(disk.bytes);
    const auto parsers = magic_parsers();
    auto layout = read_partition_table(source, scan::file_system_probe(parsers));
    ASSERT_EQ(layout.partitions.size(), 3u);
    // An old name must be replaced by what the probe finds now, so repeated detection doesn't keep
    // earlier results.
    layout.partitions[2].filesystem = "stale";
    detect_filesystems(layout, source, scan::file_system_probe(parsers));
    EXPECT_EQ(layout.partitions[0].filesystem, "MAGIC");
    EXPECT_EQ(layout.partitions[1].filesystem, "");
    EXPECT_EQ(layout.partitions[2].filesystem, "MAGIC");
}
