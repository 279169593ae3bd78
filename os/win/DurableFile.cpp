// Durable renames on Windows: MoveFileExW with write-through, replacing or not.
#include "os/DurableFile.h"

#include <windows.h>

#include "os/win/TextConversion.h"

namespace tarnvik::os {

bool replace_file_durably(const std::string& from, const std::string& to) {
    return ::MoveFileExW(win::to_wide(from).c_str(), win::to_wide(to).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

RenameOutcome rename_file_no_replace(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when anything has the name.
    if (::MoveFileExW(win::to_wide(from).c_str(), win::to_wide(to).c_str(), MOVEFILE_WRITE_THROUGH) != 0)
        return RenameOutcome::Renamed;
    const DWORD error = ::GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? RenameOutcome::Exists : RenameOutcome::Failed;
}

const char* text_line_ending() { return "\r\n"; }

}  // namespace tarnvik::os
