// tarnvik devices: List drives with their health.
#include <iostream>

#include "cli/Commands.h"

namespace tarnvik::cli {

void add_devices_command(CLI::App& app, int& exit_code) {
    auto* cmd = app.add_subcommand("devices", "List drives with their health (not available yet)");
    cmd->callback([&exit_code] {
        std::cerr << "tarnvik: 'devices' is not available yet\n";
        exit_code = kExitFailure;
    });
}

}  // namespace tarnvik::cli
