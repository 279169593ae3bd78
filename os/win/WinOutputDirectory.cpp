// Output folders on Windows, by path: each name is joined to the folder's path and looked at
// without following a reparse point (FILE_FLAG_OPEN_REPARSE_POINT, and a folder that is a
// link or junction is refused), as open_output_file does for a file.
#include "os/OutputDirectory.h"

// windows.h first, on its own: the headers after it need its types.
#include <windows.h>

#include <limits>

#include "os/win/TextConversion.h"
#include "os/win/WinFileReads.h"

namespace tarnvik::os {
namespace {

// Gives access to the entries of one folder, which is kept as a path string and not as an open
// handle, so each call resolves the path anew. open_output_directory checks the folder and hands
// out the directory object, and open_folder hands out further ones for subfolders. Methods that
// take a name test it with is_plain_name before child joins it to the path. A file opened for
// reading comes back as an object that owns its handle.
class WinInputFile final : public IInputFile {
public:
    WinInputFile(HANDLE h, std::uint64_t size) : handle_(h), size_(size) {}
    // Closes without a test, so the constructor must be given a valid handle; open_for_reading
    // passes one on only after its checks.
    ~WinInputFile() override { ::CloseHandle(handle_); }
    std::int64_t read_at(std::uint64_t offset, std::uint8_t* bytes, std::size_t n) override {
        return read_handle_at(handle_, offset, bytes, n);
    }
    // The size as it was at opening. Other handles may write meanwhile, so read_at can find an end
    // that differs from it.
    std::uint64_t size() const override { return size_; }

private:
    HANDLE handle_;
    std::uint64_t size_;
};

// Takes the raw result of GetFileAttributesW, failure value included. A plain folder (0x10)
// passes, a junction (0x410) does not.
bool is_folder_itself(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

class WinOutputDirectory final : public IOutputDirectory {
public:
    explicit WinOutputDirectory(std::string path) : path_(std::move(path)) {}

    const std::string& path() const override { return path_; }

    // A name that is not plain and a lookup that fails for whatever reason both give the default
    // EntryInfo.
    EntryInfo entry(const std::string& name) const override {
        EntryInfo info;
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!is_plain_name(name) ||
            !::GetFileAttributesExW(win::to_wide(child(name)).c_str(), GetFileExInfoStandard, &data))
            return info;
        // Tested before the folder bit: a junction carries both bits and would otherwise count as
        // a folder.
        if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) info.kind = EntryKind::Other;
        else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) info.kind = EntryKind::Folder;
        else {
            info.kind = EntryKind::File;
            // Widened before the shift, since a 32-bit value cannot be shifted by 32. High 1 and
            // low 5 give 4294967301.
            info.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        }
        return info;
    }

    std::unique_ptr<IOutputDirectory> open_folder(const std::string& name, bool create, bool* made) override {
        if (made) *made = false;
        if (!is_plain_name(name)) return nullptr;
        const std::wstring wide = win::to_wide(child(name));
        if (create) {
            if (::CreateDirectoryW(wide.c_str(), nullptr)) {
                // Set only when this call created the folder; one that was already there leaves it
                // false.
                if (made) *made = true;
            } else if (::GetLastError() != ERROR_ALREADY_EXISTS) {
                return nullptr;
            }
        }
        // ERROR_ALREADY_EXISTS also comes back when a file or a link has the name, so this check
        // decides whether there is a folder to use.
        if (!is_folder_itself(::GetFileAttributesW(wide.c_str()))) return nullptr;
        return std::make_unique<WinOutputDirectory>(child(name));
    }

    OutputOpenResult open_file(const std::string& name, OutputMode mode) override {
        if (!is_plain_name(name)) return {};
        return open_output_file(child(name), mode);
    }

    std::unique_ptr<IInputFile> open_for_reading(const std::string& name) override {
        if (!is_plain_name(name)) return nullptr;
        // Deletion is not shared: a writer may have the file open, but it cannot be renamed or
        // deleted while this handle lives.
        HANDLE h = ::CreateFileW(win::to_wide(child(name)).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) return nullptr;
        BY_HANDLE_FILE_INFORMATION info{};
        // Asked of the handle and not of the path, so the answers are about the very file that
        // will be read. No object owns the handle yet, so a refusal must close it here.
        if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
            (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
            ::CloseHandle(h);
            return nullptr;
        }
        const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        return std::make_unique<WinInputFile>(h, size);
    }

    std::unique_ptr<DiskReadBack> open_read_back(const std::string& name) override {
        if (!is_plain_name(name)) return nullptr;
        return open_disk_read_back(child(name));
    }

    RenameOutcome rename(const std::string& from, const std::string& to, bool replace) override {
        if (!is_plain_name(from) || !is_plain_name(to)) return RenameOutcome::Failed;
        // replace_file_durably answers yes or no, so its failures become Failed; without
        // replacement the outcome of rename_file_no_replace is passed on as it is.
        if (replace) return replace_file_durably(child(from), child(to)) ? RenameOutcome::Renamed : RenameOutcome::Failed;
        return rename_file_no_replace(child(from), child(to));
    }

    // Windows writes each rename through (MOVEFILE_WRITE_THROUGH) and has no flush of a folder.
    RenameOutcome rename_deferred(const std::string& from, const std::string& to, bool replace) override {
        return rename(from, to, replace);
    }
    std::uint32_t sync() override { return 0; }

    bool remove(const std::string& name) override {
        // DeleteFileW removes a symbolic link itself and not its target, and fails on a folder.
        return is_plain_name(name) && ::DeleteFileW(win::to_wide(child(name)).c_str());
    }

    // Opened for deletion sharing nothing: a file a writer (of this program or another) still
    // holds open does not open so, and stays.
    bool remove_if_abandoned(const std::string& name) override {
        if (!is_plain_name(name)) return false;
        HANDLE h = ::CreateFileW(win::to_wide(child(name)).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        // The close is what deletes the file, because of FILE_FLAG_DELETE_ON_CLOSE.
        return h != INVALID_HANDLE_VALUE && ::CloseHandle(h);
    }

    // Lists folders and links as well as files; entry tells them apart. A folder that cannot be
    // listed gives an empty list.
    std::vector<std::string> names() const override {
        std::vector<std::string> out;
        WIN32_FIND_DATAW data{};
        HANDLE h = ::FindFirstFileW(win::to_wide(child("*")).c_str(), &data);
        if (h == INVALID_HANDLE_VALUE) return out;
        do {
            const std::string name = win::to_narrow(data.cFileName, -1);
            if (name != "." && name != "..") out.push_back(name);
        } while (::FindNextFileW(h, &data));
        ::FindClose(h);
        return out;
    }

    std::uint64_t free_bytes() const override {
        ULARGE_INTEGER available{};
        // When the query fails the answer is the largest value, so a comparison with a needed size
        // passes.
        if (!::GetDiskFreeSpaceExW(win::to_wide(path_).c_str(), &available, nullptr, nullptr))
            return std::numeric_limits<std::uint64_t>::max();
        return available.QuadPart;
    }

    bool set_own_times(const OutputTimes& times) override { return set_folder_times(path_, times); }

private:
    // Adds a separator only where one is needed: "D:\out" and "a.bin" give "D:\out\a.bin", while
    // "D:\" gives "D:\a.bin". The name is not checked here, so callers do that first.
    std::string child(const std::string& name) const {
        return path_.empty() || path_.back() == '\\' || path_.back() == '/' ? path_ + name : path_ + "\\" + name;
    }

    std::string path_;
};

}  // namespace

OutputDirectoryOpening open_output_directory(const std::string& path) {
    OutputDirectoryOpening opening;
    const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(win::to_wide(path).c_str());
    // An empty path counts as missing without a lookup. A failed lookup is reported as Missing
    // too, even if the cause is denied access.
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        opening.os_error = ::GetLastError();
        opening.error = OutputOpenError::Missing;
        return opening;
    }
    if (!is_folder_itself(attributes)) {
        opening.error = OutputOpenError::NotRegularFile;
        return opening;
    }
    opening.directory = std::make_unique<WinOutputDirectory>(path);
    opening.error = OutputOpenError::None;
    return opening;
}

}  // namespace tarnvik::os
