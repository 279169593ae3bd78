// The request buffers of the two Windows health queries and the checks on their replies, as
// plain bytes (64-bit Windows layouts), built on every platform so that they are tested
// everywhere; the calls themselves live in os/win.
//
// ATA: one 560-byte block, an ATA_PASS_THROUGH_DIRECT (48 bytes) carrying SMART READ DATA,
// followed by the 512-byte data buffer it points at; the same block comes back with the
// drive's status in the task file.
// NVMe: one 560-byte buffer, a STORAGE_PROPERTY_QUERY for the protocol-specific property whose
// additional parameters are a STORAGE_PROTOCOL_SPECIFIC_DATA asking for the SMART / health log
// (48 bytes in all), followed by room for the 512-byte log; the reply is a
// STORAGE_PROTOCOL_DATA_DESCRIPTOR followed by the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tarnvik::os::win {

inline constexpr std::size_t kSmartPageSize = 512;

inline constexpr std::size_t kAtaPassThroughDirectSize = 48;
inline constexpr std::size_t kAtaDataBufferPointerOffset = 24;                                 // DataBuffer
inline constexpr std::size_t kAtaCurrentTaskFileOffset = 40;                                   // CurrentTaskFile[8]
inline constexpr std::size_t kAtaSmartBlockSize = kAtaPassThroughDirectSize + kSmartPageSize;  // 560

// STORAGE_PROPERTY_QUERY up to AdditionalParameters, where the protocol data begins.
inline constexpr std::size_t kPropertyQueryHeaderSize = 8;
inline constexpr std::size_t kProtocolSpecificDataSize = 40;  // STORAGE_PROTOCOL_SPECIFIC_DATA
inline constexpr std::size_t kNvmeHealthQuerySize = kPropertyQueryHeaderSize + kProtocolSpecificDataSize;  // 48
inline constexpr std::size_t kNvmeHealthBufferSize = kNvmeHealthQuerySize + kSmartPageSize;                // 560
// STORAGE_PROTOCOL_DATA_DESCRIPTOR: Version, Size, then the protocol data as in the request.
inline constexpr std::size_t kProtocolDataDescriptorHeaderSize = 8;

// Fills the block with the SMART READ DATA request; `data_buffer_address` is the address of
// block[48], written into DataBuffer.
void build_ata_smart_request(std::span<std::uint8_t, kAtaSmartBlockSize> block, std::uint64_t data_buffer_address);

// The SMART data page of a returned block; nullopt when the drive reported an error (ERR, bit
// 0 of the status byte in CurrentTaskFile[6]) or the block is short.
std::optional<std::span<const std::uint8_t>> ata_smart_reply_page(std::span<const std::uint8_t> block);

// Fills the buffer with the health-log query: the first 48 bytes are the request, the rest zero.
void build_nvme_health_query(std::span<std::uint8_t, kNvmeHealthBufferSize> buffer);

// The 512-byte log of a reply; nullopt when the reply does not place a whole log inside itself
// (ProtocolDataOffset below the protocol data's size, ProtocolDataLength below 512, or the log
// running past the bytes returned).
std::optional<std::span<const std::uint8_t>> nvme_health_reply_log(std::span<const std::uint8_t> reply);

}  // namespace tarnvik::os::win
