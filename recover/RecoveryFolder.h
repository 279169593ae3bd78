// Places recovered files in an output folder. Names and paths come from the damaged disk, so
// every component is made safe, folders are recreated inside the output folder (a real folder
// left there by an earlier recovery is merged into; a link or a file of the name is never
// followed or replaced, and takes the next name), and an existing file is never replaced: a
// taken name gets "_1", "_2", ... before its extension. Used for recoveries
// the user confirmed for this folder as a whole: every file and folder is made through the
// gate with the one folder token the caller was given, so nothing outside the folder is admitted.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "records/IBlockSource.h"
#include "recover/ReconstructFile.h"
#include "os/OutputTimes.h"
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
    // root (UTF-8) must name an existing folder; valid() tells whether it resolved. token is the
    // user's confirmation of the folder (ConfirmationScope::Folder); without one nothing is written.
    RecoveryFolder(const std::string& root, safety::ConfirmationToken token);

    bool valid() const { return !root_.empty(); }
    const std::string& root() const { return root_; }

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
    // temporary name and takes its own when complete; stop, asked between chunks, gives it up.
    PlacedFile recover(dal::IBlockSource& source, const scan::ScanEntry& entry, const ProgressCallback& progress = {},
                       const StopRequest& stop = {});

    // Recovers an entry directly into the root under the given name (made safe first).
    PlacedFile recover_as(dal::IBlockSource& source, const scan::ScanEntry& entry, const std::string& name,
                          const ProgressCallback& progress = {}, const StopRequest& stop = {});

private:
    std::optional<std::string> folder_for(const std::string& disk_path, int depth);
    PlacedFile recover_into(dal::IBlockSource& source, const scan::ScanEntry& entry, const std::string& folder,
                            const std::string& safe_name, const ProgressCallback& progress, const StopRequest& stop);

    std::string root_;  // resolved, UTF-8
    safety::ConfirmationToken token_;
    std::map<std::string, std::string> dir_names_;  // disk folder path -> its name
    std::map<std::string, os::OutputTimes> dir_times_;  // disk folder path -> its times, when it has any
    std::map<std::string, std::string> created_;    // disk folder path -> output folder
    std::set<std::string> claimed_;                 // the output folders of created_
};

}  // namespace tarnvik::recover
