// Request layouts and reply checks of the Windows health queries; see WinStorageHealthQuery.h.
#include "os/WinStorageHealthQuery.h"

#include <algorithm>

#include "common/ByteReader.h"

namespace tarnvik::os::win {
namespace {

// Stores the low byte first whatever the host's byte order, so 0x1234 becomes 34 12. The caller
// must leave room for both bytes, as the span is indexed without a check.
void put_u16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put_u32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put_u64(std::span<std::uint8_t> b, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

constexpr std::uint16_t kAtaFlagsDrdyRequired = 0x01;
constexpr std::uint16_t kAtaFlagsDataIn = 0x02;
constexpr std::uint32_t kAtaTimeoutSeconds = 5;
constexpr std::uint8_t kAtaStatusErr = 0x01;

constexpr std::uint32_t kStorageDeviceProtocolSpecificProperty = 50;
constexpr std::uint32_t kPropertyStandardQuery = 0;
constexpr std::uint32_t kProtocolTypeNvme = 3;
constexpr std::uint32_t kNvmeDataTypeLogPage = 2;
constexpr std::uint32_t kNvmeHealthLogId = 0x02;

// Offsets inside STORAGE_PROTOCOL_SPECIFIC_DATA.
constexpr std::size_t kProtocolType = 0;
constexpr std::size_t kDataType = 4;
constexpr std::size_t kRequestValue = 8;
constexpr std::size_t kRequestSubValue = 12;
constexpr std::size_t kProtocolDataOffset = 16;
constexpr std::size_t kProtocolDataLength = 20;

}  // namespace

void build_ata_smart_request(std::span<std::uint8_t, kAtaSmartBlockSize> block, std::uint64_t data_buffer_address) {
    // Clearing the whole block gives the fields not written below a defined 0 and leaves no old
    // bytes in the data area.
    std::fill(block.begin(), block.end(), std::uint8_t{0});
    put_u16(block, 0, static_cast<std::uint16_t>(kAtaPassThroughDirectSize));  // Length
    put_u16(block, 2, kAtaFlagsDrdyRequired | kAtaFlagsDataIn);                // AtaFlags
    put_u32(block, 8, static_cast<std::uint32_t>(kSmartPageSize));             // DataTransferLength
    put_u32(block, 12, kAtaTimeoutSeconds);                                    // TimeOutValue
    // The pointer takes 8 bytes, 24 to 31, as in the 64-bit structure. The block must stay at the
    // same address until the request is done, since this address points back into it.
    put_u64(block, kAtaDataBufferPointerOffset, data_buffer_address);
    // SMART READ DATA: features, sector count, LBA low, mid, high, device, command.
    constexpr std::uint8_t task_file[7] = {0xD0, 0x01, 0x00, 0x4F, 0xC2, 0xA0, 0xB0};
    // The seven registers fill bytes 40 to 46, and byte 47 stays 0. Byte 46 carries the command on
    // the way out and the drive's status on the way back.
    std::copy(std::begin(task_file), std::end(task_file), block.begin() + kAtaCurrentTaskFileOffset);
}

std::optional<std::span<const std::uint8_t>> ata_smart_reply_page(std::span<const std::uint8_t> block) {
    if (block.size() < kAtaSmartBlockSize) return std::nullopt;
    // On return the task file holds the registers the drive ended with; byte 6 is the status.
    if (block[kAtaCurrentTaskFileOffset + 6] & kAtaStatusErr) return std::nullopt;
    // The result is a view into the block, not a copy, so it is valid only while the block lives
    // and is not refilled.
    return block.subspan(kAtaPassThroughDirectSize, kSmartPageSize);
}

void build_nvme_health_query(std::span<std::uint8_t, kNvmeHealthBufferSize> buffer) {
    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
    put_u32(buffer, 0, kStorageDeviceProtocolSpecificProperty);  // PropertyId
    put_u32(buffer, 4, kPropertyStandardQuery);                  // QueryType
    // The offsets used below count from this subspan, which starts at byte 8 of the buffer;
    // kProtocolDataLength, 20, therefore lands on byte 28.
    auto data = buffer.subspan(kPropertyQueryHeaderSize, kProtocolSpecificDataSize);
    put_u32(data, kProtocolType, kProtocolTypeNvme);
    put_u32(data, kDataType, kNvmeDataTypeLogPage);
    put_u32(data, kRequestValue, kNvmeHealthLogId);
    put_u32(data, kRequestSubValue, 0);
    // Counted from the start of the protocol data itself: the log follows it directly.
    put_u32(data, kProtocolDataOffset, static_cast<std::uint32_t>(kProtocolSpecificDataSize));
    put_u32(data, kProtocolDataLength, static_cast<std::uint32_t>(kSmartPageSize));
}

std::optional<std::span<const std::uint8_t>> nvme_health_reply_log(std::span<const std::uint8_t> reply) {
    // The protocol data must be complete before its offset and length fields can be read, which
    // takes 8 + 40 = 48 bytes.
    if (reply.size() < kProtocolDataDescriptorHeaderSize + kProtocolSpecificDataSize) return std::nullopt;
    const auto data = reply.subspan(kProtocolDataDescriptorHeaderSize);
    const common::ByteReader fields(data);
    // Held in 64 bits so that adding 512 below cannot wrap, even for an offset near the 32-bit
    // maximum.
    const std::uint64_t offset = fields.le32(kProtocolDataOffset);
    const std::uint64_t length = fields.le32(kProtocolDataLength);
    // An offset below 40 would place the log on top of the protocol data itself.
    if (offset < kProtocolSpecificDataSize || length < kSmartPageSize) return std::nullopt;
    // The offset counts from the protocol data, after the 8-byte header. A full 560-byte reply
    // leaves 552 bytes here, and offset 40 plus 512 just fits.
    if (offset + kSmartPageSize > data.size()) return std::nullopt;
    return data.subspan(static_cast<std::size_t>(offset), kSmartPageSize);
}

}  // namespace tarnvik::os::win
