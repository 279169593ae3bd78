// Whether the standard streams are attached to a terminal (for prompts and progress lines).
#pragma once

namespace tarnvik::os {

bool standard_input_is_terminal();
bool standard_error_is_terminal();

}  // namespace tarnvik::os
