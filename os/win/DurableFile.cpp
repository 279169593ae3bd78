// Durable replacement on Windows: MoveFileExW with write-through.
#include "os/DurableFile.h"

#include <windows.h>

#include "os/win/TextConversion.h"

namespace tarnvik::os {

bool replace_file_durably(const std::string& from, const std::string& to) {
    return ::MoveFileExW(win::to_wide(from).c_str(), win::to_wide(to).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

const char* text_line_ending() { return "\r\n"; }

}  // namespace tarnvik::os
