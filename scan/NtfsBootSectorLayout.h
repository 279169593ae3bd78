// Byte offsets of the NTFS boot sector fields that the parser reads and the test images write.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnvik::scan::ntfs_boot {

inline constexpr std::size_t size = 512;  // the fields below and the signature all lie in these

inline constexpr std::size_t jump = 0x00;              // 3 bytes: x86 jump over the parameters
inline constexpr std::size_t oem_id = 0x03;            // 8 bytes, "NTFS    "
inline constexpr std::size_t bytes_per_sector = 0x0B;  // 16 bits
// 8 bits; above 0x80 the cluster holds 2^(256 - value) sectors.
inline constexpr std::size_t sectors_per_cluster = 0x0D;
inline constexpr std::size_t total_sectors = 0x28;  // 64 bits, less the last (the backup boot sector)
inline constexpr std::size_t mft_cluster = 0x30;    // 64 bits: the cluster of MFT record 0
// 64 bits: the cluster of $MFTMirr's data, a copy of the MFT's first records (at least four).
inline constexpr std::size_t mft_mirror_cluster = 0x38;
// Signed 8 bits: clusters per MFT record or, below 0, a record of 2^-value bytes.
inline constexpr std::size_t clusters_per_record = 0x40;

inline constexpr std::size_t signature = 0x1FE;  // 2 bytes: signature_first, signature_second
inline constexpr std::uint8_t signature_first = 0x55;
inline constexpr std::uint8_t signature_second = 0xAA;

}  // namespace tarnvik::scan::ntfs_boot
