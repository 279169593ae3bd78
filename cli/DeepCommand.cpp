// tarnvik deep: Carve files by signature from raw sectors.
#include <iostream>

#include "cli/Commands.h"

namespace tarnvik::cli {

void add_deep_command(CLI::App& app, int& exit_code) {
    auto* cmd = app.add_subcommand("deep", "Carve files by signature from raw sectors (not available yet)");
    cmd->callback([&exit_code] {
        std::cerr << "tarnvik: 'deep' is not available yet\n";
        exit_code = kExitFailure;
    });
}

}  // namespace tarnvik::cli
