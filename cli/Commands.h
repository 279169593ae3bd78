// The tarnvik subcommands. Each add_* registers one subcommand on the application; when it
// runs, its callback stores the process exit code in exit_code.
#pragma once

#include <CLI/CLI.hpp>

#include "operations/Verdict.h"

namespace tarnvik::cli {

// Exit codes shared by every subcommand.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;     // the source cannot be opened, or the operation failed
inline constexpr int kExitUsage = 2;       // bad arguments
inline constexpr int kExitUnreadable = 3;  // done, but some data could not be read (or is not trustworthy)
inline constexpr int kExitCancelled = 130;

// The exit code that tells a verdict.
inline int exit_code_for(operations::Verdict verdict) {
    switch (verdict) {
    case operations::Verdict::Done: return kExitOk;
    case operations::Verdict::Unreadable: return kExitUnreadable;
    case operations::Verdict::NothingFound:
    case operations::Verdict::Failed: return kExitFailure;
    case operations::Verdict::Cancelled: return kExitCancelled;
    }
    return kExitFailure;
}

void add_quick_command(CLI::App& app, int& exit_code);
void add_deep_command(CLI::App& app, int& exit_code);
void add_partitions_command(CLI::App& app, int& exit_code);
void add_recover_command(CLI::App& app, int& exit_code);
void add_clone_command(CLI::App& app, int& exit_code);
void add_devices_command(CLI::App& app, int& exit_code);

}  // namespace tarnvik::cli
