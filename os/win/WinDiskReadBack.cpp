// Read-back on Windows: the file is opened without buffering (FILE_FLAG_NO_BUFFERING), so
// every read goes to the device; such reads need sector-aligned offsets, lengths and buffers,
// hence the page-aligned buffer of our own that each read goes through.
// windows.h first, on its own: the headers after it need its types.
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "os/DiskReadBack.h"
#include "os/win/TextConversion.h"

namespace tarnvik::os {
namespace {

constexpr std::size_t kAlign = 4096;  // a multiple of every sector size in use
constexpr std::size_t kBuffer = 1024 * 1024;

class WinDiskReadBack final : public DiskReadBack {
public:
    WinDiskReadBack(HANDLE h, void* buffer) : handle_(h), buffer_(static_cast<std::uint8_t*>(buffer)) {}
    ~WinDiskReadBack() override {
        ::VirtualFree(buffer_, 0, MEM_RELEASE);
        ::CloseHandle(handle_);
    }

    std::int64_t read_at(std::uint64_t offset, std::uint8_t* bytes, std::size_t n) override {
        std::size_t done = 0;
        while (done < n) {
            const std::size_t want = std::min(kBuffer, n - done);
            const auto aligned = static_cast<DWORD>((want + kAlign - 1) / kAlign * kAlign);
            OVERLAPPED at{};
            const std::uint64_t pos = offset + done;
            at.Offset = static_cast<DWORD>(pos);
            at.OffsetHigh = static_cast<DWORD>(pos >> 32);
            DWORD got = 0;
            if (!::ReadFile(handle_, buffer_, aligned, &got, &at)) {
                if (::GetLastError() == ERROR_HANDLE_EOF) break;
                return -1;
            }
            const std::size_t used = std::min<std::size_t>(got, want);
            std::memcpy(bytes + done, buffer_, used);
            done += used;
            if (got < aligned) break;  // the end of the file
        }
        return static_cast<std::int64_t>(done);
    }

private:
    HANDLE handle_;
    std::uint8_t* buffer_;
};

}  // namespace

std::unique_ptr<DiskReadBack> open_disk_read_back(const std::string& path) {
    const std::wstring wide = win::to_wide(path);
    if (wide.empty()) return nullptr;
    HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    void* buffer = ::VirtualAlloc(nullptr, kBuffer, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!buffer) {
        ::CloseHandle(h);
        return nullptr;
    }
    return std::make_unique<WinDiskReadBack>(h, buffer);
}

}  // namespace tarnvik::os
