// The administrator check and the same-drive check on Windows.
#include "os/PlatformChecks.h"

// windows.h first, on its own: the headers after it need its types.
#include <windows.h>

#include <winioctl.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "os/FileSystemProbe.h"
#include "os/WinStorageDecoding.h"
#include "os/win/ProcessElevation.h"
#include "os/win/TextConversion.h"

namespace tarnvik::os {
namespace {

namespace fs = std::filesystem;

// The most extents asked for when a volume has more than a reply of 9 can hold.
constexpr std::size_t kMaxExtents = 4096;

fs::path from_utf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

// The nearest existing ancestor of the target (the target itself when it exists).
std::wstring nearest_existing(const std::string& target) {
    std::error_code ec;
    fs::path p = fs::absolute(from_utf8(target), ec).lexically_normal();
    if (ec) return {};
    for (int guard = 0; guard < 4096; ++guard) {
        if (::GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES) return p.wstring();
        if (!p.has_parent_path() || p.parent_path() == p) return {};
        p = p.parent_path();
    }
    return {};
}

// The disk extents of the volume that holds `path`; nullopt when they cannot be told.
std::optional<std::vector<win::DiskExtent>> extents_of_volume_holding(const std::wstring& path) {
    wchar_t mount_point[MAX_PATH + 1] = {};
    if (!::GetVolumePathNameW(path.c_str(), mount_point, MAX_PATH)) return std::nullopt;
    wchar_t volume_name[MAX_PATH + 1] = {};
    if (!::GetVolumeNameForVolumeMountPointW(mount_point, volume_name, MAX_PATH)) return std::nullopt;
    // "\\?\Volume{GUID}\": without the final separator it names the volume, not its root.
    std::wstring volume = volume_name;
    if (!volume.empty() && volume.back() == L'\\') volume.pop_back();
    HANDLE h = ::CreateFileW(volume.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::vector<std::uint8_t> reply(win::kVolumeDiskExtentsReplySize, 0);
    DWORD returned = 0;
    BOOL ok = ::DeviceIoControl(h, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, reply.data(),
                                static_cast<DWORD>(reply.size()), &returned, nullptr);
    if (!ok && ::GetLastError() == ERROR_MORE_DATA && returned >= 4) {
        // The count came back; a volume on more than 9 extents must not go unchecked.
        const std::uint32_t count = reply[0] | reply[1] << 8 | reply[2] << 16 |
                                    static_cast<std::uint32_t>(reply[3]) << 24;
        if (count <= kMaxExtents) {
            reply.assign(win::kVolumeDiskExtentsHeaderSize + count * win::kDiskExtentSize, 0);
            ok = ::DeviceIoControl(h, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, reply.data(),
                                   static_cast<DWORD>(reply.size()), &returned, nullptr);
        }
    }
    ::CloseHandle(h);
    if (!ok) return std::nullopt;
    reply.resize(std::min<std::size_t>(returned, reply.size()));
    return win::decode_volume_disk_extents(reply);
}

}  // namespace

bool process_can_read_drives() { return win::process_is_elevated(); }

bool process_can_read_drive(const std::string&) { return win::process_is_elevated(); }

bool target_is_on_other_drive(const std::string& target_path, const std::string& physical_path) {
    if (physical_path.empty()) return true;
    const auto drive = win::physical_drive_number(physical_path);
    if (!drive) {
        // A disk image: only the image itself is the source.
        return !same_file(target_path, physical_path);
    }
    const std::wstring existing = nearest_existing(target_path);
    if (existing.empty()) return true;
    const auto extents = extents_of_volume_holding(existing);
    if (!extents) return true;  // a network share, or storage that cannot be told
    for (const auto& e : *extents)
        if (e.disk_number == *drive) return false;
    return true;
}

}  // namespace tarnvik::os
