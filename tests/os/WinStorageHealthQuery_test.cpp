// The request buffers of the Windows SMART and NVMe health queries, byte for byte, and the
// checks made on their replies.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "os/WinStorageHealthQuery.h"

using namespace tarnvik::os::win;

namespace {

std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

}  // namespace

TEST(WinStorageHealthQuery, AtaSmartRequestBytes) {
    std::array<std::uint8_t, kAtaSmartBlockSize> block;
    block.fill(0xEE);  // every byte must be written
    build_ata_smart_request(block, 0x0000'7FF6'1234'5670ULL);
    const std::uint8_t header[48] = {
        48,   0,                                         // Length
        0x03, 0x00,                                      // AtaFlags: DRDY required, data in
        0,    0,    0,    0,                             // PathId, TargetId, Lun, reserved
        0x00, 0x02, 0,    0,                             // DataTransferLength 512
        5,    0,    0,    0,                             // TimeOutValue
        0,    0,    0,    0,    0,    0,    0,    0,     // ReservedAsUlong, padding before the pointer
        0x70, 0x56, 0x34, 0x12, 0xF6, 0x7F, 0,    0,     // DataBuffer
        0,    0,    0,    0,    0,    0,    0,    0,     // PreviousTaskFile
        0xD0, 0x01, 0x00, 0x4F, 0xC2, 0xA0, 0xB0, 0x00,  // CurrentTaskFile: SMART READ DATA
    };
    for (std::size_t i = 0; i < 48; ++i) EXPECT_EQ(block[i], header[i]) << "byte " << i;
    for (std::size_t i = 48; i < block.size(); ++i) ASSERT_EQ(block[i], 0) << "byte " << i;
}

TEST(WinStorageHealthQuery, AtaSmartReplyStatus) {
    std::vector<std::uint8_t> block(kAtaSmartBlockSize, 0);
    block[48] = 0x10;   // revision of the SMART page
    block[48 + 2] = 5;  // first attribute id
    struct Case {
        std::uint8_t status;
        bool ok;
    };
    // 0x50 DRDY|DSC: done. 0x51: ERR set, e.g. SMART disabled and the command aborted.
    for (auto [status, ok] : {Case{0x50, true}, Case{0x40, true}, Case{0x51, false}, Case{0x41, false}}) {
        block[40 + 6] = status;
        auto page = ata_smart_reply_page(block);
        ASSERT_EQ(page.has_value(), ok) << int(status);
        if (ok) {
            EXPECT_EQ(page->size(), 512u);
            EXPECT_EQ(page->data(), block.data() + 48);
            EXPECT_EQ((*page)[2], 5);
        }
    }
    block[46] = 0x50;
    EXPECT_FALSE(ata_smart_reply_page(std::span(block).first(559)));
}

TEST(WinStorageHealthQuery, NvmeQueryBytes) {
    std::array<std::uint8_t, kNvmeHealthBufferSize> buffer;
    buffer.fill(0xEE);
    build_nvme_health_query(buffer);
    const std::uint32_t want[12] = {
        50,   // PropertyId: StorageDeviceProtocolSpecificProperty
        0,    // QueryType: PropertyStandardQuery
        3,    // ProtocolType: NVMe
        2,    // DataType: log page
        2,    // ProtocolDataRequestValue: SMART / health information
        0,    // ProtocolDataRequestSubValue
        40,   // ProtocolDataOffset, counted from the protocol data: the log starts at byte 48
        512,  // ProtocolDataLength
        0,   0, 0, 0,
    };
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(u32(buffer, 4 * i), want[i]) << "dword " << i;
    for (std::size_t i = 48; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0) << "byte " << i;
    EXPECT_EQ(8 + u32(buffer, 24) + u32(buffer, 28), kNvmeHealthBufferSize);
}

TEST(WinStorageHealthQuery, NvmeReplyLocatesTheLog) {
    auto reply_with = [](std::uint32_t offset, std::uint32_t length) {
        std::vector<std::uint8_t> r(kNvmeHealthBufferSize, 0);
        r[0] = 48;  // Version and Size: sizeof(STORAGE_PROTOCOL_DATA_DESCRIPTOR)
        r[4] = 48;
        r[8] = 3;
        r[12] = 2;
        r[16] = 2;
        for (int i = 0; i < 4; ++i) {
            r[24 + i] = static_cast<std::uint8_t>(offset >> (8 * i));
            r[28 + i] = static_cast<std::uint8_t>(length >> (8 * i));
        }
        r[48] = 0x04;    // critical warning: reliability degraded
        r[48 + 5] = 95;  // percentage used
        return r;
    };
    auto reply = reply_with(40, 512);
    auto log = nvme_health_reply_log(reply);
    ASSERT_TRUE(log);
    EXPECT_EQ(log->data(), reply.data() + 48);
    EXPECT_EQ(log->size(), 512u);
    EXPECT_EQ((*log)[0], 0x04);
    EXPECT_EQ((*log)[5], 95);

    struct Bad {
        const char* what;
        std::uint32_t offset, length;
        std::size_t returned;
    };
    for (const auto& b : {Bad{"offset inside the protocol data", 32, 512, 560}, Bad{"log past the reply", 48, 512, 560},
                          Bad{"short log", 40, 256, 560}, Bad{"short reply", 40, 512, 300},
                          Bad{"huge offset", 0xFFFFFFF0u, 512, 560}}) {
        auto r = reply_with(b.offset, b.length);
        EXPECT_FALSE(nvme_health_reply_log(std::span(r).first(b.returned))) << b.what;
    }
}
