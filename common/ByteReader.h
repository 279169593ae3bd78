// Fields of on-disk and on-wire layouts read out of a byte buffer: little- and big-endian
// integers at byte offsets. Every read is checked against the end of the buffer, and a field
// that does not lie wholly inside it reads as 0, so an offset or length taken from the data
// itself can never read outside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarnvik::common {

class ByteReader {
public:
    constexpr ByteReader(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}
    constexpr ByteReader(const std::uint8_t* bytes, std::size_t size) noexcept : bytes_(bytes, size) {}

    constexpr std::size_t size() const noexcept { return bytes_.size(); }
    // True when the length bytes from at lie inside the buffer (at + length may not overflow).
    constexpr bool has(std::size_t at, std::size_t length) const noexcept {
        return at <= bytes_.size() && length <= bytes_.size() - at;
    }

    constexpr std::uint8_t u8(std::size_t at) const noexcept { return has(at, 1) ? bytes_[at] : 0; }
    constexpr std::uint16_t le16(std::size_t at) const noexcept { return static_cast<std::uint16_t>(little(at, 2)); }
    constexpr std::uint32_t le32(std::size_t at) const noexcept { return static_cast<std::uint32_t>(little(at, 4)); }
    constexpr std::uint64_t le64(std::size_t at) const noexcept { return little(at, 8); }
    constexpr std::uint16_t be16(std::size_t at) const noexcept { return static_cast<std::uint16_t>(big(at, 2)); }
    constexpr std::uint32_t be32(std::size_t at) const noexcept { return static_cast<std::uint32_t>(big(at, 4)); }
    constexpr std::uint64_t be64(std::size_t at) const noexcept { return big(at, 8); }
    // A little-endian field of width bytes (1 to 8), as NTFS run lists store their lengths.
    constexpr std::uint64_t le(std::size_t at, std::size_t width) const noexcept { return little(at, width); }

    // The length bytes from at, or an empty span when they do not lie inside the buffer.
    constexpr std::span<const std::uint8_t> bytes(std::size_t at, std::size_t length) const noexcept {
        return has(at, length) ? bytes_.subspan(at, length) : std::span<const std::uint8_t>{};
    }

private:
    constexpr std::uint64_t little(std::size_t at, std::size_t width) const noexcept {
        if (width > 8 || !has(at, width)) return 0;
        std::uint64_t value = 0;
        for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes_[at + i];
        return value;
    }
    constexpr std::uint64_t big(std::size_t at, std::size_t width) const noexcept {
        if (width > 8 || !has(at, width)) return 0;
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i) value = (value << 8) | bytes_[at + i];
        return value;
    }

    std::span<const std::uint8_t> bytes_;
};

}  // namespace tarnvik::common
