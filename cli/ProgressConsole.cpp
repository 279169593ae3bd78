/*
 * Keeps printed lines and the progress line apart under one mutex. wipe() and draw() expect the
 * caller to hold it; shown_ tells whether a line is on screen, last_ what to redraw.
 */
#include "cli/ProgressConsole.h"

namespace tarnvik::cli {

void ProgressConsole::print_line(const std::string& line) {
    std::lock_guard lock(mutex_);
    wipe();
    out_ << line << '\n' << std::flush;
    draw();
}

void ProgressConsole::show_progress(const std::string& line) {
    if (!progress_) return;
    std::lock_guard lock(mutex_);
    last_ = line;
    draw();
}

void ProgressConsole::end_progress() {
    std::lock_guard lock(mutex_);
    wipe();
    last_.clear();
}

void ProgressConsole::wipe() {
    if (!shown_) return;
    // Returns to the first column and clears to the line's end, so a shorter text leaves no
    // remains.
    err_ << "\r\033[K" << std::flush;
    shown_ = false;
}

void ProgressConsole::draw() {
    if (last_.empty()) return;
    err_ << "\r\033[K" << last_ << std::flush;
    shown_ = true;
}

}  // namespace tarnvik::cli
