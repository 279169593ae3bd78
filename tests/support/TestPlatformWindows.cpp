// The Windows side of TestEnvironment (the cross-built tests run under wine). Commands go to
// cmd.exe, which has none of the Linux tools, so tests that need them skip; nothing runs "as
// root", so tests that need it skip too.
#include "tests/support/TestEnvironment.h"

#include <windows.h>

#include <array>
#include <cstdio>
#include <random>
#include <stdexcept>

#include "os/win/TextConversion.h"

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

// cmd.exe runs the line with standard output and standard error on one pipe and standard input
// from NUL. (Wrapping the line in "( ... ) 2>&1" for _popen, as the shell allows, breaks wine's
// cmd.exe as soon as the line redirects a stream itself.)
CommandResult run_command(const std::string& command_line) {
    CommandResult result;
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, &inherited, 0)) return result;
    ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0,
                               nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    // /s with the whole line in quotes: cmd.exe drops just those two and runs the rest as written.
    std::wstring line = L"cmd.exe /d /s /c \"" + os::win::to_wide(command_line) + L"\"";
    PROCESS_INFORMATION process{};
    const BOOL started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                          nullptr, &startup, &process);
    ::CloseHandle(write_end);
    if (nul != INVALID_HANDLE_VALUE) ::CloseHandle(nul);
    if (started) {
        std::array<char, 4096> chunk{};
        DWORD n = 0;
        while (::ReadFile(read_end, chunk.data(), static_cast<DWORD>(chunk.size()), &n, nullptr) && n > 0)
            result.output.append(chunk.data(), n);
        ::WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        if (::GetExitCodeProcess(process.hProcess, &code)) result.exit_code = static_cast<int>(code);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    ::CloseHandle(read_end);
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

std::uint32_t source_gone_error() { return ERROR_DEVICE_NOT_CONNECTED; }

// The build gives the tool's path on the build machine; a cross build's path ("/home/...")
// is seen under wine on drive Z:, which every prefix maps to the root of the machine.
std::string tarnvik_cli_path() {
    std::string path = TARNVIK_CLI_PATH;
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    return path;
}

}  // namespace tarnvik::testkit
