// tarnvik recover: Recover files to a folder on another drive.
#include <iostream>

#include "cli/Commands.h"

namespace tarnvik::cli {

void add_recover_command(CLI::App& app, int& exit_code) {
    auto* cmd = app.add_subcommand("recover", "Recover files to a folder on another drive (not available yet)");
    cmd->callback([&exit_code] {
        std::cerr << "tarnvik: 'recover' is not available yet\n";
        exit_code = kExitFailure;
    });
}

}  // namespace tarnvik::cli
