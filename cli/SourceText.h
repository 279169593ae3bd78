// What the user is told when a source, or the partition of it they chose, cannot be opened.
#pragma once

#include <string>

#include "operations/ScanTarget.h"

namespace tarnvik::cli {

void print_cannot_open(const std::string& source);

// Prints why opening failed on standard error; nothing when it succeeded. partition is the
// index the user gave.
void print_open_failure(const operations::ScanTargetOpening& opening, const std::string& source, int partition);

}  // namespace tarnvik::cli
