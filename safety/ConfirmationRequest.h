// What a user must confirm before a write: the target and the exact text that confirms it.
#pragma once

#include <string>

namespace tarnvik::safety {

struct ConfirmationRequest {
    std::string subject;          // the target path that will be written
    std::string required_phrase;  // the confirming input must equal this exactly
};

}  // namespace tarnvik::safety
