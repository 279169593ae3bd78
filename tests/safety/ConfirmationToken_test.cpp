// Issuing confirmation tokens and the gate every writer applies.
#include <gtest/gtest.h>

#include <filesystem>
#include <type_traits>

#include "safety/ConfirmationToken.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik::safety;

TEST(ConfirmationToken, IssuedOnlyForTheExactPhrase) {
    struct Case {
        std::string phrase, typed;
        bool issued;
    };
    const Case cases[] = {
        {"ERASE", "ERASE", true},
        {"ERASE", "erase", false},
        {"ERASE", "ERASE ", false},
        {"ERASE", "", false},
        {"ERASE", "ERAS", false},
        {"", "", false},
        {"", "anything", false},
        {"/out/a.jpg", "/out/a.jpg", true},
        {std::string("a\0b", 3), std::string("a\0c", 3), false},
    };
    for (const auto& c : cases) {
        auto token = issue_confirmation_token({"/tmp/image.img", c.phrase}, c.typed);
        EXPECT_EQ(token.has_value(), c.issued) << "phrase '" << c.phrase << "' typed '" << c.typed << "'";
        if (token) {
            EXPECT_TRUE(token->valid());
            EXPECT_EQ(token->subject(), "/tmp/image.img");
            EXPECT_EQ(token->scope(), ConfirmationScope::File);
            ASSERT_GE(token->nonce().size(), 2u);
            EXPECT_EQ(token->nonce()[0], 'n');
            EXPECT_EQ(token->nonce().find_first_not_of("0123456789", 1), std::string::npos) << token->nonce();
        }
    }
}

TEST(ConfirmationToken, ConsecutiveTokensHaveDifferentNonces) {
    std::string previous;
    for (int i = 0; i < 1000; ++i) {
        auto token = issue_confirmation_token({"x", "x"}, "x");
        ASSERT_TRUE(token);
        EXPECT_NE(token->nonce(), previous);
        previous = token->nonce();
    }
}

TEST(ConfirmationToken, GateAdmitsOnlyAValidTokenForThatPath) {
    const auto token = *issue_confirmation_token({"/out/a.jpg", "ERASE"}, "ERASE");
    EXPECT_TRUE(gate_admits(token, "/out/a.jpg"));
    EXPECT_FALSE(gate_admits(token, "/out/b.jpg"));
    EXPECT_FALSE(gate_admits(token, "/out/a.jpg "));
    EXPECT_FALSE(gate_admits(token, "/out//a.jpg"));  // byte for byte, not the same file
    EXPECT_FALSE(gate_admits(token, "/out"));
    EXPECT_FALSE(gate_admits(ConfirmationToken{}, ""));
    EXPECT_FALSE(gate_admits(ConfirmationToken{}, "/out/a.jpg"));
}

// No token can be made valid but by issuing it: the state is not reachable from outside, and a
// default-constructed token, or a copy of one, stays refused.
TEST(ConfirmationToken, OnlyIssuingMakesAValidToken) {
    static_assert(!std::is_aggregate_v<ConfirmationToken>);
    static_assert(!std::is_constructible_v<ConfirmationToken, std::string, std::string, bool>);
    static_assert(!std::is_constructible_v<ConfirmationToken, std::string>);
    const ConfirmationToken none;
    const ConfirmationToken copy = none;
    EXPECT_FALSE(none.valid());
    EXPECT_FALSE(copy.valid());
    EXPECT_FALSE(gate_admits(copy, copy.subject()));
    EXPECT_FALSE(issue_confirmation_token({"/a/b", "", ConfirmationScope::Folder}, ""));
}

TEST(ConfirmationToken, AFolderTokenAdmitsOnlyPathsInsideTheFolder) {
    const auto token = *issue_confirmation_token({"/a/b", "yes", ConfirmationScope::Folder}, "yes");
    EXPECT_EQ(token.scope(), ConfirmationScope::Folder);
    struct Case {
        const char* path;
        bool admitted;
    };
    const Case cases[] = {
        {"/a/b/x.jpg", true},
        {"/a/b/DCIM/100CANON/IMG.JPG", true},
        {"/a/b//x.jpg", true},  // the same file, however spelt
        {"/a/b/./x.jpg", true},
        {"/a/b/..x/y", true},  // a name beginning with dots is a name
        {"/a/bc/x", false},    // a sibling folder with the same prefix
        {"/a/b", false},       // the folder itself is no file inside it
        {"/a/b/", false},
        {"/a/x.jpg", false},
        {"/a/b/../x.jpg", false},    // never through ".."
        {"/a/b/../b/x.jpg", false},  // not even back into the folder
        {"/a/b/c/../../../etc/passwd", false},
        {"", false},
        {"b/x.jpg", false},  // relative: taken from the working folder, not /a
    };
    for (const auto& c : cases) EXPECT_EQ(gate_admits(token, c.path), c.admitted) << c.path;
}

// The folder is resolved at issue, so paths built below the resolved folder are inside, and a
// relative folder is taken from the working folder.
TEST(ConfirmationToken, AFolderTokenFollowsTheFolderToWhereItIs) {
    const tarnvik::testkit::TempDir dir;
    const auto tmp = dir.path();
    std::filesystem::create_directories(tmp / "real" / "out");
    std::error_code ec;
    std::filesystem::create_directory_symlink(tmp / "real", tmp / "link", ec);
    if (ec) GTEST_SKIP() << "cannot make a folder link here: " << ec.message();
    const auto via_link = (tmp / "link" / "out").string();
    const auto token = *issue_confirmation_token({via_link, via_link, ConfirmationScope::Folder}, via_link);
    const auto resolved = std::filesystem::canonical(tmp / "real" / "out");
    EXPECT_TRUE(gate_admits(token, (resolved / "x.jpg").string()));
    EXPECT_FALSE(gate_admits(token, (tmp / "real" / "x.jpg").string()));

    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(resolved.parent_path());
    const auto relative = *issue_confirmation_token({"out", "yes", ConfirmationScope::Folder}, "yes");
    std::filesystem::current_path(cwd);
    EXPECT_TRUE(gate_admits(relative, (resolved / "x.jpg").string()));
}
