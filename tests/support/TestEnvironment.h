// What tests need of the machine: scratch folders, running real tools, reading files back,
// and skipping with a reason when a tool, root or a kernel facility is missing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarnvik::testkit {

// A fresh folder under the system's temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

struct CommandResult {
    int exit_code = -1;
    std::string output;  // standard output and standard error together
};

// Runs a shell command line; its output is captured.
CommandResult run_command(const std::string& command_line);

struct SplitCommandResult {
    int exit_code = -1;
    std::string out, err;  // standard output and standard error, kept apart
};

// Runs a shell command line with its standard output and standard error captured apart.
SplitCommandResult run_command_split(const std::string& command_line);
// Runs it and fails the current test (with the output) when it exits non-zero.
bool run_or_fail(const std::string& command_line);
// Quotes one argument for the shell.
std::string shell_quote(const std::string& text);

bool have_tool(const std::string& name);
// The first missing tool of the list, or "" when all are on PATH.
std::string missing_tool(std::initializer_list<const char*> names);
bool running_as_root();

std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path);
void write_file_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
// Every file below root, by its path from root with a leading "/" (UTF-8), with its bytes.
std::map<std::string, std::vector<std::uint8_t>> files_below(const std::filesystem::path& root);
// Deterministic pseudo-random bytes (xorshift), the same for the same seed everywhere.
std::vector<std::uint8_t> pseudo_random_bytes(std::size_t count, std::uint64_t seed);

// The code a read gets from a drive that went away on this platform (ENOTCONN, as from a FUSE
// file whose server died; ERROR_DEVICE_NOT_CONNECTED on Windows): for fault-injecting sources.
std::uint32_t source_gone_error();

// Path of the built tarnvik executable (set by the build).
std::string tarnvik_cli_path();
// The shell command line running the built tarnvik with args (already quoted as needed).
std::string tarnvik_command(const std::string& args);

}  // namespace tarnvik::testkit

// Skips the test unless every named tool is on PATH.
#define TARNVIK_REQUIRE_TOOLS(...)                                                     \
    do {                                                                               \
        const std::string missing__ = ::tarnvik::testkit::missing_tool({__VA_ARGS__}); \
        if (!missing__.empty()) GTEST_SKIP() << "needs " << missing__ << " on PATH";   \
    } while (0)

#define TARNVIK_REQUIRE_ROOT()                                                    \
    do {                                                                          \
        if (!::tarnvik::testkit::running_as_root()) GTEST_SKIP() << "needs root"; \
    } while (0)
