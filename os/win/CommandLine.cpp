// The command line on Windows: arguments from the wide command line, binary standard streams,
// and a console that shows UTF-8 until the program ends.
#include "os/CommandLine.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

#include "os/win/TextConversion.h"

namespace tarnvik::os {
namespace {

UINT g_console_code_page = 0;  // the console's own, put back at exit; 0 when not changed

bool is_console(DWORD which) {
    HANDLE h = ::GetStdHandle(which);
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

void restore_console_code_page() {
    if (g_console_code_page != 0) ::SetConsoleOutputCP(g_console_code_page);
}

}  // namespace

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide) return {argv, argv + argc};
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) arguments.push_back(win::to_narrow(wide[i], -1));
    ::LocalFree(wide);
    return arguments;
}

void prepare_standard_streams() {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    if (is_console(STD_OUTPUT_HANDLE) || is_console(STD_ERROR_HANDLE)) {
        const UINT previous = ::GetConsoleOutputCP();
        if (previous != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) {
            g_console_code_page = previous;
            std::atexit(restore_console_code_page);
        }
    }
}

}  // namespace tarnvik::os
