// Telling the user why an output (recovered files, an image, a checkpoint) is refused: it is
// the source itself, it would land on the drive being read, or no file may be written there.
#pragma once

#include <string>

#include "operations/SameDriveGuard.h"

namespace tarnvik::cli {

// Prints the refusal on standard error; nothing for OutputPlace::OtherDrive. what names the
// output in the message ("image", "output folder").
void print_output_refusal(operations::OutputPlace place, const std::string& source, const std::string& output,
                          const std::string& what);

// True, after printing why, when a file a job keeps beside its work (a checkpoint) may not be
// written at output (operations::check_output_file); the caller then stops with kExitUsage.
bool refuse_output_file(const std::string& source, const std::string& output, const std::string& what);

}  // namespace tarnvik::cli
