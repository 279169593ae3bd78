// What a user must confirm before a write: the target and the exact text that confirms it.
#pragma once

#include <string>

namespace tarnvik::safety {

// What a confirmation covers.
enum class ConfirmationScope {
    File,    // the subject path itself, byte for byte (an image to clone onto)
    Folder,  // any path inside the subject folder (the files of a recovery)
};

struct ConfirmationRequest {
    std::string subject;          // the target path (UTF-8) that will be written, or the folder
    std::string required_phrase;  // the confirming input must equal this exactly
    ConfirmationScope scope = ConfirmationScope::File;
};

}  // namespace tarnvik::safety
