// Standard output (found files, the summary) and a self-overwriting progress line on standard
// error, sharing one terminal: the progress line stays in view while lines are printed.
#pragma once

#include <mutex>
#include <ostream>
#include <string>

namespace tarnvik::cli {

class ProgressConsole {
public:
    // With progress false (standard error is no terminal) the progress line is never drawn.
    ProgressConsole(std::ostream& out, std::ostream& err, bool progress) : out_(out), err_(err), progress_(progress) {}

    // Prints one line on standard output. A progress line that is showing is wiped first and
    // drawn again after it, so that it stays the terminal's last line; when standard output is
    // a file the wipe and the redraw meet on standard error and the line never goes away.
    void print_line(const std::string& line);
    void show_progress(const std::string& line);
    // Wipes the progress line for good (before the summary).
    void end_progress();

private:
    void wipe();
    void draw();

    std::mutex mutex_;
    std::ostream& out_;
    std::ostream& err_;
    bool progress_;
    std::string last_;  // the progress line to redraw; empty after end_progress
    bool shown_ = false;
};

}  // namespace tarnvik::cli
