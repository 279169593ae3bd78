// tarnvik: the command-line face of the recovery engine.
#include <iostream>
#include <string>

#include "cli/Commands.h"
#include "common/Version.h"

namespace {

// The subcommands, comma-separated in the order they were added.
std::string subcommand_names(CLI::App& app) {
    std::string names;
    for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
        names += (names.empty() ? "" : ", ") + sub->get_name();
    return names;
}

bool is_subcommand(CLI::App& app, const std::string& word) {
    return !app.get_subcommands([&word](CLI::App* sub) { return sub->check_name(word); }).empty();
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"tarnvik: read-only data recovery for FAT, NTFS and exFAT drives and images", "tarnvik"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("tarnvik ") + tarnvik::version_text(), "Print the version and exit");
    int exit_code = tarnvik::cli::kExitOk;
    tarnvik::cli::add_devices_command(app, exit_code);
    tarnvik::cli::add_partitions_command(app, exit_code);
    tarnvik::cli::add_quick_command(app, exit_code);
    tarnvik::cli::add_deep_command(app, exit_code);
    tarnvik::cli::add_recover_command(app, exit_code);
    tarnvik::cli::add_clone_command(app, exit_code);
    // CLI11 reports a word that names no subcommand only as a missing subcommand.
    if (argc > 1 && argv[1][0] != '-' && !is_subcommand(app, argv[1])) {
        std::cerr << "tarnvik: unknown command '" << argv[1] << "'; the commands are " << subcommand_names(app)
                  << " (see 'tarnvik --help')\n";
        return tarnvik::cli::kExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return tarnvik::cli::kExitUsage;
    }
    return exit_code;
}
