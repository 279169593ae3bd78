// The Windows side of TestEnvironment (the cross-built tests run under wine). Commands go to
// cmd.exe, which has none of the Linux tools, so tests that need them skip; nothing runs "as
// root", so tests that need it skip too.
#include "tests/support/TestEnvironment.h"

#include <array>
#include <cstdio>
#include <random>
#include <stdexcept>

#ifndef TARNVIK_CLI_PATH
#define TARNVIK_CLI_PATH "tarnvik.exe"
#endif

namespace tarnvik::testkit {

TempDir::TempDir() {
    std::random_device seed;
    std::mt19937_64 rng((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "tarnvik-test-%012llx",
                      static_cast<unsigned long long>(rng() & 0xFFFFFFFFFFFFULL));
        std::error_code ec;
        // create_directory is false when the name exists: another test's folder is never shared.
        if (std::filesystem::create_directory(base / name, ec)) {
            path_ = base / name;
            return;
        }
    }
    throw std::runtime_error("no fresh temporary folder");
}

CommandResult run_command(const std::string& command_line) {
    CommandResult result;
    std::string full = "(" + command_line + ") 2>&1";
    FILE* pipe = ::_popen(full.c_str(), "rb");
    if (!pipe) return result;
    std::array<char, 4096> chunk{};
    size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) result.output.append(chunk.data(), n);
    result.exit_code = ::_pclose(pipe);
    return result;
}

// cmd.exe's quoting: the text between double quotes, where only a double quote itself would
// end it (no test passes one).
std::string shell_quote(const std::string& text) {
    if (text.find('"') != std::string::npos) throw std::invalid_argument("cmd.exe cannot quote " + text);
    return "\"" + text + "\"";
}

bool have_tool(const std::string&) { return false; }

bool running_as_root() { return false; }

// The build gives the tool's path on the build machine; a cross build's path ("/home/...")
// is seen under wine on drive Z:, which every prefix maps to the root of the machine.
std::string tarnvik_cli_path() {
    std::string path = TARNVIK_CLI_PATH;
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    return path;
}

}  // namespace tarnvik::testkit
