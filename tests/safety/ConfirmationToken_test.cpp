// Issuing confirmation tokens and the gate every writer applies.
#include <gtest/gtest.h>

#include "safety/ConfirmationToken.h"

using namespace tarnvik::safety;

TEST(ConfirmationToken, IssuedOnlyForTheExactPhrase) {
    struct Case {
        std::string phrase, typed;
        bool issued;
    };
    const Case cases[] = {
        {"ERASE", "ERASE", true},   {"ERASE", "erase", false}, {"ERASE", "ERASE ", false},
        {"ERASE", "", false},       {"ERASE", "ERAS", false},  {"", "", false},
        {"", "anything", false},    {"/out/a.jpg", "/out/a.jpg", true},
        {std::string("a\0b", 3), std::string("a\0c", 3), false},
    };
    for (const auto& c : cases) {
        auto token = issue_confirmation_token({"/tmp/image.img", c.phrase}, c.typed);
        EXPECT_EQ(token.has_value(), c.issued) << "phrase '" << c.phrase << "' typed '" << c.typed << "'";
        if (token) {
            EXPECT_TRUE(token->valid);
            EXPECT_EQ(token->subject, "/tmp/image.img");
            ASSERT_GE(token->nonce.size(), 2u);
            EXPECT_EQ(token->nonce[0], 'n');
            EXPECT_EQ(token->nonce.find_first_not_of("0123456789", 1), std::string::npos) << token->nonce;
        }
    }
}

TEST(ConfirmationToken, ConsecutiveTokensHaveDifferentNonces) {
    std::string previous;
    for (int i = 0; i < 1000; ++i) {
        auto token = issue_confirmation_token({"x", "x"}, "x");
        ASSERT_TRUE(token);
        EXPECT_NE(token->nonce, previous);
        previous = token->nonce;
    }
}

TEST(ConfirmationToken, GateAdmitsOnlyAValidTokenForThatPath) {
    const auto token = *issue_confirmation_token({"/out/a.jpg", "ERASE"}, "ERASE");
    EXPECT_TRUE(gate_admits(token, "/out/a.jpg"));
    EXPECT_FALSE(gate_admits(token, "/out/b.jpg"));
    EXPECT_FALSE(gate_admits(token, "/out/a.jpg "));
    EXPECT_FALSE(gate_admits(token, "/out//a.jpg"));  // byte for byte, not the same file
    EXPECT_FALSE(gate_admits(ConfirmationToken{}, ""));
    ConfirmationToken forged{"/out/a.jpg", "n1", false};
    EXPECT_FALSE(gate_admits(forged, "/out/a.jpg"));
}
