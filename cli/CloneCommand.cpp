// tarnvik clone: Clone a drive into a verified image.
#include <iostream>

#include "cli/Commands.h"

namespace tarnvik::cli {

void add_clone_command(CLI::App& app, int& exit_code) {
    auto* cmd = app.add_subcommand("clone", "Clone a drive into a verified image (not available yet)");
    cmd->callback([&exit_code] {
        std::cerr << "tarnvik: 'clone' is not available yet\n";
        exit_code = kExitFailure;
    });
}

}  // namespace tarnvik::cli
