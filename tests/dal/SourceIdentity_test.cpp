// What maps, digest files and checkpoints record of their source: the text form read back
// whole or not at all, which differences make another source, and how a source is named.
#include <gtest/gtest.h>

#include "dal/SourceIdentity.h"
#include "tests/support/FaultInjectingBlockSource.h"
#include "tests/support/MemoryBlockSource.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using dal::SourceIdentity;

namespace {

const SourceIdentity kImage{1 << 20, 512, true, "", "", "/srv/images/card one.img", "ab12"};
const SourceIdentity kDrive{1000204886016ULL, 4096, false, "WDC WD10EZEX-08WN4A0", "WD-WCC6Y4HJ2KXA", "", ""};
const SourceIdentity kLoop{64 << 20, 512, false, "", "", "/dev/loop3", "cd34"};

}  // namespace

TEST(SourceIdentity, TextIsReadBackWholeOrNotAtAll) {
    for (const auto& id : {kImage, kDrive, kLoop}) {
        const auto text = dal::identity_text(id);
        EXPECT_EQ(text.find_first_of("\n\r"), std::string::npos) << text;
        const auto back = dal::parse_identity_text(text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(*back, id);
    }
    // Blanks and the escape mark itself survive the escaping.
    EXPECT_NE(dal::identity_text(kImage).find("path=/srv/images/card%20one.img"), std::string::npos);
    for (const char* bad : {"", "size=1 sector=512 kind=image path=x", "size=1 sector=512 kind=disk path=x first_mib=y",
                            "size=-1 sector=512 kind=image path=x first_mib=y", "size=1 size=2 sector=512 kind=image "
                                                                                "path=x first_mib=y",
                            "size=1 sector=512 kind=image path=%4 first_mib=y",
                            "size=1 sector=512 kind=drive path=x first_mib=y"})
        EXPECT_FALSE(dal::parse_identity_text(bad)) << bad;
}

TEST(SourceIdentity, WhatMakesAnotherSource) {
    struct Case {
        const char* what;
        SourceIdentity a, b;
        bool same;
    };
    const auto with = [](SourceIdentity id, auto change) {
        change(id);
        return id;
    };
    const Case cases[] = {
        {"the same image", kImage, kImage, true},
        {"an image of another size", kImage, with(kImage, [](auto& i) { i.size += 512; }), false},
        {"an image at another path", kImage, with(kImage, [](auto& i) { i.path = "/srv/b.img"; }), false},
        {"an image whose first MiB changed", kImage, with(kImage, [](auto& i) { i.first_mib = "ff"; }), false},
        {"a drive moved to another port", kDrive, with(kDrive, [](auto& i) { i.path = "/dev/sdc"; }), true},
        {"another drive of the same model", kDrive, with(kDrive, [](auto& i) { i.serial = "WD-OTHER"; }), false},
        {"a drive with another sector size", kDrive, with(kDrive, [](auto& i) { i.sector_size = 512; }), false},
        {"a loop device over another file", kLoop, with(kLoop, [](auto& i) { i.first_mib = "ef"; }), false},
        {"an image and a drive", kImage, with(kImage, [](auto& i) { i.image = false; }), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dal::same_source(c.a, c.b), c.same) << c.what;
        EXPECT_EQ(dal::same_source(c.b, c.a), c.same) << c.what;
    }
    EXPECT_EQ(dal::describe_source(kImage), "the image /srv/images/card one.img (1048576 bytes)");
    EXPECT_EQ(dal::describe_source(kDrive),
              "the drive WDC WD10EZEX-08WN4A0 (serial WD-WCC6Y4HJ2KXA, 1000204886016 bytes)");
    EXPECT_EQ(dal::describe_source(kLoop), "the drive /dev/loop3 (no serial number, 67108864 bytes)");
}

// The first MiB is read as the source gives it; a source that cannot give it is told apart by
// that, and a stop ends the reading with no identity to use.
TEST(SourceIdentity, TheFirstMebibyteAsRead) {
    const auto bytes = testkit::pseudo_random_bytes(3 << 20, 90);
    testkit::MemoryBlockSource mem(bytes);
    const auto id = dal::identify_source(mem);
    EXPECT_EQ(id.size, 3u << 20);
    EXPECT_EQ(id.first_mib.size(), 64u);
    auto other = bytes;
    other[1 << 20] ^= 1;  // past the first MiB: the same identity
    testkit::MemoryBlockSource later(other);
    EXPECT_EQ(dal::identify_source(later), id);
    other[100] ^= 1;
    testkit::MemoryBlockSource first(other);
    EXPECT_FALSE(dal::same_source(dal::identify_source(first), id));

    testkit::FaultInjectingBlockSource failing(mem);
    failing.fail_range(4096, 512);
    EXPECT_EQ(dal::identify_source(failing).first_mib, "unreadable");
    EXPECT_EQ(dal::identify_source(mem, [] { return true; }).first_mib, "");
}
