// SG_IO commands (INQUIRY, ATA PASS-THROUGH) and the decoding of their replies.
#include "os/linux/ScsiPassThrough.h"

#include <algorithm>
#include <cstring>
#include <scsi/sg.h>
#include <sys/ioctl.h>

#include "os/linux/SysfsBlock.h"

namespace tarnvik::os::linux_os {
namespace {

constexpr std::uint8_t kAtaStatusErr = 0x01;
constexpr std::uint8_t kAtaStatusDf = 0x20;
constexpr std::uint16_t kDriverSense = 0x08;  // "sense data present": not an error by itself
constexpr unsigned kTimeoutMs = 5000;

// A field that starts beyond the reply gives an empty text and one that runs over its end is cut
// there, so offsets and lengths taken from a device's reply can be passed in unchecked. The text
// also ends at the first NUL.
std::string text_at(std::span<const std::uint8_t> b, std::size_t at, std::size_t len) {
    if (at >= b.size()) return {};
    len = std::min(len, b.size() - at);
    std::string s(reinterpret_cast<const char*>(b.data() + at), len);
    if (auto nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
    return trim_trailing_blanks(std::move(s));
}

// The SCSI Sense descriptor list of descriptor-format sense data, bounded by both the
// additional length and the bytes returned.
std::optional<std::uint8_t> ata_status_from_descriptors(std::span<const std::uint8_t> sense) {
    if (sense.size() < 8) return std::nullopt;
    // With sense[7] = 14 the list ends at byte 22; if only 20 bytes came back it ends at 20.
    const std::size_t end = std::min<std::size_t>(sense.size(), 8u + sense[7]);
    std::size_t at = 8;
    // Both the code and the length byte of a descriptor must lie before the end; len is at least
    // 2, so each pass moves forward.
    while (at + 2 <= end) {
        const std::uint8_t code = sense[at];
        const std::size_t len = 2u + sense[at + 1];
        if (at + len > end) break;
        // The status is the last of the descriptor's 14 bytes. For a descriptor at byte 8 that is
        // sense[21], which the check above has already shown to be within bounds.
        if (code == 0x09 && len >= 14) return sense[at + 13];
        at += len;
    }
    return std::nullopt;
}

// Returns false only when the ioctl itself fails; the other fields of out then keep their previous
// values. True does not mean the command succeeded: callers still have to judge the SCSI, host and
// driver status.
bool sg_io(int fd, std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data, PassThroughOutcome& out) {
    std::array<std::uint8_t, 64> sense{};
    sg_io_hdr_t hdr{};
    hdr.interface_id = 'S';
    hdr.dxfer_direction = SG_DXFER_FROM_DEV;
    hdr.cmd_len = static_cast<unsigned char>(cdb.size());
    hdr.cmdp = const_cast<unsigned char*>(cdb.data());
    hdr.dxfer_len = static_cast<unsigned>(data.size());
    hdr.dxferp = data.data();
    hdr.mx_sb_len = static_cast<unsigned char>(sense.size());
    hdr.sbp = sense.data();
    hdr.timeout = kTimeoutMs;
    out.ioctl_result = ::ioctl(fd, SG_IO, &hdr);
    if (out.ioctl_result != 0) return false;
    out.scsi_status = hdr.status;
    out.host_status = hdr.host_status;
    out.driver_status = hdr.driver_status;
    out.residual = hdr.resid;
    // The sense buffer is local, so the bytes reported as written are copied out before it goes
    // away.
    out.sense.assign(sense.begin(), sense.begin() + std::min<std::size_t>(hdr.sb_len_wr, sense.size()));
    return true;
}

}  // namespace

std::optional<InquiryIdentity> parse_standard_inquiry(std::span<const std::uint8_t> reply) {
    // The last field read, the revision, ends at byte 36.
    if (reply.size() < 36) return std::nullopt;
    return InquiryIdentity{text_at(reply, 8, 8), text_at(reply, 16, 16), text_at(reply, 32, 4)};
}

std::string parse_unit_serial_page(std::span<const std::uint8_t> reply) {
    // Byte 1 repeats the page code; a reply for some other page gives an empty serial.
    if (reply.size() < 4 || reply[1] != 0x80) return {};
    // The length is big-endian: bytes 0x00 0x14 mean 20 characters from byte 4, which text_at cuts
    // if the reply is shorter.
    const std::size_t length = (std::size_t{reply[2]} << 8) | reply[3];
    std::string serial = text_at(reply, 4, length);
    // Some translators left-pad the serial; the padding is not part of it.
    serial.erase(0, serial.find_first_not_of(' '));
    return serial;
}

// Word w lies at bytes 2w and 2w + 1, and the second byte is taken first. Word 27 is bytes 54 and
// 55: if they hold 'B' and 'A', the text begins "AB". A buffer that ends early gives a shorter
// text.
std::string ata_identify_text(std::span<const std::uint8_t> identify, std::size_t first_word, std::size_t words) {
    std::string s;
    for (std::size_t w = first_word; w < first_word + words; ++w) {
        if (2 * w + 1 >= identify.size()) break;
        s.push_back(static_cast<char>(identify[2 * w + 1]));
        s.push_back(static_cast<char>(identify[2 * w]));
    }
    if (auto nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
    s = trim_trailing_blanks(std::move(s));
    // For an empty text find_first_not_of returns npos, and erasing up to npos is harmless.
    s.erase(0, s.find_first_not_of(' '));
    return s;
}

std::optional<AtaIdentity> parse_ata_information_page(std::span<const std::uint8_t> reply) {
    constexpr std::size_t kIdentifyAt = 60;
    // The page needs 60 + 512 = 572 bytes, which fits in the 1020 that scsi_inquiry asks for.
    if (reply.size() < kIdentifyAt + 512 || reply[1] != 0x89) return std::nullopt;
    auto identify = reply.subspan(kIdentifyAt, 512);
    AtaIdentity id{ata_identify_text(identify, 27, 20), ata_identify_text(identify, 10, 10),
                   ata_identify_text(identify, 23, 4)};
    // A firmware text alone does not identify a drive, so it does not count as an identity.
    if (id.model.empty() && id.serial.empty()) return std::nullopt;
    return id;
}

std::optional<std::uint8_t> sense_key(std::span<const std::uint8_t> sense) {
    if (sense.empty()) return std::nullopt;
    // The top bit is a validity flag, not part of the response code: 0xF0 is masked to 0x70, fixed
    // format. The key is in byte 1 of descriptor format and in byte 2 of fixed format.
    const std::uint8_t response = sense[0] & 0x7F;
    if ((response == 0x72 || response == 0x73) && sense.size() >= 2) return sense[1] & 0x0F;
    if ((response == 0x70 || response == 0x71) && sense.size() >= 3) return sense[2] & 0x0F;
    return std::nullopt;
}

std::optional<std::uint8_t> ata_status_from_sense(std::span<const std::uint8_t> sense) {
    if (sense.empty()) return std::nullopt;
    const std::uint8_t response = sense[0] & 0x7F;
    if (response == 0x72 || response == 0x73) return ata_status_from_descriptors(sense);
    // Byte 13 is the last one examined, hence the minimum of 14. The information field starts at
    // byte 3, which puts the status in byte 4.
    if ((response == 0x70 || response == 0x71) && sense.size() >= 14 && sense[12] == 0x00 && sense[13] == 0x1D)
        return sense[4];  // information field: error, status, device, count
    return std::nullopt;
}

bool ata_pass_through_succeeded(const PassThroughOutcome& o) {
    if (o.ioctl_result != 0 || o.host_status != 0 || (o.driver_status & ~kDriverSense) != 0) return false;
    // CHECK CONDITION is let through because the SMART command sets CK_COND, so it arrives with
    // that status even when it worked. The sense data then decides.
    if (o.scsi_status != 0x00 && o.scsi_status != 0x02) return false;
    if (o.residual != 0) return false;
    if (o.scsi_status == 0x02 && o.sense.empty()) return false;
    if (!o.sense.empty()) {
        auto key = sense_key(o.sense);
        // Sense data whose format is not recognised has no key and counts as a failure.
        if (!key || (*key != 0x00 && *key != 0x01)) return false;
        // A missing ATA status is not a failure by itself. A status of 0x50 passes, since 0x50 &
        // 0x21 is 0; 0x51 has the ERR bit set and fails.
        if (auto status = ata_status_from_sense(o.sense); status && (*status & (kAtaStatusErr | kAtaStatusDf)))
            return false;
    }
    return true;
}

// The flags byte is 0x20 + 0x08 + 0x04 + 0x02, in the order its comment names them. Registers come
// as byte pairs whose first byte stays zero in a 28-bit command, except that features carries its
// value in the second byte too.
std::array<std::uint8_t, 16> smart_read_data_cdb() {
    return {0x85,          // ATA PASS-THROUGH (16)
            4 << 1,        // protocol: PIO data-in; 28-bit command
            0x2E,          // CK_COND, T_DIR from device, BYT_BLOK, T_LENGTH in the sector count
            0x00,   0xD0,  // features: SMART READ DATA
            0x00,   0x01,  // sector count 1
            0x00,   0x00,  // LBA low
            0x00,   0x4F,  // LBA mid
            0x00,   0xC2,  // LBA high: the SMART signature
            0xA0,          // device
            0xB0,          // command: SMART
            0x00};
}

std::optional<std::vector<std::uint8_t>> scsi_inquiry(int fd, std::optional<std::uint8_t> page) {
    // The allocation length in the command is taken from this buffer's size, so the two cannot
    // disagree: 1020 is sent as 0x03 0xFC.
    std::vector<std::uint8_t> data(page ? 1020 : 96);
    const std::array<std::uint8_t, 6> cdb{0x12,
                                          static_cast<std::uint8_t>(page ? 1 : 0),
                                          page.value_or(0),
                                          static_cast<std::uint8_t>(data.size() >> 8),
                                          static_cast<std::uint8_t>(data.size() & 0xFF),
                                          0};
    PassThroughOutcome o;
    if (!sg_io(fd, cdb, data, o)) return std::nullopt;
    // Unlike the ATA path, an INQUIRY has no reason to end in CHECK CONDITION, so only GOOD is
    // accepted.
    if (o.host_status != 0 || (o.driver_status & ~kDriverSense) != 0 || o.scsi_status != 0) return std::nullopt;
    // A residual of 924 on a 1020-byte request leaves 96 valid bytes. A negative residual counts
    // as 0, so the reply never grows beyond the buffer.
    const int got = static_cast<int>(data.size()) - std::max(o.residual, 0);
    if (got <= 0) return std::nullopt;
    data.resize(static_cast<std::size_t>(got));
    return data;
}

std::optional<std::array<std::uint8_t, 512>> ata_smart_read_data(int fd) {
    // The page must start zeroed, because the check for an untouched page below depends on it.
    std::array<std::uint8_t, 512> page{};
    const auto cdb = smart_read_data_cdb();
    PassThroughOutcome o;
    // The return value can be ignored: a failed ioctl is recorded in o, and
    // ata_pass_through_succeeded tests that first.
    sg_io(fd, cdb, page, o);
    if (!ata_pass_through_succeeded(o)) return std::nullopt;
    // A translator that completes the command without moving data leaves the page untouched.
    if (std::all_of(page.begin(), page.end(), [](std::uint8_t b) { return b == 0; })) return std::nullopt;
    return page;
}

}  // namespace tarnvik::os::linux_os
