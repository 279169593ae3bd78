// Turns a found file back into a file: its extents read from the source it was found on and
// written, in order and cut to its size, through a FileTarget. Also tells whether a file
// already on the disk holds exactly what the recovery would write.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dal/ReadPacer.h"
#include "os/OutputDirectory.h"
#include "output/FileTarget.h"
#include "records/IBlockSource.h"
#include "recover/RecoverResult.h"
#include "safety/ConfirmationToken.h"
#include "scan/ScanEntry.h"

namespace tarnvik::recover {

using ProgressCallback = std::function<void(std::uint64_t done, std::uint64_t total)>;
// Asked between reads; once it answers true the file is given up (see reconstruct_file).
using StopRequest = std::function<bool()>;

// What becomes of a file that fails after some of its bytes were written (a full disk, a source
// that disappeared): removed, or kept under its name with ".incomplete" added. Never under its
// own name. A stopped recovery removes its file either way.
enum class PartialFile { Remove, KeepIncomplete };

struct ReconstructOptions {
    target::WriteMode mode = target::WriteMode::CreateOrTruncate;
    StopRequest stop;
    PartialFile partial = PartialFile::Remove;
    // Sizes the reads so that each takes a fraction of a second; shared by the files of one
    // recovery so that the rate carries over. Null: one for this file.
    dal::ReadPacer* pacer = nullptr;
};

// Runs on the caller's thread. Data moves in chunks of at most 1 MiB (smaller on a slow
// source, see ReadPacer); extents may start and end at any byte (reads cover whole sectors);
// sparse extents are written as zeros without reading; unreadable sectors are written as zeros
// and the copy goes on. Extents that end before the entry's size, or leave the source, end the
// file where they do: what is missing counts as unreadable (PartlyUnreadable), the file keeps
// its name. An entry whose repeated bytes exceed the source's size is refused (Repetitive) before
// anything is written. With WriteMode::NoReplace an existing file is never touched: the result is Failed
// with RecoverCode::NameTaken. The file takes target_path only when it is complete; a stop
// request leaves nothing there (RecoverCode::Cancelled, status Cancelled), a failure nothing
// under that name (see PartialFile).
RecoverResult reconstruct_file(dal::IBlockSource& source, const scan::ScanEntry& entry, const std::string& target_path,
                               safety::ConfirmationToken token, const ProgressCallback& progress,
                               target::WriteMode mode = target::WriteMode::CreateOrTruncate,
                               const StopRequest& stop = {});
RecoverResult reconstruct_file(dal::IBlockSource& source, const scan::ScanEntry& entry, const std::string& target_path,
                               safety::ConfirmationToken token, const ProgressCallback& progress,
                               const ReconstructOptions& options);
// The same into the file name (one component) of an opened folder.
RecoverResult reconstruct_file_in(dal::IBlockSource& source, const scan::ScanEntry& entry, os::IOutputDirectory& folder,
                                  const std::string& name, safety::ConfirmationToken token,
                                  const ProgressCallback& progress, const ReconstructOptions& options);

// reconstruct_file_in without the finish, for a FlushBatch that finishes many files at once.
// When file is set, all the bytes reached it and result is graded as it stands once the file is
// finished (apply_finish then settles it); otherwise result is final and nothing was kept,
// or what PartialFile keeps.
struct WrittenFile {
    RecoverResult result;
    std::unique_ptr<target::FileTarget> file;
};
WrittenFile write_file_in(dal::IBlockSource& source, const scan::ScanEntry& entry, os::IOutputDirectory& folder,
                          const std::string& name, safety::ConfirmationToken token, const ProgressCallback& progress,
                          const ReconstructOptions& options);
// The result of a written file once its finish ended: unchanged when finished, else Failed with
// the file's error.
void apply_finish(RecoverResult& result, const target::FileTarget& file, bool finished);

// Whether existing holds exactly the bytes reconstruct_file would write for entry now: read
// from the source again and compared as they come. Ok (status Success, or PartlyUnreadable with
// the unreadable bytes counted as a recovery would) when it does; NameTaken when it does not;
// SourceGone or Cancelled when the comparison could not finish.
RecoverResult compare_with_file(dal::IBlockSource& source, const scan::ScanEntry& entry, os::IInputFile& existing,
                                const ReconstructOptions& options);

}  // namespace tarnvik::recover
