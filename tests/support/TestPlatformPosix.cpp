// The POSIX side of TestEnvironment: scratch folders, running commands through the shell, root.
#include "tests/support/TestEnvironment.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#ifndef TARNVIK_CLI_PATH
#define TARNVIK_CLI_PATH "tarnvik"
#endif

namespace tarnvik::testkit {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnvik-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

CommandResult run_command(const std::string& command_line) {
    CommandResult result;
    // The parentheses apply 2>&1 to the whole line, so "a; b" has both commands captured, while
    // redirections inside the line still take precedence.
    std::string full = "(" + command_line + ") 2>&1";
    FILE* pipe = ::popen(full.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> chunk{};
    size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) result.output.append(chunk.data(), n);
    int status = ::pclose(pipe);
    // A shell ended by a signal gives -1, the same as a failed popen.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string shell_quote(const std::string& text) {
    std::string q = "'";
    for (char c : text) {
        // A single quote cannot stand inside single quotes, so the string is closed, an escaped
        // quote added and the string reopened: it's becomes 'it'\''s'.
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

bool have_tool(const std::string& name) {
    // The shell's own lookup decides, so builtins count as present too.
    return run_command("command -v " + shell_quote(name) + " >/dev/null").exit_code == 0;
}

bool running_as_root() { return ::geteuid() == 0; }

std::uint32_t source_gone_error() { return ENOTCONN; }

std::string tarnvik_cli_path() { return TARNVIK_CLI_PATH; }

}  // namespace tarnvik::testkit
