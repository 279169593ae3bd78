// Streaming SHA-256 over the platform's hash service (OpenSSL's libcrypto on Linux, CNG on
// Windows). One object belongs to one thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tarnvik::os {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    Sha256();   // opens the algorithm and creates a hash object; ok() only when both succeeded
    ~Sha256();  // releases the hash object, then the provider
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    bool ok() const;
    // Ignored when !ok() or n is 0.
    void update(const std::uint8_t* bytes, std::size_t n);
    // The digest; 32 zero bytes when !ok().
    Sha256Digest finish();

    struct Impl;  // defined by the platform implementation

private:
    std::unique_ptr<Impl> impl_;
};

// 64 lower-case hexadecimal digits.
std::string to_hex(const Sha256Digest& digest);

// The digest of n bytes in one call; 32 zero bytes when no hasher is available.
Sha256Digest sha256_of(const std::uint8_t* bytes, std::size_t n);

}  // namespace tarnvik::os
