// Picking a parser by probing: sources nothing accepts, failing first reads, drives with large
// sectors, and that detection and parsing always agree.
#include <gtest/gtest.h>

#include "scan/FatBootSectorLayout.h"
#include "scan/ParserSet.h"
#include "tests/scan/CraftedFat.h"
#include "tests/support/FaultInjectingBlockSource.h"
#include "tests/support/MemoryBlockSource.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using testkit::CraftedFat;
using testkit::MemoryBlockSource;

namespace {

// The single root entry is what the cases expecting one entry in DetectAndParseAgree count on. The
// defaults give a small FAT32 volume on 512-byte sectors; a caller changes only what its case is
// about.
CraftedFat volume_with_one_file(std::uint32_t bytes_per_sector = 512, scan::FatType type = scan::FatType::Fat32,
                                std::uint32_t clusters = 64) {
    CraftedFat v(clusters, bytes_per_sector, 1, type);
    // The name is in the on-disk 8.3 form: eight characters of name and three of extension, padded
    // with spaces and without a dot.
    v.put_slot(v.root(), 0, "FILE    TXT", 0x20, 0, 0);
    return v;
}

// A parser that accepts or declines everything and counts what it was asked.
class ScriptedParser : public scan::IFileSystemParser {
public:
    // The counters belong to the test and are held by reference, so they can still be read once
    // the parser has been moved into a set. They must outlive the parser.
    ScriptedParser(std::string name, bool accepts, int& probes, int& parses)
        : name_(std::move(name)), accepts_(accepts), probes_(probes), parses_(parses) {}
    std::string name() const override { return name_; }
    // The comma operator counts the call first and then yields the scripted answer.
    bool probe(dal::IBlockSource&) const override { return ++probes_, accepts_; }
    scan::ScanResults parse(dal::IBlockSource&) const override {
        ++parses_;
        return {name_, {}};
    }

private:
    std::string name_;
    bool accepts_;
    // Being references, these can be incremented from the const probe and parse.
    int& probes_;
    int& parses_;
};

}  // namespace

TEST(ParserSet, DefaultOrderIsFat32Fat16Fat12NtfsExfat) {
    const auto set = scan::create_default_parsers();
    std::vector<std::string> names;
    // The order is compared as well as the names, because the first parser that accepts a source
    // is the one used.
    for (const auto& p : set) names.push_back(p->name());
    EXPECT_EQ(names, (std::vector<std::string>{"FAT32", "FAT16", "FAT12", "NTFS", "exFAT"}));
}

TEST(ParserSet, TheFirstAcceptingParserAloneParses) {
    // One slot per parser, in the order they are added: 0 declines, 1 accepts, 2 would accept too
    // but comes after 1.
    int probes[3] = {}, parses[3] = {};
    scan::ParserSet set;
    set.push_back(std::make_unique<ScriptedParser>("no", false, probes[0], parses[0]));
    set.push_back(std::make_unique<ScriptedParser>("yes", true, probes[1], parses[1]));
    set.push_back(std::make_unique<ScriptedParser>("also", true, probes[2], parses[2]));
    MemoryBlockSource source(std::vector<std::uint8_t>(4096, 0));
    EXPECT_EQ(scan::detect_file_system(set, source), "yes");
    const auto r = scan::parse_file_system(set, source);
    // "yes" found nothing, and still no other parser is tried.
    EXPECT_EQ(r.file_system, "yes");
    EXPECT_TRUE(r.entries.empty());
    // Counts only go up from zero, so a sum of 0 means that neither of the other two parsed.
    EXPECT_EQ(parses[0] + parses[2], 0);
    EXPECT_EQ(parses[1], 1);
    // Checked after both calls: neither detection nor parsing probes beyond the first parser that
    // accepts.
    EXPECT_EQ(probes[2], 0);
}

// Whatever the source, detect_file_system names the parser whose results parse_file_system
// returns, and a source nothing accepts gives "" and empty results.
TEST(ParserSet, DetectAndParseAgree) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        // Used both as the sector size of the memory source and as the divisor that the logged
        // request lengths are checked against.
        std::uint32_t sector;
        std::string expected;
        std::size_t entries;
        // Optional rather than 0 for none, because offset 0 is itself a failing offset in the last
        // case.
        std::optional<std::uint64_t> failing_offset;
    };
    auto fat = volume_with_one_file().bytes();
    auto fat4k = volume_with_one_file(4096).bytes();
    auto not_fat = fat;
    // One changed byte in the type text is enough for the volume to be declined, though the rest
    // is still the FAT32 volume.
    not_fat[scan::fat_boot::file_system_type] = 'X';
    const auto fat12 = volume_with_one_file(512, scan::FatType::Fat12).bytes();
    // FAT16 covers 4085 to 65524 clusters, so 5000 lies in its range, while the default 64 would
    // be a FAT12 count.
    const auto fat16 = volume_with_one_file(512, scan::FatType::Fat16, 5000).bytes();
    const auto fat16_4k = volume_with_one_file(4096, scan::FatType::Fat16, 5000).bytes();
    std::vector<Case> cases = {
        {"FAT32", fat, 512, "FAT32", 1, std::nullopt},
        {"FAT32 on 4096-byte sectors", fat4k, 4096, "FAT32", 1, std::nullopt},
        {"no FAT32 text", not_fat, 512, "", 0, std::nullopt},
        {"FAT12", fat12, 512, "FAT12", 1, std::nullopt},
        {"FAT16", fat16, 512, "FAT16", 1, std::nullopt},
        {"FAT16 on 4096-byte sectors", fat16_4k, 4096, "FAT16", 1, std::nullopt},
        {"zeros", std::vector<std::uint8_t>(64 * 1024, 0), 512, "", 0, std::nullopt},
        {"random bytes", testkit::pseudo_random_bytes(64 * 1024, 7), 512, "", 0, std::nullopt},
        {"shorter than 512 bytes", std::vector<std::uint8_t>(fat.begin(), fat.begin() + 300), 512, "", 0, std::nullopt},
        {"empty", {}, 512, "", 0, std::nullopt},
        {"first read fails", fat, 512, "", 0, 0},
    };
    for (const auto& c : cases) {
        MemoryBlockSource memory(c.bytes, c.sector);
        // Built anew for each case, so the request log checked below holds only this case's reads,
        // from detection and parsing alike.
        testkit::FaultInjectingBlockSource source(memory);
        if (c.failing_offset) source.fail_range(*c.failing_offset, 1);
        const auto parsers = scan::create_default_parsers();
        const std::string detected = scan::detect_file_system(parsers, source);
        const auto r = scan::parse_file_system(parsers, source);
        EXPECT_EQ(detected, c.expected) << c.what;
        EXPECT_EQ(r.file_system, detected) << c.what;
        EXPECT_EQ(r.entries.size(), c.entries) << c.what;
        // Every probe read whole sectors: nothing was refused for its size.
        for (const auto& req : source.requests()) EXPECT_EQ(req.length % c.sector, 0u) << c.what;
    }
}
