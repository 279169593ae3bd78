// tarnvik partitions: Show the partition table.
#include <iostream>

#include "cli/Commands.h"

namespace tarnvik::cli {

void add_partitions_command(CLI::App& app, int& exit_code) {
    auto* cmd = app.add_subcommand("partitions", "Show the partition table (not available yet)");
    cmd->callback([&exit_code] {
        std::cerr << "tarnvik: 'partitions' is not available yet\n";
        exit_code = kExitFailure;
    });
}

}  // namespace tarnvik::cli
