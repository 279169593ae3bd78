// Handing an open file to the requesting user, for the Linux output files.
#pragma once

namespace tarnvik::os {

// Gives the open file to requesting_user(); true when done or when there is nobody to give it to.
bool hand_descriptor_to_requesting_user(int fd);
// The same for the entry name in the folder at (a final link changed itself, never followed).
bool hand_entry_to_requesting_user(int at, const char* name);

}  // namespace tarnvik::os
