// tarnvik: the command-line face of the recovery engine.
#include <iostream>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "common/Version.h"
#include "os/CommandLine.h"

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

int main(int raw_argc, char** raw_argv) {
    tarnvik::os::prepare_standard_streams();
    // The arguments as UTF-8 (on Windows a file name need not fit the ANSI code page).
    std::vector<std::string> arguments = tarnvik::os::utf8_arguments(raw_argc, raw_argv);
    std::vector<char*> argument_pointers;
    for (std::string& argument : arguments) argument_pointers.push_back(argument.data());
    const int argc = static_cast<int>(argument_pointers.size());
    char** argv = argument_pointers.data();

    CLI::App app{"tarnvik: read-only data recovery for FAT, NTFS and exFAT drives and images", "tarnvik"};
    app.require_subcommand(1);
    // The same arguments on every platform: on Windows CLI11 would otherwise take "/x" for an
    // option, and a source named /images/disk.img with it.
    app.allow_windows_style_options(false);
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
