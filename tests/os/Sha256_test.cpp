// SHA-256 against the FIPS 180-4 test vectors, and the hex form of digests.
#include <gtest/gtest.h>

#include <string>

#include "os/Sha256.h"

using namespace tarnvik::os;

namespace {
// Hashes text in pieces of the given size, the last one shorter if need be. The piece must not be
// 0, or the loop would not advance. For an empty text update is never called, so finish has to
// work without any data.
std::string digest_of(const std::string& text, std::size_t piece) {
    Sha256 h;
    EXPECT_TRUE(h.ok());
    for (std::size_t at = 0; at < text.size(); at += piece)
        h.update(reinterpret_cast<const std::uint8_t*>(text.data()) + at, std::min(piece, text.size() - at));
    return to_hex(h.finish());
}
}  // namespace

TEST(Sha256, StandardVectorsInAnyPieces) {
    const std::pair<std::string, const char*> vectors[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // 63 is one less than the 64-byte block of SHA-256, so pieces straddle block borders at
    // shifting places, while 4096 is a whole number of blocks.
    for (const auto& [text, hex] : vectors)
        for (std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{4096}})
            EXPECT_EQ(digest_of(text, piece), hex) << "pieces of " << piece;
}

// 0x0f needs its leading zero, 0xA0 shows the letter case, and the last byte must end up in
// characters 62 and 63.
TEST(Sha256, HexIsLowerCaseTwoDigitsPerByte) {
    Sha256Digest d{};
    d[0] = 0x00;
    d[1] = 0x0f;
    d[2] = 0xA0;
    d[31] = 0xff;
    const auto hex = to_hex(d);
    EXPECT_EQ(hex.size(), 64u);
    EXPECT_EQ(hex.substr(0, 6), "000fa0");
    EXPECT_EQ(hex.substr(62), "ff");
}
