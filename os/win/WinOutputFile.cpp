// Output files on Windows: a final symbolic link or junction is opened as itself
// (FILE_FLAG_OPEN_REPARSE_POINT) and refused, and the handle must be a plain disk file before
// an existing file is truncated or anything is written.
#include "os/IOutputFile.h"

// windows.h first, on its own: the headers after it need its types.
#include <windows.h>

#include <algorithm>
#include <climits>

#include "os/win/TextConversion.h"
#include "os/win/WinFileReads.h"
#include "os/win/WinFileTimes.h"

namespace tarnvik::os {
namespace {

// Opens output files and writes, reads and resizes them through one handle. open_output_file
// checks the handle, truncates if asked, and gives it to the file object, which closes it. Failure
// is sticky: fail keeps the first Windows error, after which further writing, resizing, reserving
// and syncing are refused and close returns false. Reading and setting times need only an open
// handle, so they still work after a failed write. write continues from the handle's file pointer,
// which write_at, read_at, resize and reserve move as well.
class WinOutputFile final : public IOutputFile {
public:
    explicit WinOutputFile(HANDLE h) : handle_(h) {}
    // Covers a file dropped without close, which leaves INVALID_HANDLE_VALUE behind so that
    // nothing is closed twice. An error here reaches nobody, so call close to learn the result.
    ~WinOutputFile() override {
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    }

    bool write(const std::uint8_t* bytes, std::size_t n) override {
        if (handle_ == INVALID_HANDLE_VALUE || failed_) return false;
        while (n > 0) {
            // WriteFile takes a 32-bit length, so larger buffers go in pieces of at most 1 GiB.
            // Cast directly, 5 GiB would shrink to 1 GiB.
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
            DWORD written = 0;
            // A write of zero bytes counts as a failure, or the loop would never end.
            if (!::WriteFile(handle_, bytes, chunk, &written, nullptr) || written == 0) return fail();
            bytes += written;
            n -= written;
        }
        return true;
    }

    bool write_at(std::uint64_t offset, const std::uint8_t* bytes, std::size_t n) override {
        if (handle_ == INVALID_HANDLE_VALUE || failed_) return false;
        while (n > 0) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
            OVERLAPPED at{};
            // The 64-bit offset is split in two halves: 0x100000010 becomes Offset 0x10 and
            // OffsetHigh 1. The handle is not opened for overlapped I/O, so the call returns only
            // when the write is done.
            at.Offset = static_cast<DWORD>(offset);
            at.OffsetHigh = static_cast<DWORD>(offset >> 32);
            DWORD written = 0;
            if (!::WriteFile(handle_, bytes, chunk, &written, &at) || written == 0) return fail();
            bytes += written;
            n -= written;
            offset += written;
        }
        return true;
    }

    bool resize(std::uint64_t size) override {
        if (handle_ == INVALID_HANDLE_VALUE || failed_) return false;
        LARGE_INTEGER end{};
        end.QuadPart = static_cast<LONGLONG>(size);
        // SetEndOfFile cuts or extends the file at the file pointer, so the pointer must be moved
        // first.
        if (::SetFilePointerEx(handle_, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(handle_)) return true;
        return fail();
    }

    // A file that is not sparse is allocated as it grows: growing it is the reservation.
    bool reserve(std::uint64_t offset, std::uint64_t length) override {
        if (handle_ == INVALID_HANDLE_VALUE || failed_) return false;
        LARGE_INTEGER size{};
        if (!::GetFileSizeEx(handle_, &size)) return false;
        const std::uint64_t end = offset + length;
        // Never shrinks the file. With a size of 100, offset 40 and length 50 end at 90 and change
        // nothing; length 80 ends at 120 and grows it.
        if (end <= static_cast<std::uint64_t>(size.QuadPart)) return true;
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(end);
        if (::SetFilePointerEx(handle_, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(handle_)) return true;
        // Records the error without setting failed_, unlike fail, so the file can still be written
        // after a refused reservation.
        if (error_ == 0) error_ = ::GetLastError();
        return false;
    }

    std::int64_t read_at(std::uint64_t offset, std::uint8_t* bytes, std::size_t n) override {
        if (handle_ == INVALID_HANDLE_VALUE) return -1;
        return read_handle_at(handle_, offset, bytes, n);
    }

    // The cache manager writes back and trims on its own; nothing is forced here.
    void start_write_back(std::uint64_t, std::uint64_t) override {}
    // True means that no failure is known, not that the data has reached the disk; sync is the
    // call for that.
    bool write_back(std::uint64_t, std::uint64_t) override { return handle_ != INVALID_HANDLE_VALUE && !failed_; }

    bool set_times(const OutputTimes& times) override {
        return handle_ != INVALID_HANDLE_VALUE && set_handle_times(handle_, times);
    }

    bool sync() override {
        if (handle_ == INVALID_HANDLE_VALUE || failed_) return false;
        // fail returns false, so a failed flush is recorded and reported in one expression.
        return ::FlushFileBuffers(handle_) || fail();
    }

    // Also reports earlier failures: after a failed write it returns false even if the handle
    // closes well. It does not flush, so sync has to come before it. A second call returns false.
    bool close() override {
        if (handle_ == INVALID_HANDLE_VALUE) return false;
        const BOOL ok = ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        if (!ok) fail();
        return !failed_;
    }

    std::uint32_t last_error() const override { return error_; }

private:
    // Call it right after the Windows call that failed, before another one can overwrite
    // GetLastError. Later errors do not replace the first code.
    bool fail() {
        failed_ = true;
        if (error_ == 0) error_ = ::GetLastError();
        return false;
    }

    HANDLE handle_;
    bool failed_ = false;
    std::uint32_t error_ = 0;
};

OutputOpenResult failure(OutputOpenError error, DWORD code) {
    OutputOpenResult r;
    r.error = error;
    r.os_error = code;
    return r;
}

// Reparse points with other tags, such as those of deduplicated files, are accepted for output.
// The folder's open_for_reading is stricter and refuses any reparse point.
bool is_link_tag(DWORD tag) { return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT; }

}  // namespace

// A count below n means the end of the file. From 100 bytes, 20 asked for at offset 90 give 10:
// the next round starts at 100 and finds the end. An error gives -1 even if earlier rounds read
// something.
std::int64_t read_handle_at(HANDLE handle, std::uint64_t offset, std::uint8_t* bytes, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset + done);
        at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
        DWORD got = 0;
        if (!::ReadFile(handle, bytes + done, chunk, &got, &at)) {
            // With an OVERLAPPED, a read starting at the end fails with this code instead of
            // succeeding with zero bytes; both count as the end.
            if (::GetLastError() == ERROR_HANDLE_EOF) break;
            return -1;
        }
        if (got == 0) break;
        done += got;
    }
    return static_cast<std::int64_t>(done);
}

OutputOpenResult open_output_file(const std::string& path, OutputMode mode) {
    const std::wstring wide = win::to_wide(path);
    if (wide.empty()) return failure(OutputOpenError::Other, ERROR_INVALID_NAME);
    // OPEN_ALWAYS rather than CREATE_ALWAYS: nothing is truncated before the checks below.
    // Shared for delete: a file takes its name while still open (a recovered file's lock on its
    // temporary name).
    const DWORD disposition = mode == OutputMode::CreateNew      ? CREATE_NEW
                              : mode == OutputMode::OpenExisting ? OPEN_EXISTING
                                                                 : OPEN_ALWAYS;
    HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             disposition,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Saved at once, because GetFileAttributesW below may overwrite it.
        const DWORD code = ::GetLastError();
        if (mode == OutputMode::CreateNew && (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS))
            return failure(OutputOpenError::Exists, code);
        if (mode == OutputMode::OpenExisting && (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND))
            return failure(OutputOpenError::Missing, code);
        // A folder does not open with these flags and shows up only as a general error, so the
        // attributes are looked up to name the cause.
        const DWORD attributes = ::GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            return failure(OutputOpenError::NotRegularFile, code);
        return failure(OutputOpenError::Other, code);
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    const bool regular = ::GetFileType(h) == FILE_TYPE_DISK &&
                         ::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
                         !(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                         !((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && is_link_tag(tag.ReparseTag));
    if (!regular) {
        const DWORD code = ::GetLastError();
        ::CloseHandle(h);
        return failure(OutputOpenError::NotRegularFile, code);
    }
    // The other modes leave existing contents alone. The pointer stays at 0, where the first write
    // begins.
    if (mode == OutputMode::CreateOrTruncate) {
        LARGE_INTEGER zero{};
        if (!::SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) || !::SetEndOfFile(h)) {
            const DWORD code = ::GetLastError();
            ::CloseHandle(h);
            return failure(OutputOpenError::Other, code);
        }
    }
    OutputOpenResult result;
    // From here the object owns the handle; the failure paths above close it themselves.
    result.file = std::make_unique<WinOutputFile>(h);
    result.error = OutputOpenError::None;
    return result;
}

std::string error_text(std::uint32_t os_error) {
    wchar_t* text = nullptr;
    // Windows allocates the buffer and stores its address in text, hence the cast and the
    // LocalFree. Inserts are ignored because no arguments are passed for them.
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, os_error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide = n && text ? std::wstring(text, n) : std::wstring();
    if (text) ::LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L'.')) wide.pop_back();
    // "Access is denied." with its line break comes out as "Access is denied"; a code without a
    // system text, say N, gives "error N".
    return wide.empty() ? "error " + std::to_string(os_error) : win::to_narrow(wide.c_str(), static_cast<int>(wide.size()));
}

}  // namespace tarnvik::os
