// Places recovered files in an output folder. Names and paths come from the damaged disk, so
// every component is made safe, and the output folder is opened once: every folder and file
// below it is made, opened and renamed relative to its parent folder's handle without
// following a link, so nothing done to the folders meanwhile can send a file outside it.
// Folders are recreated inside the output folder (a real folder left there by an earlier
// recovery is merged into; a link or a file of the name is never followed or replaced, and
// takes the next name), and an existing file is never replaced: a taken name gets "_1", "_2",
// ... before its extension, unless the file there is this very file (same size and content, left
// by an earlier run), which is counted as already there and not written again. Temporary files
// an interrupted run left in a folder are removed when the folder is first used. Used for
// recoveries the user confirmed for this folder as a whole: every file and folder is made
// through the gate with the one folder token the caller was given, so nothing outside the
// folder is admitted.
#pragma once

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dal/ReadPacer.h"
#include "os/OutputDirectory.h"
#include "os/OutputTimes.h"
#include "output/FlushBatch.h"
#include "records/IBlockSource.h"
#include "recover/ReconstructFile.h"
#include "recover/RecoverResult.h"
#include "safety/ConfirmationToken.h"
#include "scan/ScanEntry.h"

namespace tarnvik::recover {

struct PlacedFile {
    RecoverResult result;
    std::string path;  // the target path used (UTF-8); empty when no name was tried
};

class RecoveryFolder {
public:
    // root (UTF-8) must name an existing folder, not a link to one; valid() tells whether it
    // could be opened. token is the user's confirmation of the folder (ConfirmationScope::Folder);
    // without one nothing is written.
    RecoveryFolder(const std::string& root, safety::ConfirmationToken token);
    // Moved only while no file is batched (the batch's files refer to the folder they came from).
    RecoveryFolder(RecoveryFolder&&) = default;
    RecoveryFolder& operator=(RecoveryFolder&&) = default;
    // Finishes the files still batched, delivering their outcomes: call flush() first when the
    // callbacks use what goes before the folder.
    ~RecoveryFolder() = default;

    bool valid() const { return root_dir_ != nullptr; }
    const std::string& root() const { return root_.path; }
    // What becomes of a file that fails after bytes of it were written (default: removed).
    void set_partial_files(PartialFile partial) { partial_ = partial; }

    // Learns the names of the folders of one scan, so that their paths map back to names.
    void add_directories(const std::vector<scan::ScanEntry>& entries);
    // Learns the name of one folder of the disk: the last component of disk_path, and the times
    // it is to be given. The first name given for a path is kept.
    void add_directory(const std::string& disk_path, const std::string& name, const scan::FileTimes& times = {});

    // The output folder for a folder path of the disk ("" is the root), created on first use.
    std::optional<std::string> folder_for(const std::string& disk_path);

    // Gives the folders made or merged into so far the times their disk folders had. Call it
    // once their contents are written, since each file made in a folder sets its times to now.
    void apply_folder_times();

    // Recovers a file entry into the folder matching its disk path. The file is written under a
    // temporary name and takes its own when complete; stop, asked between reads, gives it up.
    PlacedFile recover(dal::IBlockSource& source, const scan::ScanEntry& entry, const ProgressCallback& progress = {},
                       const StopRequest& stop = {});

    // Recovers an entry directly into the root under the given name (made safe first).
    PlacedFile recover_as(dal::IBlockSource& source, const scan::ScanEntry& entry, const std::string& name,
                          const ProgressCallback& progress = {}, const StopRequest& stop = {});

    // recover() and recover_as() for recoveries of many files: each file is written as they
    // write it, but finished with others in a batch (see target::FlushBatch), so that making
    // them durable costs a flush per batch rather than two per file. delivered gets the outcome
    // once the file is on the disk under its name or has failed, which for a written file is
    // when its batch is flushed (by a later call, flush() or flush_if_due()), and at once
    // otherwise. Outcomes are delivered in the order the files were given.
    using Delivered = std::function<void(PlacedFile)>;
    void recover_batched(dal::IBlockSource& source, const scan::ScanEntry& entry, const Delivered& delivered,
                         const ProgressCallback& progress = {}, const StopRequest& stop = {});
    void recover_as_batched(dal::IBlockSource& source, const scan::ScanEntry& entry, const std::string& name,
                            const Delivered& delivered, const ProgressCallback& progress = {},
                            const StopRequest& stop = {});
    // Finishes every batched file now and delivers the outcomes.
    void flush();
    // flush() when a batched file has waited long enough: for a caller that writes files now
    // and then, so that each is reported soon after it was written (see target::FlushLimits).
    void flush_if_due();

    // Whether the root holds a complete file of that name (made safe first) and size: what an
    // earlier run recovered, since a file only ever has its name once it is whole.
    bool has_file(const std::string& name, std::uint64_t size);

private:
    struct Made {
        std::string path;                // UTF-8: for messages and the gate
        std::vector<std::string> names;  // the components from the root down
    };

    const Made* made_for(const std::string& disk_path, int depth);
    // The open folder of made, reopened (one name at a time from the root) when it was closed.
    std::shared_ptr<os::IOutputDirectory> handle_of(const Made& made);
    void keep_open(const std::string& path, std::shared_ptr<os::IOutputDirectory> dir);
    // Removes the temporary files an interrupted run left in the folder.
    void clear_leftovers(os::IOutputDirectory& dir);
    // Writes the entry into folder under safe_name or the first free numbered form of it, and
    // delivers the outcome: at once, or (batched) when its batch is flushed.
    void recover_into(dal::IBlockSource& source, const scan::ScanEntry& entry, const Made& folder,
                      const std::string& safe_name, const ProgressCallback& progress, const StopRequest& stop,
                      bool batched, const Delivered& delivered);
    void recover_entry(dal::IBlockSource& source, const scan::ScanEntry& entry, const ProgressCallback& progress,
                       const StopRequest& stop, bool batched, const Delivered& delivered);
    void recover_entry_as(dal::IBlockSource& source, const scan::ScanEntry& entry, const std::string& name,
                          const ProgressCallback& progress, const StopRequest& stop, bool batched,
                          const Delivered& delivered);
    dal::ReadPacer& pacer_for(dal::IBlockSource& source);

    Made root_;
    std::shared_ptr<os::IOutputDirectory> root_dir_;
    safety::ConfirmationToken token_;
    PartialFile partial_ = PartialFile::Remove;
    std::map<std::string, std::string> dir_names_;  // disk folder path -> its name
    std::map<std::string, os::OutputTimes> dir_times_;  // disk folder path -> its times, when it has any
    std::map<std::string, Made> created_;               // disk folder path -> output folder
    std::set<std::string> claimed_;                 // the output folders of created_
    std::set<std::string> written_;                 // the files this recovery wrote
    std::set<std::string> batched_;                 // the names its batched files will take
    // Handles of made folders, the most recently used first; bounded, so that a tree of many
    // folders does not run out of descriptors.
    std::list<std::pair<std::string, std::shared_ptr<os::IOutputDirectory>>> open_;
    std::unique_ptr<dal::ReadPacer> pacer_;  // for the source it was made for
    std::uint32_t pacer_sector_ = 0;
    // Last, so that it is flushed while everything its deliveries use is still there.
    std::unique_ptr<target::FlushBatch> batch_ = std::make_unique<target::FlushBatch>();
};

}  // namespace tarnvik::recover
