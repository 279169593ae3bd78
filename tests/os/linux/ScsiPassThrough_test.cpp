// Replies of SCSI, ATA and NVMe commands given as bytes: identity texts, sense data and the
// success rule for ATA PASS-THROUGH.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "os/linux/NvmeAdmin.h"
#include "os/linux/ScsiPassThrough.h"

using namespace tarnvik::os::linux_os;

namespace {

// Builds an 8-byte header followed by the 14-byte descriptor that carries the ATA registers, with
// the status as its very last byte. Putting a 12-byte descriptor in front moves the status from
// byte 21 to byte 33, so a parser has to walk the descriptors by their lengths.
std::vector<std::uint8_t> descriptor_sense(std::uint8_t key, std::uint8_t ata_status,
                                           bool other_descriptor_first = false) {
    std::vector<std::uint8_t> s = {0x72, key, 0x00, 0x1D, 0, 0, 0, 0};
    if (other_descriptor_first) s.insert(s.end(), {0x00, 0x0A, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // information
    s.insert(s.end(), {0x09, 0x0C, 0x00, 0x04 /*error*/, 0, 0x01, 0, 0, 0, 0x4F, 0, 0xC2, 0xA0, ata_status});
    // Byte 7 counts what follows the header: 22 - 8 = 14 for the ATA descriptor alone, 34 - 8 = 26
    // with the other one in front. It is set last because it depends on everything inserted above.
    s[7] = static_cast<std::uint8_t>(s.size() - 8);
    return s;
}

// In this format the ATA error and status share bytes 3 and 4 with other uses. They may be read as
// ATA registers only when asc and ascq are 0x00 and 0x1D, so callers choose that pair to say
// whether ata_status counts.
std::vector<std::uint8_t> fixed_sense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq, std::uint8_t ata_status) {
    std::vector<std::uint8_t> s(18, 0);
    s[0] = 0x70;
    s[2] = key;
    s[3] = 0x04;  // ATA error
    s[4] = ata_status;
    s[7] = 10;
    s[12] = asc;
    s[13] = ascq;
    return s;
}

// ATA texts hold two characters per 16-bit word with the first in the high byte, so in the
// little-endian buffer each pair is swapped: "WD" at word 27 is stored as 'D' in byte 54 and 'W'
// in byte 55. The buffer must reach at least 2 * (word + words) bytes.
void put_ata_text(std::vector<std::uint8_t>& identify, std::size_t word, std::size_t words, const char* text) {
    std::string padded(text);
    // Fills the field with blanks to its full width, as a drive does; a longer text would be cut.
    padded.resize(words * 2, ' ');
    for (std::size_t i = 0; i < words; ++i) {
        identify[2 * (word + i)] = static_cast<std::uint8_t>(padded[2 * i + 1]);
        identify[2 * (word + i) + 1] = static_cast<std::uint8_t>(padded[2 * i]);
    }
}

}  // namespace

TEST(AtaSense, StatusFromDescriptorAndFixedFormats) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> sense;
        std::optional<std::uint8_t> status;
    };
    auto truncated = descriptor_sense(0x01, 0x51);
    // All 22 bytes are present, but a length of 10 ends the valid part after byte 17, and the
    // status sits at byte 21. It must not be picked up from beyond the stated length.
    truncated[7] = 10;  // the additional length cuts the descriptor short
    auto cut_reply = descriptor_sense(0x01, 0x51);
    // The opposite case: byte 7 still promises 14 bytes, yet the reply stops at byte 15. The
    // parser has to respect both limits, the stated length and the real size.
    cut_reply.resize(16);
    const Case cases[] = {
        {"descriptor format", descriptor_sense(0x01, 0x50), 0x50},
        {"after another descriptor", descriptor_sense(0x01, 0x51, true), 0x51},
        {"descriptor cut by its length", truncated, std::nullopt},
        {"descriptor cut by the reply", cut_reply, std::nullopt},
        {"fixed format with pass-through information", fixed_sense(0x01, 0x00, 0x1D, 0x51), 0x51},
        {"fixed format about something else", fixed_sense(0x05, 0x20, 0x00, 0x51), std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ata_status_from_sense(c.sense), c.status) << c.what;
}

// A check condition is not a failure in itself, because the ATA status is returned by way of sense
// data. The status then decides: 0x50 passes, 0x51 has the ERR bit and 0x70 the device fault bit.
// Without a readable status a check condition fails.
TEST(AtaSense, PassThroughSucceedsOnlyWhenTheDriveDidNotAbort) {
    struct Case {
        const char* what;
        PassThroughOutcome outcome;
        bool ok;
    };
    // Starts from a default outcome, which the first row shows to be a success, and changes only
    // the fields named. A failing row thus fails for the one cause it sets up.
    auto with = [](auto f) {
        PassThroughOutcome o;
        f(o);
        return o;
    };
    const Case cases[] = {
        {"good, no sense", {}, true},
        {"check condition, recovered error, status DRDY|DSC", with([](auto& o) {
             o.scsi_status = 2;
             // This driver status accompanies sense data and has to be tolerated; the value 0x06
             // in a later row has to fail.
             o.driver_status = 0x08;
             o.sense = descriptor_sense(0x01, 0x50);
         }),
         true},
        {"fixed-format sense, status ok", with([](auto& o) {
             o.scsi_status = 2;
             o.sense = fixed_sense(0x01, 0x00, 0x1D, 0x50);
         }),
         true},
        {"SMART disabled: the drive aborts with ERR", with([](auto& o) {
             o.scsi_status = 2;
             o.sense = descriptor_sense(0x01, 0x51);
         }),
         false},
        {"ERR in fixed-format sense", with([](auto& o) {
             o.scsi_status = 2;
             o.sense = fixed_sense(0x01, 0x00, 0x1D, 0x51);
         }),
         false},
        {"device fault", with([](auto& o) {
             o.scsi_status = 2;
             o.sense = descriptor_sense(0x01, 0x70);
         }),
         false},
        {"aborted command", with([](auto& o) {
             o.scsi_status = 2;
             o.sense = descriptor_sense(0x0B, 0x51);
         }),
         false},
        {"translator refuses the command", with([](auto& o) {
             o.scsi_status = 2;
             // With these codes the fixed format carries no ATA status, so there is nothing to
             // clear the check condition.
             o.sense = fixed_sense(0x05, 0x20, 0x00, 0x00);
         }),
         false},
        {"check condition without sense", with([](auto& o) { o.scsi_status = 2; }), false},
        {"ioctl failed", with([](auto& o) { o.ioctl_result = -1; }), false},
        {"transport error", with([](auto& o) { o.host_status = 0x03; }), false},
        {"driver error", with([](auto& o) { o.driver_status = 0x06; }), false},
        {"busy", with([](auto& o) { o.scsi_status = 0x08; }), false},
        {"short transfer", with([](auto& o) { o.residual = 512; }), false},
    };
    for (const auto& c : cases) EXPECT_EQ(ata_pass_through_succeeded(c.outcome), c.ok) << c.what;
}

// In the 16-byte form the low register bytes sit at even positions: features at 4, count at 6, LBA
// mid and high at 10 and 12, the command at 14. ATA requires 0x4F and 0xC2 in LBA mid and high for
// SMART commands.
TEST(AtaSense, SmartReadDataCommandBlock) {
    const auto cdb = smart_read_data_cdb();
    EXPECT_EQ(cdb[0], 0x85);         // ATA PASS-THROUGH (16)
    // Masked, so that only this bit is fixed. Without it a command that ends well would return no
    // sense data, and the status rule tested above would have nothing to judge.
    EXPECT_EQ(cdb[2] & 0x20, 0x20);  // the ATA status must come back
    EXPECT_EQ(cdb[4], 0xD0);
    EXPECT_EQ(cdb[6], 0x01);
    EXPECT_EQ(cdb[10], 0x4F);
    EXPECT_EQ(cdb[12], 0xC2);
    EXPECT_EQ(cdb[14], 0xB0);
}

// The vendor takes bytes 8 to 15, the product 16 to 31 and the revision 32 to 35, so 36 bytes are
// the least that holds all three; 35 are refused as a whole.
TEST(ScsiIdentity, StandardInquiryAndUnitSerial) {
    std::vector<std::uint8_t> inquiry(36, ' ');
    inquiry[0] = 0;
    std::memcpy(inquiry.data() + 8, "ATA     ", 8);
    std::memcpy(inquiry.data() + 16, "  Samsung SSD\t  ", 16);
    std::memcpy(inquiry.data() + 32, "3B6Q", 4);
    auto id = parse_standard_inquiry(inquiry);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->vendor, "ATA");
    EXPECT_EQ(id->product, "  Samsung SSD");  // leading blanks kept, trailing ones and the tab gone
    EXPECT_EQ(id->revision, "3B6Q");
    inquiry.resize(35);
    EXPECT_FALSE(parse_standard_inquiry(inquiry));

    struct Case {
        const char* what;
        std::vector<std::uint8_t> page;
        std::string serial;
    };
    // The serial's length is big-endian in bytes 2 and 3. In the fourth row it claims 0x0100 = 256
    // bytes where only two follow, and is cut to those two. Unlike the product text, the serial
    // loses its leading blanks as well. A wrong or short page gives an empty text, the same as a
    // blank serial.
    const Case cases[] = {
        {"plain", {0, 0x80, 0, 6, 'S', '1', '2', '3', ' ', ' '}, "S123"},
        {"left padded", {0, 0x80, 0, 6, ' ', ' ', 'A', 'B', 'C', 'D'}, "ABCD"},
        {"only blanks", {0, 0x80, 0, 3, ' ', ' ', ' '}, ""},
        {"length beyond the reply", {0, 0x80, 0x01, 0x00, 'X', 'Y'}, "XY"},
        {"other page", {0, 0x83, 0, 2, 'X', 'Y'}, ""},
        {"too short", {0, 0x80}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_unit_serial_page(c.page), c.serial) << c.what;
}

TEST(ScsiIdentity, AtaInformationPageGivesTheFullIdentifyTexts) {
    // 572 is 60 + 512: the IDENTIFY data begins at byte 60 and must be there in full, which is why
    // 571 bytes are refused below even though the texts would still fit.
    std::vector<std::uint8_t> page(572, 0);
    page[1] = 0x89;
    std::vector<std::uint8_t> identify(512, 0);
    put_ata_text(identify, 27, 20, "WDC WD40EFRX-68N32N0");
    put_ata_text(identify, 10, 10, "     WD-WCC7K1234567");
    put_ata_text(identify, 23, 4, "82.00A82");
    std::copy(identify.begin(), identify.end(), page.begin() + 60);
    auto id = parse_ata_information_page(page);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->model, "WDC WD40EFRX-68N32N0");  // longer than the 16 characters SCSI gives
    EXPECT_EQ(id->serial, "WD-WCC7K1234567");
    EXPECT_EQ(id->firmware, "82.00A82");

    page.resize(571);
    EXPECT_FALSE(parse_ata_information_page(page));
    std::vector<std::uint8_t> other(572, 0);
    other[1] = 0x80;
    EXPECT_FALSE(parse_ata_information_page(other));
}

// NVMe texts are stored in plain byte order, without the swapping of ATA: serial in bytes 4 to 23,
// model in 24 to 63, firmware in 64 to 71, each padded with blanks that the parser removes.
TEST(NvmeIdentity, IdentifyControllerTexts) {
    std::vector<std::uint8_t> reply(4096, 0);
    std::memcpy(reply.data() + 4, "S4EWNX0N123456      ", 20);
    std::string model = "Samsung SSD 970 EVO Plus 1TB";
    // Widens the text to the full field; the copy below reads 40 bytes and would otherwise run
    // past the end of the string.
    model.resize(40, ' ');
    std::memcpy(reply.data() + 24, model.data(), 40);
    std::memcpy(reply.data() + 64, "2B2QEXM7", 8);
    auto id = parse_nvme_identify_controller(reply);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->serial, "S4EWNX0N123456");
    EXPECT_EQ(id->model, "Samsung SSD 970 EVO Plus 1TB");
    EXPECT_EQ(id->firmware, "2B2QEXM7");
    // One byte less than the full reply is refused, although the texts all lie within the first 72
    // bytes.
    reply.resize(4095);
    EXPECT_FALSE(parse_nvme_identify_controller(reply));
}
