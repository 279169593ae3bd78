// SHA-256 through Windows CNG against digests computed by OpenSSL (`openssl dgst -sha256`).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "os/Sha256.h"
#include "tests/support/TestEnvironment.h"

using tarnvik::os::Sha256;
using tarnvik::os::Sha256Digest;

namespace {

// Writes the high half of each byte first, in lower case as openssl prints it, so the result can
// be compared directly: 0xBA becomes "ba".
std::string hex(const Sha256Digest& d) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s;
    for (auto b : d) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// The chunk must not be zero, or the loop would never advance. The last piece may be shorter: 3
// MiB in chunks of 4097 is 767 full pieces and one of 3329 bytes.
std::string digest_of(const std::vector<std::uint8_t>& bytes, std::size_t chunk) {
    Sha256 h;
    EXPECT_TRUE(h.ok());
    for (std::size_t at = 0; at < bytes.size(); at += chunk)
        h.update(bytes.data() + at, std::min(chunk, bytes.size() - at));
    return hex(h.finish());
}

}  // namespace

TEST(Sha256Cng, KnownVectors) {
    const std::string abc = "abc";
    Sha256 h;
    ASSERT_TRUE(h.ok());
    h.update(reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size());
    h.update(nullptr, 0);  // ignored
    EXPECT_EQ(hex(h.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    // With no update at all, finish must still give the digest of empty input.
    Sha256 empty;
    EXPECT_EQ(hex(empty.finish()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Sha256Cng, ThreeMebibyteFileMatchesOpenSsl) {
    // testkit::pseudo_random_bytes(3 MiB, seed 8), hashed on Linux with openssl dgst -sha256.
    const char* openssl_digest = "716938582b88afc506e0603a129033a7a88e1af2d0eabc5f7b2ad025f5b82d11";
    tarnvik::testkit::TempDir dir;
    // The expected digest belongs to exactly this length and seed, so a change to either, or to
    // the generator, needs a newly computed digest.
    tarnvik::testkit::write_file_bytes(dir / "pattern.bin", tarnvik::testkit::pseudo_random_bytes(3 << 20, 8));
    const auto bytes = tarnvik::testkit::read_file_bytes(dir / "pattern.bin");
    ASSERT_EQ(bytes.size(), 3u << 20);
    // However the bytes are fed in, the digest is the same.
    for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{4097}, bytes.size()})
        EXPECT_EQ(digest_of(bytes, chunk), openssl_digest) << "chunk " << chunk;
}

// The first finish fixes the result. Were the later byte taken in, the second digest would be that
// of "aa" and differ from the first.
TEST(Sha256Cng, FinishTwiceGivesTheSameDigest) {
    Sha256 h;
    const std::uint8_t byte = 'a';
    h.update(&byte, 1);
    const auto first = h.finish();
    h.update(&byte, 1);  // after finish: ignored
    EXPECT_EQ(h.finish(), first);
    EXPECT_EQ(hex(first), "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb");
}
