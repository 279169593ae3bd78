// tarnvik --version: one line with the version and, built from a git checkout, the commit.
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/TestEnvironment.h"

using namespace tarnvik::testkit;

TEST(Version, OneLineWithTheVersionAndTheCommit) {
    const auto r = run_command_split(shell_quote(tarnvik_cli_path()) + " --version");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(std::regex_match(r.out, std::regex(R"(tarnvik \d+\.\d+\.\d+( \(git [0-9a-f]{12}(-modified)?\))?\n)")))
        << r.out;
    EXPECT_EQ(r.err, "");
    // Also after a command's name, as --help is.
    EXPECT_EQ(run_command(shell_quote(tarnvik_cli_path()) + " --version devices").exit_code, 0);
}
