// Running the built tarnvik in the command-line tests, and reading what it printed: its
// standard output and error apart, and the lines of its --json streams.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/TestEnvironment.h"

namespace tarnvik::testkit {

inline std::string q(const std::filesystem::path& p) { return shell_quote(p.string()); }

// args as they follow the program's name, already quoted where needed.
inline SplitCommandResult run_tarnvik(const std::string& args) {
    return run_command_split(shell_quote(tarnvik_cli_path()) + " " + args);
}

// One JSON value per non-empty line; a line that is no JSON is a discarded value.
inline std::vector<nlohmann::json> json_lines(const std::string& text) {
    std::vector<nlohmann::json> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(nlohmann::json::parse(line, nullptr, false));
    return out;
}

}  // namespace tarnvik::testkit
