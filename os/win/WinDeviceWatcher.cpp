// WinDeviceWatcher: SetupAPI listing, IOCTL_STORAGE_GET_DEVICE_NUMBER, CM_Register_Notification
// or RegisterDeviceNotificationW.
#include "os/win/WinDeviceWatcher.h"

// windows.h first, on its own: the headers after it need its types.
#include <windows.h>

#include <cfgmgr32.h>
#include <dbt.h>
#include <setupapi.h>
#include <winioctl.h>

#include <algorithm>
#include <cstddef>
#include <optional>

namespace {

// mingw-w64 declares neither the types nor the two functions of configuration-manager
// notifications; these follow the Windows documentation. The functions are looked up at run
// time: Windows 7 has none.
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

using CmRegisterNotification = DWORD(WINAPI*)(CmNotifyFilter*, PVOID, CmNotifyCallback, CmNotifyHandle*);
using CmUnregisterNotification = DWORD(WINAPI*)(CmNotifyHandle);

constexpr DWORD kFilterTypeDeviceInterface = 0;  // CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE
constexpr DWORD kActionInterfaceArrival = 0;     // CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL
constexpr DWORD kActionInterfaceRemoval = 1;     // CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL

struct ConfigurationManager {
    CmRegisterNotification register_notification = nullptr;
    CmUnregisterNotification unregister_notification = nullptr;
};

// Both functions, or neither where the system has none that works: Windows before 8 lacks them,
// and wine exports them as placeholders that end the process when called (wine is told by the
// version function its ntdll adds).
const ConfigurationManager& configuration_manager() {
    static const ConfigurationManager functions = [] {
        ConfigurationManager found;
        if (HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
            ntdll && ::GetProcAddress(ntdll, "wine_get_version"))
            return found;
        HMODULE module = ::LoadLibraryW(L"cfgmgr32.dll");
        if (!module) return found;
        // Through void (*)(): GetProcAddress answers one generic function type for every export.
        auto* register_notification = reinterpret_cast<CmRegisterNotification>(
            reinterpret_cast<void (*)()>(::GetProcAddress(module, "CM_Register_Notification")));
        auto* unregister_notification = reinterpret_cast<CmUnregisterNotification>(
            reinterpret_cast<void (*)()>(::GetProcAddress(module, "CM_Unregister_Notification")));
        if (register_notification && unregister_notification) {
            found.register_notification = register_notification;
            found.unregister_notification = unregister_notification;
        }
        return found;
    }();
    return functions;
}

}  // namespace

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

// The message-only window's procedure: an interface of the disk class (the only one it is
// registered for) arrived or went away. Other device messages (DBT_DEVNODES_CHANGED and the
// like) say nothing about disks and are left to the default procedure.
LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DEVICECHANGE && (wparam == DBT_DEVICEARRIVAL || wparam == DBT_DEVICEREMOVECOMPLETE)) {
        const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lparam);
        auto* watcher = reinterpret_cast<WinDeviceWatcher*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (watcher && header && header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE)
            watcher->on_notification(wparam == DBT_DEVICEARRIVAL ? kActionInterfaceArrival : kActionInterfaceRemoval);
        return TRUE;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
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

WinDeviceWatcher::WinDeviceWatcher(ListDisks list_disks, Notifications notifications)
    : list_disks_(std::move(list_disks)), notifications_(notifications) {}

WinDeviceWatcher::~WinDeviceWatcher() { stop(); }

std::optional<std::vector<std::string>> WinDeviceWatcher::list_disks_locked() {
    if (list_disks_) {
        auto paths = list_disks_();
        if (paths) snapshot_ = *paths;
        return paths;
    }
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
    if (registration_ || message_thread_.joinable()) return;
    if (snapshot_.empty()) list_disks_locked();
    const ConfigurationManager& manager = configuration_manager();
    if (notifications_ == Notifications::WindowMessages || !manager.register_notification) {
        start_window_messages_locked();
        return;
    }
    CmNotifyFilter filter{};
    filter.cbSize = sizeof filter;
    filter.Flags = 0;
    filter.FilterType = kFilterTypeDeviceInterface;
    filter.u.DeviceInterface.ClassGuid = kDiskInterfaceClass;
    CmNotifyHandle handle = nullptr;
    // A failed registration is not reported: the watcher then simply sends no events.
    if (manager.register_notification(&filter, this, notification_function, &handle) == CR_SUCCESS)
        registration_ = handle;
}

void WinDeviceWatcher::start_window_messages_locked() {
    std::promise<void> ready;
    std::future<void> started = ready.get_future();
    message_thread_ = std::thread([this, ready = std::move(ready)]() mutable { run_message_loop(ready); });
    started.wait();
}

void WinDeviceWatcher::run_message_loop(std::promise<void>& ready) {
    message_thread_id_ = ::GetCurrentThreadId();
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = kDeviceWatcherWindowClass;
    ::RegisterClassW(&window_class);  // fails harmlessly when a watcher before this one registered it
    HWND window = ::CreateWindowExW(0, kDeviceWatcherWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    instance, nullptr);
    HDEVNOTIFY registration = nullptr;
    if (window) {
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = kDiskInterfaceClass;
        registration = ::RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    }
    // The thread's message queue exists from here on (a quit message posted before it would be
    // lost), and stop() can only come after ready.
    MSG message;
    ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    ready.set_value();
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    if (registration) ::UnregisterDeviceNotification(registration);
    if (window) ::DestroyWindow(window);
}

void WinDeviceWatcher::stop() {
    void* handle = nullptr;
    std::thread thread;
    std::uint32_t thread_id = 0;
    {
        std::lock_guard lock(mutex_);
        std::swap(handle, registration_);
        std::swap(thread, message_thread_);
        thread_id = message_thread_id_;
    }
    // Outside the lock: unregistering waits for notifications in progress, which need it, and
    // so does the message thread's last message.
    if (handle) configuration_manager().unregister_notification(static_cast<CmNotifyHandle>(handle));
    if (thread.joinable()) {
        ::PostThreadMessageW(thread_id, WM_QUIT, 0, 0);
        // From inside a callback the message thread is this one: it ends after the callback.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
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
