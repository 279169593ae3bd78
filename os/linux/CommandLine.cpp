// The command line on Linux: the arguments are UTF-8 already, and the streams pass bytes as
// they are.
#include "os/CommandLine.h"

namespace tarnvik::os {

std::vector<std::string> utf8_arguments(int argc, char** argv) { return {argv, argv + argc}; }

void prepare_standard_streams() {}

}  // namespace tarnvik::os
