// tvdesktop as a user starts it from a terminal: --help prints and exits without a window, and
// without a display it says so and exits 1 instead of letting Qt abort; with a platform that
// needs no display (offscreen) it does not refuse.
#include <gtest/gtest.h>

#include "tests/support/TestEnvironment.h"

namespace {

// The program started with a clean display environment, plus env.
tarnvik::testkit::SplitCommandResult run(const std::string& env, const std::string& arguments) {
    return tarnvik::testkit::run_command_split("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + env + " " +
                                               tarnvik::testkit::shell_quote(TARNVIK_TVDESKTOP) + " " + arguments +
                                               " </dev/null");
}

TEST(Entry, WithoutADisplayItSaysSoAndExits1) {
    for (const char* env : {"", "QT_QPA_PLATFORM=xcb", "DISPLAY= WAYLAND_DISPLAY="}) {
        SCOPED_TRACE(env);
        const auto r = run(env, "");
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err,
                  "tvdesktop needs a graphical display (no DISPLAY or WAYLAND_DISPLAY is set); the command-line tool is "
                  "tarnvik\n");
        EXPECT_EQ(r.out, "");
    }
}

TEST(Entry, HelpPrintsAndExitsWithoutADisplay) {
    for (const char* option : {"--help", "-h", "-style Fusion --help"}) {
        SCOPED_TRACE(option);
        const auto r = run("", option);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out.rfind("Usage: tvdesktop", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("Grant access to drives"), std::string::npos);
        EXPECT_NE(r.out.find("The command-line tool is tarnvik"), std::string::npos);
        EXPECT_EQ(r.err, "");
    }
}

TEST(Entry, APlatformWithoutDisplayIsLeftToQt) {
    // Offscreen, the window opens and the program runs until it is ended.
    const auto r = tarnvik::testkit::run_command_split(
        "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$(mktemp -d) timeout -s TERM 1 " +
        tarnvik::testkit::shell_quote(TARNVIK_TVDESKTOP) + " </dev/null");
    EXPECT_EQ(r.exit_code, 124) << r.err;  // still running when timeout ended it
    EXPECT_EQ(r.err.find("needs a graphical display"), std::string::npos) << r.err;
}

}  // namespace
