// What a clone into an image path will do, found before the user is asked: a new file, an
// existing one, a resume from the map beside it (into the unfinished image or the finished one),
// or a map that cannot be used, as the clone itself would refuse it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "dal/RescueMap.h"
#include "operations/CloneTarget.h"
#include "output/Cloner.h"
#include "output/MapFile.h"
#include "tests/support/FaultInjectingBlockSource.h"
#include "tests/support/MemoryBlockSource.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
namespace fs = std::filesystem;

TEST(CloneTarget, WhatIsAtTheImagePath) {
    testkit::TempDir dir;
    const std::string image = (dir / "copy.img").string();
    const std::string map = image + ".map", digests = image + ".digests";
    constexpr std::uint64_t kSize = 4 << 20;
    using Kind = operations::CloneTargetKind;
    EXPECT_EQ(operations::inspect_clone_target(image, kSize).kind, Kind::NewImage);
    testkit::write_file_bytes(image + ".part", std::vector<std::uint8_t>(kSize, 0));
    EXPECT_EQ(operations::inspect_clone_target(image, kSize).kind, Kind::ExistingImage);
    fs::remove(image + ".part");

    // A clone stopped after a few reads: it resumes, into the unfinished image or the finished one.
    testkit::MemoryBlockSource mem(testkit::pseudo_random_bytes(kSize, 91));
    testkit::FaultInjectingBlockSource src(mem);
    src.stop_after(3);
    target::CloneOptions options;
    options.stop = [&] { return src.stop_requested(); };
    options.identity = dal::SourceIdentity{kSize, 512, true, "", "", "mem", "x"};
    const auto token = safety::issue_confirmation_token({image, "ERASE"}, "ERASE");
    ASSERT_TRUE(token);
    ASSERT_EQ(target::Cloner(image, *token, src.geometry()).clone(src, options).code, target::CloneCode::Cancelled);
    const auto rescued = target::load_map_file(map, kSize).map->bytes_with(dal::BlockStatus::Finished);
    ASSERT_GT(rescued, 0u);
    auto found = operations::inspect_clone_target(image, kSize);
    EXPECT_EQ(found.kind, Kind::Resume) << found.problem;
    EXPECT_EQ(found.map_path, map);
    EXPECT_EQ(found.rescued_bytes, rescued);
    fs::rename(image + ".part", image);
    EXPECT_EQ(operations::inspect_clone_target(image, kSize).kind, Kind::Resume);
    // A map torn by a crash is resumed from its copy in the digest file, as the clone does.
    const auto saved = testkit::read_file_bytes(map);
    testkit::write_file_bytes(map, std::vector<std::uint8_t>(saved.begin(), saved.begin() + 100));
    found = operations::inspect_clone_target(image, kSize);
    EXPECT_EQ(found.kind, Kind::Resume) << found.problem;
    EXPECT_EQ(found.rescued_bytes, rescued);
    testkit::write_file_bytes(map, saved);

    // What the clone would refuse is told before it starts, with why.
    struct Case {
        const char* what;
        std::function<void()> make;
        std::uint64_t size;
        std::string problem;
    };
    dal::RescueMap plain(kSize);
    plain.set(0, kSize / 4, dal::BlockStatus::Finished);
    const Case cases[] = {
        {"another size", [] {}, kSize * 2, "it is the map of a source of " + std::to_string(kSize) + " bytes, not " +
                                                std::to_string(kSize * 2)},
        {"no digest file", [&] { fs::rename(digests, dir / "kept"); }, kSize,
         "it has no digest file beside it (" + digests + "), so what earlier runs read cannot be verified"},
        {"a map of GNU ddrescue alone",
         [&] {
             std::ofstream(map) << dal::format_mapfile(plain);
             fs::rename(digests, dir / "kept");
         },
         kSize, "it has no digest file beside it (" + digests + "), so what earlier runs read cannot be verified"},
        {"no image", [&] { fs::remove(image); }, kSize, "its image is not there"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        found = operations::inspect_clone_target(image, c.size);
        EXPECT_EQ(found.kind, Kind::UnusableMap);
        EXPECT_EQ(found.problem, c.problem);
        // Put back for the next case.
        testkit::write_file_bytes(map, saved);
        if (fs::exists(dir / "kept")) fs::rename(dir / "kept", digests);
        if (!fs::exists(image)) testkit::write_file_bytes(image, std::vector<std::uint8_t>(kSize, 0));
    }
    // Damaged, and without a digest file to take it from.
    std::ofstream(map) << "not a map\n";
    fs::remove(digests);
    found = operations::inspect_clone_target(image, kSize);
    EXPECT_EQ(found.kind, Kind::UnusableMap);
    EXPECT_EQ(found.problem.rfind("it is damaged (", 0), 0u) << found.problem;
    EXPECT_NE(found.problem, "it is damaged ()");  // what is wrong with it is said
}
