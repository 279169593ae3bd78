// UTF-8 <-> UTF-16 conversions for the Windows layer: paths handed to the wide-character API and
// volume texts handed back.
#pragma once

#include <string>

namespace tarnvik::os::win {

// Empty input, or input Windows cannot convert, gives "".
std::wstring to_wide(const std::string& utf8);
// `length` in UTF-16 units, or -1 for NUL-terminated input. A null pointer or an empty string
// gives ""; the result never ends in the terminating NUL.
std::string to_narrow(const wchar_t* utf16, int length);

}  // namespace tarnvik::os::win
