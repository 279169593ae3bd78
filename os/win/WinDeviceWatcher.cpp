// WinDeviceWatcher: SetupAPI listing, IOCTL_STORAGE_GET_DEVICE_NUMBER, CM_Register_Notification.
#include "os/win/WinDeviceWatcher.h"

// windows.h first, on its own: the headers after it need its types.
#include <windows.h>

#include <cfgmgr32.h>
#include <setupapi.h>
#include <winioctl.h>

#include <algorithm>
#include <cstddef>
#include <optional>

namespace {

// mingw-w64 declares neither the types nor the two functions of configuration-manager
// notifications (its import library has them); these follow the Windows documentation.
struct CmNotifyFilter {
    DWORD cbSize;
    DWORD Flags;
    DWORD FilterType;  // CM_NOTIFY_FILTER_TYPE
    DWORD Reserved;
    union {
        struct {
            GUID ClassGuid;
        } DeviceInterface;
        struct {
            HANDLE hTarget;
        } DeviceHandle;
        struct {
            WCHAR InstanceId[200];  // MAX_DEVICE_ID_LEN
        } DeviceInstance;
    } u;
};
static_assert(sizeof(CmNotifyFilter) == 416);

struct CmNotifyEventData {
    DWORD FilterType;
    DWORD Reserved;
    // The filter-type-specific part (class GUID and symbolic link here) is not used.
};

struct CmNotification;
using CmNotifyHandle = CmNotification*;  // HCMNOTIFICATION
using CmNotifyCallback = DWORD(CALLBACK*)(CmNotifyHandle, PVOID, DWORD /*CM_NOTIFY_ACTION*/, CmNotifyEventData*, DWORD);

constexpr DWORD kFilterTypeDeviceInterface = 0;  // CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE
constexpr DWORD kActionInterfaceArrival = 0;     // CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL
constexpr DWORD kActionInterfaceRemoval = 1;     // CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL

}  // namespace

extern "C" {
DWORD WINAPI CM_Register_Notification(CmNotifyFilter* filter, PVOID context, CmNotifyCallback callback,
                                      CmNotifyHandle* notify_context);
DWORD WINAPI CM_Unregister_Notification(CmNotifyHandle notify_context);
}

namespace tarnvik::os::win {
namespace {

// {53F56307-B6BF-11D0-94F2-00A0C91EFB8B}
constexpr GUID kDiskInterfaceClass = {0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};

std::string physical_drive_of_interface(const wchar_t* interface_path) {
    HANDLE h = ::CreateFileW(interface_path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    STORAGE_DEVICE_NUMBER number{};
    DWORD returned = 0;
    const BOOL ok = ::DeviceIoControl(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, &returned,
                                      nullptr);
    ::CloseHandle(h);
    if (!ok || returned < sizeof number) return {};
    return "\\\\.\\PhysicalDrive" + std::to_string(number.DeviceNumber);
}

DWORD CALLBACK notification_function(CmNotifyHandle, PVOID context, DWORD action, CmNotifyEventData* event, DWORD) {
    if (!context || !event || event->FilterType != kFilterTypeDeviceInterface) return ERROR_SUCCESS;
    static_cast<WinDeviceWatcher*>(context)->on_notification(action);
    return ERROR_SUCCESS;
}

}  // namespace

std::vector<IDeviceWatcher::DeviceEvent> listing_changes(const std::vector<std::string>& before,
                                                         const std::vector<std::string>& after) {
    std::vector<IDeviceWatcher::DeviceEvent> events;
    for (const auto& path : after)
        if (!std::binary_search(before.begin(), before.end(), path))
            events.push_back({IDeviceWatcher::DeviceEvent::Added, path});
    for (const auto& path : before)
        if (!std::binary_search(after.begin(), after.end(), path))
            events.push_back({IDeviceWatcher::DeviceEvent::Removed, path});
    return events;
}

WinDeviceWatcher::~WinDeviceWatcher() { stop(); }

std::optional<std::vector<std::string>> WinDeviceWatcher::list_disks_locked() {
    HDEVINFO set = ::SetupDiGetClassDevsW(&kDiskInterfaceClass, nullptr, nullptr,
                                          DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return std::nullopt;
    std::vector<std::string> paths;
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    for (DWORD index = 0; ::SetupDiEnumDeviceInterfaces(set, nullptr, &kDiskInterfaceClass, index, &data); ++index) {
        DWORD needed = 0;
        ::SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &needed, nullptr);
        if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
        // The detail is a variable-length structure; the buffer is kept aligned for it and has
        // zeroed room past `needed`, so DevicePath always ends in a NUL.
        std::vector<std::uint64_t> storage(needed / sizeof(std::uint64_t) + 2, 0);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (!::SetupDiGetDeviceInterfaceDetailW(set, &data, detail, needed, nullptr, nullptr)) continue;
        std::string path = physical_drive_of_interface(detail->DevicePath);
        if (!path.empty()) paths.push_back(std::move(path));
    }
    ::SetupDiDestroyDeviceInfoList(set);
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    snapshot_ = paths;
    return paths;
}

std::vector<std::string> WinDeviceWatcher::enumerate() {
    std::lock_guard lock(mutex_);
    return list_disks_locked().value_or(std::vector<std::string>{});
}

void WinDeviceWatcher::start(Callback callback) {
    std::lock_guard lock(mutex_);
    callback_ = std::move(callback);
    if (registration_) return;
    if (snapshot_.empty()) list_disks_locked();
    CmNotifyFilter filter{};
    filter.cbSize = sizeof filter;
    filter.Flags = 0;
    filter.FilterType = kFilterTypeDeviceInterface;
    filter.u.DeviceInterface.ClassGuid = kDiskInterfaceClass;
    CmNotifyHandle handle = nullptr;
    // A failed registration is not reported: the watcher then simply sends no events.
    if (CM_Register_Notification(&filter, this, notification_function, &handle) == CR_SUCCESS) registration_ = handle;
}

void WinDeviceWatcher::stop() {
    void* handle = nullptr;
    {
        std::lock_guard lock(mutex_);
        std::swap(handle, registration_);
    }
    // Outside the lock: unregistering waits for notifications in progress, which need it.
    if (handle) CM_Unregister_Notification(static_cast<CmNotifyHandle>(handle));
}

void WinDeviceWatcher::on_notification(std::uint32_t action) {
    std::vector<DeviceEvent> events;
    Callback callback;
    std::unique_lock lock(mutex_);
    const std::vector<std::string> before = snapshot_;
    const auto after = list_disks_locked();
    // Other actions (a query-remove, say) refresh the snapshot and report nothing. A listing
    // that failed reports nothing either: it says nothing about which disks went away.
    if (after && (action == kActionInterfaceArrival || action == kActionInterfaceRemoval))
        events = listing_changes(before, *after);
    callback = callback_;
    const std::uint64_t turn = next_turn_++;
    turn_done_.wait(lock, [&] { return serving_turn_ == turn; });
    lock.unlock();

    // The turn passes on however the delivery ends.
    struct PassTurn {
        WinDeviceWatcher& watcher;
        ~PassTurn() {
            {
                std::lock_guard guard(watcher.mutex_);
                ++watcher.serving_turn_;
            }
            watcher.turn_done_.notify_all();
        }
    } pass{*this};
    if (callback)
        for (const auto& event : events) callback(event);
}

}  // namespace tarnvik::os::win
