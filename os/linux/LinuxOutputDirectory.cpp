// Output folders on Linux: one descriptor per folder (O_DIRECTORY | O_NOFOLLOW), and every
// name below it through the *at calls with AT_SYMLINK_NOFOLLOW or O_NOFOLLOW.
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "os/OutputDirectory.h"
#include "os/linux/LinuxOutputFile.h"
#include "os/linux/LinuxOutputTimes.h"
#include "os/linux/LinuxRequestingUser.h"

namespace tarnvik::os {
namespace {

// Works on the entries of one output folder through an open descriptor, so renaming or replacing
// the folder's path does not redirect later calls. open_output_directory opens the first folder
// and open_folder goes down one level at a time, each object owning the descriptor it closes.
// Public methods that take a name check it with is_plain_name before using it relative to fd_. The
// lock that open_output_file_at takes on a newly created file is what remove_if_abandoned tests
// before it deletes.
class LinuxInputFile final : public IInputFile {
public:
    LinuxInputFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~LinuxInputFile() override { ::close(fd_); }
    std::int64_t read_at(std::uint64_t offset, std::uint8_t* bytes, std::size_t n) override {
        return linux_os::read_fully_at(fd_, offset, bytes, n);
    }
    std::uint64_t size() const override { return size_; }

private:
    int fd_;
    std::uint64_t size_;
};

// The folder is opened for reading where it can be (to list and sync it), else as a path only.
int open_folder_at(int dir_fd, const char* name) {
    int fd = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Write and search permission without read permission still allow files to be made in a
    // folder, and an O_PATH descriptor serves as the base for that.
    if (fd < 0 && errno == EACCES) fd = ::openat(dir_fd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd;
}

class LinuxOutputDirectory final : public IOutputDirectory {
public:
    LinuxOutputDirectory(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~LinuxOutputDirectory() override { ::close(fd_); }

    const std::string& path() const override { return path_; }

    EntryInfo entry(const std::string& name) const override {
        EntryInfo info;
        struct stat st {};
        if (!is_plain_name(name) || ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return info;
        if (S_ISREG(st.st_mode)) {
            info.kind = EntryKind::File;
            info.size = static_cast<std::uint64_t>(st.st_size);
        } else {
            // The link itself is examined, not its target, so a link to a folder counts as Other.
            info.kind = S_ISDIR(st.st_mode) ? EntryKind::Folder : EntryKind::Other;
        }
        return info;
    }

    std::unique_ptr<IOutputDirectory> open_folder(const std::string& name, bool create, bool* made) override {
        if (made) *made = false;
        if (!is_plain_name(name)) return nullptr;
        if (create) {
            // An entry that already exists is not a failure: made stays false and the open below
            // decides, refusing a file or a link.
            if (::mkdirat(fd_, name.c_str(), 0777) == 0) {
                if (made) *made = true;
                hand_entry_to_requesting_user(fd_, name.c_str());
            } else if (errno != EEXIST) {
                return nullptr;
            }
        }
        const int fd = open_folder_at(fd_, name.c_str());
        if (fd < 0) return nullptr;
        return std::make_unique<LinuxOutputDirectory>(fd, child_path(name));
    }

    OutputOpenResult open_file(const std::string& name, OutputMode mode) override {
        if (!is_plain_name(name)) {
            OutputOpenResult r;
            r.os_error = EINVAL;
            return r;
        }
        return linux_os::open_output_file_at(fd_, name.c_str(), mode);
    }

    std::unique_ptr<IInputFile> open_for_reading(const std::string& name) override {
        if (!is_plain_name(name)) return nullptr;
        // O_NONBLOCK keeps a FIFO without a writer from blocking the open; the type is then
        // checked on the descriptor, so the name cannot change in between.
        const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return nullptr;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return nullptr;
        }
        return std::make_unique<LinuxInputFile>(fd, static_cast<std::uint64_t>(st.st_size));
    }

    std::unique_ptr<DiskReadBack> open_read_back(const std::string& name) override {
        if (!is_plain_name(name)) return nullptr;
        return linux_os::open_disk_read_back_at(fd_, name.c_str());
    }

    // Flushes the folder so that the new name survives a crash; for many renames, rename_deferred
    // followed by one sync needs a single flush.
    RenameOutcome rename(const std::string& from, const std::string& to, bool replace) override {
        const RenameOutcome outcome = rename_deferred(from, to, replace);
        if (outcome == RenameOutcome::Renamed) ::fsync(fd_);  // best effort: some file systems refuse fsync on folders
        return outcome;
    }

    RenameOutcome rename_deferred(const std::string& from, const std::string& to, bool replace) override {
        if (!is_plain_name(from) || !is_plain_name(to)) return RenameOutcome::Failed;
        if (replace) {
            if (::renameat(fd_, from.c_str(), fd_, to.c_str()) != 0) return RenameOutcome::Failed;
        } else if (::renameat2(fd_, from.c_str(), fd_, to.c_str(), RENAME_NOREPLACE) != 0) {
            if (errno == EEXIST) return RenameOutcome::Exists;
            // File systems without the flag (some network and FUSE ones): a hard link is made
            // only under a free name, and the old name then goes.
            if (errno != EINVAL && errno != ENOSYS) return RenameOutcome::Failed;
            // linkat refuses an existing name with EEXIST, which keeps the no-replace rule. Until
            // the unlink both names lead to the same file, so an interruption leaves an extra
            // name, not a lost file.
            if (::linkat(fd_, from.c_str(), fd_, to.c_str(), 0) != 0)
                return errno == EEXIST ? RenameOutcome::Exists : RenameOutcome::Failed;
            ::unlinkat(fd_, from.c_str(), 0);
        }
        return RenameOutcome::Renamed;
    }

    std::uint32_t sync() override {
        // A folder opened as a path only (no read access), or a file system without a flush for
        // folders, has nothing to report.
        if (::fsync(fd_) == 0 || errno == EBADF || errno == EINVAL) return 0;
        return static_cast<std::uint32_t>(errno);
    }

    bool remove(const std::string& name) override {
        return is_plain_name(name) && ::unlinkat(fd_, name.c_str(), 0) == 0;
    }

    bool remove_if_abandoned(const std::string& name) override {
        if (!is_plain_name(name)) return false;
        const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        // held is the opened file, named whatever bears the name once the lock is taken. If inode
        // 12 was opened but the name has since passed to inode 15, locking 12 succeeds, the
        // numbers differ, and nothing is removed.
        struct stat held {}, named{};
        // A writer holds its lock until it closes the file; the name must still be this file.
        const bool abandoned = ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                               ::fstatat(fd_, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                               named.st_dev == held.st_dev && named.st_ino == held.st_ino;
        // Removed while the lock is held: a writer that has just created this file then finds the
        // lock taken or the link count zero in still_ours_once_locked, and gives the name up.
        const bool removed = abandoned && ::unlinkat(fd_, name.c_str(), 0) == 0;
        ::close(fd);
        return removed;
    }

    std::vector<std::string> names() const override {
        std::vector<std::string> out;
        // Opening the folder anew gives a read position of its own and a descriptor that closedir
        // can close without touching fd_. Without read permission the list is empty.
        const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return out;
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return out;
        }
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") out.push_back(name);
        }
        ::closedir(dir);
        return out;
    }

    std::uint64_t free_bytes() const override {
        struct statvfs st {};
        // Unknown space reads as unlimited, so a failed query does not look like a full disk.
        if (::fstatvfs(fd_, &st) != 0) return std::numeric_limits<std::uint64_t>::max();
        // f_bavail leaves out blocks reserved for the superuser and counts in units of f_frsize:
        // 1000 blocks of 4096 bytes give 4096000.
        return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    }

    // Creating, renaming or removing entries updates the folder's modification time again, so call
    // this after the last such change.
    bool set_own_times(const OutputTimes& times) override { return set_times_at(fd_, ".", times); }

private:
    std::string child_path(const std::string& name) const {
        return path_.empty() || path_.back() == '/' ? path_ + name : path_ + "/" + name;
    }

    int fd_;
    std::string path_;
};

}  // namespace

OutputDirectoryOpening open_output_directory(const std::string& path) {
    OutputDirectoryOpening opening;
    if (path.empty()) {
        opening.error = OutputOpenError::Missing;
        return opening;
    }
    const int fd = open_folder_at(AT_FDCWD, path.c_str());
    if (fd < 0) {
        opening.os_error = static_cast<std::uint32_t>(errno);
        // A plain file or a link in the folder's place fails with ENOTDIR or ELOOP, so
        // NotRegularFile here means not a folder.
        opening.error = errno == ENOENT                     ? OutputOpenError::Missing
                        : errno == ELOOP || errno == ENOTDIR ? OutputOpenError::NotRegularFile
                                                             : OutputOpenError::Other;
        return opening;
    }
    opening.directory = std::make_unique<LinuxOutputDirectory>(fd, path);
    opening.error = OutputOpenError::None;
    return opening;
}

}  // namespace tarnvik::os
