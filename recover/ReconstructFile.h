// Turns a found file back into a file: its extents read from the source it was found on and
// written, in order and cut to its size, through a FileTarget.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "output/FileTarget.h"
#include "records/IBlockSource.h"
#include "recover/RecoverResult.h"
#include "safety/ConfirmationToken.h"
#include "scan/ScanEntry.h"

namespace tarnvik::recover {

using ProgressCallback = std::function<void(std::uint64_t done, std::uint64_t total)>;
// Asked between chunks; once it answers true the file is given up (see reconstruct_file).
using StopRequest = std::function<bool()>;

// Runs on the caller's thread. Data moves in chunks of at most 1 MiB through one reused
// buffer; extents may start and end at any byte (reads cover whole sectors); sparse extents
// are written as zeros without reading; unreadable sectors are written as zeros and the copy
// goes on. Extents that end before the entry's size, or leave the source, end the file where
// they do: what is missing counts as unreadable (PartlyUnreadable), the file keeps its name. An
// entry whose repeated bytes exceed the source's size is refused (Repetitive) before anything is
// written. With WriteMode::NoReplace an existing file is never touched: the result is Failed
// with RecoverCode::NameTaken. The file takes target_path only when it is complete; a stop
// request, like a failure, leaves nothing there (RecoverCode::Cancelled, status Cancelled).
RecoverResult reconstruct_file(dal::IBlockSource& source, const scan::ScanEntry& entry, const std::string& target_path,
                               safety::ConfirmationToken token, const ProgressCallback& progress,
                               target::WriteMode mode = target::WriteMode::CreateOrTruncate,
                               const StopRequest& stop = {});

}  // namespace tarnvik::recover
