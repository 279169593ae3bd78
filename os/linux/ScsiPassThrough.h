// SCSI commands through SG_IO: INQUIRY and its vital product data pages for identity, and
// ATA PASS-THROUGH (16) for SMART. The reply decoding is plain logic over bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnvik::os::linux_os {

// ---- Decoding ----

struct InquiryIdentity {
    std::string vendor;    // bytes 8-15
    std::string product;   // bytes 16-31
    std::string revision;  // bytes 32-35
};
// Standard INQUIRY data; nothing when shorter than 36 bytes. Texts lose trailing blanks.
std::optional<InquiryIdentity> parse_standard_inquiry(std::span<const std::uint8_t> reply);

// Unit serial number page (0x80): the serial, bounded by the page length and the reply.
std::string parse_unit_serial_page(std::span<const std::uint8_t> reply);

struct AtaIdentity {
    std::string model;     // IDENTIFY words 27-46
    std::string serial;    // words 10-19
    std::string firmware;  // words 23-26
};
// ATA information page (0x89) of a SCSI-to-ATA translation: IDENTIFY DEVICE data from byte
// 60. Nothing when the reply is not that page or is too short.
std::optional<AtaIdentity> parse_ata_information_page(std::span<const std::uint8_t> reply);
// An IDENTIFY text: words hold two characters each, the first in the high byte.
std::string ata_identify_text(std::span<const std::uint8_t> identify, std::size_t first_word, std::size_t words);

// The ATA status register returned in sense data: the ATA Status Return descriptor (0x09) of
// descriptor-format sense, or the information field of fixed-format sense that carries ATA
// pass-through information (additional sense 0x00/0x1D).
std::optional<std::uint8_t> ata_status_from_sense(std::span<const std::uint8_t> sense);
// The sense key (0-15) of fixed or descriptor-format sense data.
std::optional<std::uint8_t> sense_key(std::span<const std::uint8_t> sense);

// What SG_IO reported for one command.
struct PassThroughOutcome {
    int ioctl_result = 0;          // 0, or -1 when the ioctl itself failed
    std::uint8_t scsi_status = 0;  // 0 GOOD, 2 CHECK CONDITION, ...
    std::uint16_t host_status = 0;
    std::uint16_t driver_status = 0;
    int residual = 0;  // bytes not transferred
    std::vector<std::uint8_t> sense;
};
// True only when the command reached the drive, completed and the drive did not abort it:
// transport and SCSI errors, a sense key other than NO SENSE or RECOVERED ERROR, a short
// transfer and an ATA status with ERR or DF set are all failures.
bool ata_pass_through_succeeded(const PassThroughOutcome& outcome);

// The 16-byte ATA PASS-THROUGH (16) command block for SMART READ DATA (PIO data-in, one
// 512-byte block, check condition requested so the ATA status always comes back).
std::array<std::uint8_t, 16> smart_read_data_cdb();

// ---- Commands on an open block device ----

// INQUIRY (standard data when page is empty, else that vital product data page).
std::optional<std::vector<std::uint8_t>> scsi_inquiry(int fd, std::optional<std::uint8_t> page);
// SMART READ DATA through ATA PASS-THROUGH (16); nothing on any failure.
std::optional<std::array<std::uint8_t, 512>> ata_smart_read_data(int fd);

}  // namespace tarnvik::os::linux_os
