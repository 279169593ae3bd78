// What a command-line program takes from its console and gives back, per platform: its
// arguments as UTF-8, and standard output and error that carry exactly the bytes written.
#pragma once

#include <string>
#include <vector>

namespace tarnvik::os {

// The program's arguments, argv[0] first, as UTF-8. On Linux that is argv as given; on Windows
// argv is in the ANSI code page, which cannot hold every file name, so they come from the wide
// command line instead.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// Standard output and error carry the bytes written unchanged (on Windows the C runtime's text
// mode would turn "\n" into "\r\n", and a listing would differ from the Linux one), and a
// console shows them as UTF-8 while the program runs.
void prepare_standard_streams();

}  // namespace tarnvik::os
