/*
 * Builds the platform-independent helpers on run_command, shell_quote and have_tool, which each
 * platform supplies. A command is one shell line, so the paths added here are quoted first. File
 * contents travel as bytes in binary mode, which keeps Windows from translating line endings.
 */
#include "tests/support/TestEnvironment.h"

#include <fstream>
#include <random>

#include "common/Utf8Path.h"

// The parts that differ between POSIX systems and Windows (scratch folders, running commands,
// quoting, tools, root, the tool's path) are in TestPlatformPosix.cpp and TestPlatformWindows.cpp.
namespace tarnvik::testkit {

TempDir::~TempDir() {
    // With ec a failed removal is reported there instead of thrown, which in a destructor would
    // end the program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

bool run_or_fail(const std::string& command_line) {
    auto r = run_command(command_line);
    if (r.exit_code != 0) {
        ADD_FAILURE() << "command failed (" << r.exit_code << "): " << command_line << "\n" << r.output;
        return false;
    }
    return true;
}

SplitCommandResult run_command_split(const std::string& command_line) {
    TempDir scratch;
    const auto out = scratch / "stdout.txt", err = scratch / "stderr.txt";
    // The redirections bind to the last command of the line, so one joined with ; or && has only
    // its last part split.
    const auto r = run_command(command_line + " >" + shell_quote(out.string()) + " 2>" + shell_quote(err.string()));
    const auto text = [](const std::filesystem::path& p) {
        const auto b = read_file_bytes(p);
        return std::string(b.begin(), b.end());
    };
    // Both files are read before scratch goes out of scope and deletes them.
    return {r.exit_code, text(out), text(err)};
}

std::string tarnvik_command(const std::string& args) { return shell_quote(tarnvik_cli_path()) + " " + args; }

std::string missing_tool(std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (!have_tool(n)) return n;
    return {};
}

std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_file_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::map<std::string, std::vector<std::uint8_t>> files_below(const std::filesystem::path& root) {
    std::map<std::string, std::vector<std::uint8_t>> out;
    // With root /tmp/a, the file /tmp/a/x/y.txt gets the key "/x/y.txt". Folders get no entry, so
    // an empty one leaves no trace.
    for (const auto& f : std::filesystem::recursive_directory_iterator(root))
        if (f.is_regular_file()) out["/" + path_to_utf8(f.path().lexically_relative(root))] = read_file_bytes(f.path());
    return out;
}

std::vector<std::uint8_t> pseudo_random_bytes(std::size_t count, std::uint64_t seed) {
    std::vector<std::uint8_t> out(count);
    // Xorshift never leaves the state zero, so seed 0 is replaced by a non-zero constant.
    std::uint64_t x = seed ? seed : 0x9E3779B97F4A7C15ULL;
    std::size_t i = 0;
    while (i < count) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // Taking the low byte first by shifting gives the same bytes on every byte order. A count
        // of 10 uses eight bytes of the first word and two of the second.
        for (int b = 0; b < 8 && i < count; ++b, ++i) out[i] = static_cast<std::uint8_t>(x >> (8 * b));
    }
    return out;
}

}  // namespace tarnvik::testkit
