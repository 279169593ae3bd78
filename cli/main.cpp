// tarnvik: the command-line face of the recovery engine.
#include <iostream>

#include "cli/Commands.h"

int main(int argc, char** argv) {
    CLI::App app{"tarnvik: read-only data recovery for FAT32, NTFS and exFAT drives and images"};
    app.require_subcommand(1);
    int exit_code = tarnvik::cli::kExitOk;
    tarnvik::cli::add_devices_command(app, exit_code);
    tarnvik::cli::add_partitions_command(app, exit_code);
    tarnvik::cli::add_quick_command(app, exit_code);
    tarnvik::cli::add_deep_command(app, exit_code);
    tarnvik::cli::add_recover_command(app, exit_code);
    tarnvik::cli::add_clone_command(app, exit_code);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return tarnvik::cli::kExitUsage;
    }
    return exit_code;
}
