// The clone as an operation: the image checked against the source before anything is read,
// the confirmation asked for, and a clone admitted only with a token issued from it.
#include <gtest/gtest.h>

#include <filesystem>

#include "operations/CloneJob.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using operations::CloneJobError;
namespace fs = std::filesystem;

namespace {

// Runs the clone job on small image files, from opening it to comparing the copied bytes. Opening
// yields either a job or an error with the place of the output. An opened job names the subject
// and phrase it wants confirmed, and a token issued from that request is what lets its run write
// the image.
class CloneJobTest : public testkit::LogCapturingTest {};

}  // namespace

TEST_F(CloneJobTest, ClonesOnlyWithTheConfirmationItAsksFor) {
    const auto source = (dir / "card.img").string(), image = (dir / "copy.img").string();
    // 3 MiB + 512 is 3146240 bytes, so the source does not end on a MiB boundary and a copy that
    // dropped the short tail would fail the comparisons below.
    const auto bytes = testkit::pseudo_random_bytes(3 * 1024 * 1024 + 512, 5);
    testkit::write_file_bytes(source, bytes);

    auto opening = operations::open_clone_job(source, image);
    ASSERT_EQ(opening.error, CloneJobError::None);
    auto& job = *opening.job;
    const auto request = job.confirmation_request();
    EXPECT_EQ(request.subject, image);
    EXPECT_EQ(request.required_phrase, operations::kClonePhrase);

    // A token for another image, or none, writes nothing.
    const auto other = safety::issue_confirmation_token({(dir / "other.img").string(), "ERASE"}, "ERASE");
    ASSERT_TRUE(other);
    // Both denied runs use the job that later succeeds, so a denial must neither use it up nor
    // leave an image behind.
    for (auto token : {*other, safety::ConfirmationToken{}}) {
        const auto result = job.run(token);
        EXPECT_EQ(result.status(), safety::OperationStatus::Denied);
        EXPECT_FALSE(fs::exists(image));
    }
    // The phrase is matched case-sensitively: lower case yields no token.
    EXPECT_FALSE(safety::issue_confirmation_token(request, "erase"));

    const auto result = job.run(*safety::issue_confirmation_token(request, operations::kClonePhrase));
    EXPECT_EQ(result.status(), safety::OperationStatus::Success) << result.message;
    EXPECT_EQ(result.bytes_copied, bytes.size());
    EXPECT_EQ(testkit::read_file_bytes(image), bytes);
}

TEST_F(CloneJobTest, RefusesTheSourceAndAMissingSource) {
    const auto source = (dir / "card.img").string();
    testkit::write_file_bytes(source, testkit::pseudo_random_bytes(4096, 6));
    // The link gives the source a second path, so comparing path strings alone would miss that
    // both are one file.
    fs::create_symlink(source, dir / "link.img");
    struct Case {
        std::string source, image;
        CloneJobError error;
        operations::OutputPlace place;
    };
    const Case cases[] = {
        {source, source, CloneJobError::Refused, operations::OutputPlace::IsTheSource},
        {source, (dir / "link.img").string(), CloneJobError::Refused, operations::OutputPlace::IsTheSource},
        {(dir / "missing.img").string(), (dir / "copy.img").string(), CloneJobError::CannotOpenSource,
         operations::OutputPlace::OtherDrive},
    };
    for (const auto& c : cases) {
        const auto opening = operations::open_clone_job(c.source, c.image);
        EXPECT_EQ(opening.error, c.error) << c.image;
        EXPECT_EQ(opening.place, c.place) << c.image;
        EXPECT_FALSE(opening.job);
    }
    // The same size and seed produce the same bytes again, which shows that no refused opening
    // truncated or altered the source.
    EXPECT_EQ(testkit::read_file_bytes(source), testkit::pseudo_random_bytes(4096, 6));
}
