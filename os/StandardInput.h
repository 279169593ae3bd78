// Whether the process's standard input is an interactive terminal, so that a command knows
// whether it can ask the user to type a confirmation.
#pragma once

namespace tarnvik::os {

bool standard_input_is_terminal();

}  // namespace tarnvik::os
