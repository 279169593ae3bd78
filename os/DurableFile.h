// Replacing a file so that a crash or power loss leaves either the old or the new contents,
// giving a finished file its name without replacing anything, and the line ending of the
// platform's text files.
#pragma once

#include <string>

namespace tarnvik::os {

// Renames the already synced file at from over to (both UTF-8, same folder) and makes the
// rename itself durable. False when the rename failed; from is then left in place.
bool replace_file_durably(const std::string& from, const std::string& to);

enum class RenameOutcome {
    Renamed,
    Exists,  // something (a file, a folder, a link) already has the name; nothing was changed
    Failed,  // any other failure; from is left in place
};

// Renames the already synced file at from to to (both UTF-8, same folder) only when nothing has
// that name yet, in one step that cannot replace what another process creates meanwhile, and
// makes the rename durable.
RenameOutcome rename_file_no_replace(const std::string& from, const std::string& to);

// "\n" on Linux, "\r\n" on Windows: what a text-mode stream writes for a new line.
const char* text_line_ending();

}  // namespace tarnvik::os
