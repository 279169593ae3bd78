// What a clone into an image path will do, found before the user is asked: a new file, an
// existing one, a resume from the map beside it (into the unfinished image or the finished one),
// or a map that cannot be used.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "dal/RescueMap.h"
#include "operations/CloneTarget.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;

TEST(CloneTarget, WhatIsAtTheImagePath) {
    testkit::TempDir dir;
    const std::string image = (dir / "copy.img").string();
    constexpr std::uint64_t kSize = 1 << 20;
    using Kind = operations::CloneTargetKind;
    EXPECT_EQ(operations::inspect_clone_target(image, kSize).kind, Kind::NewImage);
    testkit::write_file_bytes(image + ".part", std::vector<std::uint8_t>(kSize, 0));
    EXPECT_EQ(operations::inspect_clone_target(image, kSize).kind, Kind::ExistingImage);
    // A map of a quarter rescued: the clone resumes, into the unfinished image or the finished one.
    dal::RescueMap map(kSize);
    map.set(0, kSize / 4, dal::BlockStatus::Finished);
    std::ofstream(image + ".map") << dal::format_mapfile(map);
    auto found = operations::inspect_clone_target(image, kSize);
    EXPECT_EQ(found.kind, Kind::Resume);
    EXPECT_EQ(found.map_path, image + ".map");
    EXPECT_EQ(found.rescued_bytes, kSize / 4);
    EXPECT_EQ(operations::rescued_percent(found), 25);
    std::filesystem::rename(image + ".part", image);
    EXPECT_EQ(operations::inspect_clone_target(image, kSize).kind, Kind::Resume);
    // The same map for another source, without its image, or damaged, cannot be resumed from.
    EXPECT_EQ(operations::inspect_clone_target(image, kSize * 2).kind, Kind::UnusableMap);
    std::filesystem::remove(image);
    EXPECT_EQ(operations::inspect_clone_target(image, kSize).problem, "its image is not there");
    std::ofstream(image + ".map") << "not a map\n";
    testkit::write_file_bytes(image, std::vector<std::uint8_t>(kSize, 0));
    found = operations::inspect_clone_target(image, kSize);
    EXPECT_EQ(found.kind, Kind::UnusableMap);
    EXPECT_EQ(found.problem.rfind("it is damaged", 0), 0u) << found.problem;
}
