// What the lost-volume search shows while it sweeps, shared by partitions, quick and recover: a
// progress line on a terminal, and Ctrl-C ending the sweep at its next piece.
#pragma once

#include <chrono>
#include <string>

#include "cli/ProgressConsole.h"
#include "deep/ScanProgress.h"
#include "operations/LostVolumeSearch.h"
#include "os/InterruptSignals.h"

namespace tarnvik::cli {

// "searching  42.0%  ... of ... bytes  812.3 MiB/s  0:00:07 left"
std::string search_progress_text(const scan::ScanProgress& p);

// For as long as it lives, Ctrl-C and SIGTERM end the sweep of control() instead of the process;
// the progress line is drawn on console at most every 100 ms.
class SearchConsole {
public:
    explicit SearchConsole(ProgressConsole& console) : console_(console) {}
    ~SearchConsole() { console_.end_progress(); }
    SearchConsole(const SearchConsole&) = delete;
    SearchConsole& operator=(const SearchConsole&) = delete;

    operations::LostSearchControl control();

private:
    ProgressConsole& console_;
    os::InterruptSignals interrupt_;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace tarnvik::cli
