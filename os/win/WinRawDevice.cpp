// WinRawDevice: CreateFileW, DeviceIoControl and overlapped ReadFile. Everything that turns a
// reply into a value is in os/WinStorageDecoding and os/WinStorageHealthQuery.
#include "os/win/WinRawDevice.h"

// windows.h first, on its own: the headers after it need its types.
#include <windows.h>

#include <ntddscsi.h>
#include <winioctl.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <type_traits>

#include "os/AtaSmartDecoder.h"
#include "os/NvmeHealthDecoder.h"
#include "os/WinStorageDecoding.h"
#include "os/WinStorageHealthQuery.h"
#include "os/win/TextConversion.h"

namespace tarnvik::os::win {

// The portable layouts must be the SDK's.
static_assert(std::is_same_v<HANDLE, void*>);
static_assert(sizeof(ATA_PASS_THROUGH_DIRECT) == kAtaPassThroughDirectSize);
static_assert(offsetof(ATA_PASS_THROUGH_DIRECT, DataBuffer) == kAtaDataBufferPointerOffset);
static_assert(offsetof(ATA_PASS_THROUGH_DIRECT, CurrentTaskFile) == kAtaCurrentTaskFileOffset);
static_assert(sizeof(STORAGE_PROTOCOL_SPECIFIC_DATA) == kProtocolSpecificDataSize);
static_assert(offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters) == kPropertyQueryHeaderSize);
static_assert(offsetof(STORAGE_PROTOCOL_DATA_DESCRIPTOR, ProtocolSpecificData) == kProtocolDataDescriptorHeaderSize);
static_assert(StorageDeviceProtocolSpecificProperty == 50);
static_assert(ProtocolTypeNvme == 3 && NVMeDataTypeLogPage == 2);
static_assert(sizeof(DISK_GEOMETRY_EX) == kDriveGeometryReplySize);
static_assert(offsetof(DISK_GEOMETRY_EX, DiskSize) == 24);
static_assert(sizeof(STORAGE_ACCESS_ALIGNMENT_DESCRIPTOR) == kAccessAlignmentReplySize);
static_assert(sizeof(DEVICE_SEEK_PENALTY_DESCRIPTOR) == kSeekPenaltyReplySize);
static_assert(sizeof(DEVICE_TRIM_DESCRIPTOR) == kTrimReplySize);
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType) == 28);
static_assert(sizeof(DISK_EXTENT) == kDiskExtentSize);
static_assert(offsetof(VOLUME_DISK_EXTENTS, Extents) == kVolumeDiskExtentsHeaderSize);

namespace {

std::int64_t now_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Paths in the Win32 device namespace name drives and volumes; everything else is a file.
bool is_device_path(const std::string& path) {
    return path.size() > 4 && path[0] == '\\' && path[1] == '\\' && path[2] == '.' && path[3] == '\\';
}

std::string file_name_of(const std::string& path) {
    const auto cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// One control code on a handle opened for overlapped I/O, which needs an OVERLAPPED of its
// own; the bytes returned, or nullopt on failure.
std::optional<DWORD> overlapped_ioctl(HANDLE handle, DWORD code, void* in, DWORD in_size, void* out, DWORD out_size) {
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event) return std::nullopt;
    OVERLAPPED ov{};
    ov.hEvent = event;
    DWORD returned = 0;
    BOOL ok = ::DeviceIoControl(handle, code, in, in_size, out, out_size, &returned, &ov);
    if (!ok && ::GetLastError() == ERROR_IO_PENDING) ok = ::GetOverlappedResult(handle, &ov, &returned, TRUE);
    ::CloseHandle(event);
    if (!ok) return std::nullopt;
    return std::min(returned, out_size);
}

template <std::size_t N>
std::optional<std::span<const std::uint8_t>> query_property(HANDLE handle, STORAGE_PROPERTY_ID id,
                                                            std::array<std::uint8_t, N>& reply) {
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = id;
    query.QueryType = PropertyStandardQuery;
    reply.fill(0);
    auto got = overlapped_ioctl(handle, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, reply.data(),
                                static_cast<DWORD>(reply.size()));
    if (!got) return std::nullopt;
    return std::span<const std::uint8_t>(reply.data(), *got);
}

}  // namespace

WinRawDevice::WinRawDevice(const std::string& physical_path) : handle_(INVALID_HANDLE_VALUE) {
    const std::wstring wide = to_wide(physical_path);
    if (wide.empty()) return;
    HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED | FILE_FLAG_NO_BUFFERING, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    // Only drives, volumes and disk files have sectors: a character device (NUL, CON, COM1) or a
    // pipe opens as well, and is refused here as it is on Linux.
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        ::CloseHandle(h);
        return;
    }
    handle_ = h;
    info_.physical_path = physical_path;
    if (is_device_path(physical_path)) describe_drive();
    else describe_image_file();
}

WinRawDevice::~WinRawDevice() {
    if (is_open()) ::CloseHandle(handle_);
}

bool WinRawDevice::is_open() const { return handle_ != INVALID_HANDLE_VALUE; }

void WinRawDevice::describe_drive() {
    // Each query stands alone: one that fails leaves its fields at their defaults.
    std::array<std::uint8_t, kDeviceDescriptorReplySize> descriptor;
    if (auto reply = query_property(handle_, StorageDeviceProperty, descriptor)) apply_device_descriptor(info_, *reply);

    std::array<std::uint8_t, kSeekPenaltyReplySize> seek;
    if (auto reply = query_property(handle_, StorageDeviceSeekPenaltyProperty, seek)) apply_seek_penalty(info_, *reply);

    std::array<std::uint8_t, kTrimReplySize> trim;
    if (auto reply = query_property(handle_, StorageDeviceTrimProperty, trim)) apply_trim(info_, *reply);

    std::array<std::uint8_t, kDriveGeometryReplySize> geometry{};
    if (auto got = overlapped_ioctl(handle_, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, geometry.data(),
                                    static_cast<DWORD>(geometry.size())))
        apply_drive_geometry(info_, std::span<const std::uint8_t>(geometry.data(), *got));

    std::array<std::uint8_t, kAccessAlignmentReplySize> alignment;
    if (auto reply = query_property(handle_, StorageAccessAlignmentProperty, alignment))
        apply_access_alignment(info_, *reply);

    find_volumes();
}

void WinRawDevice::describe_image_file() {
    LARGE_INTEGER size{};
    const std::uint64_t bytes = ::GetFileSizeEx(handle_, &size) && size.QuadPart > 0
                                    ? static_cast<std::uint64_t>(size.QuadPart)
                                    : 0;
    // Like a drive with 512-byte sectors; a partial last sector comes back as a short read.
    info_.geometry = dal::DeviceGeometry::make(bytes, 512, 512);
    info_.bus = dal::BusType::FileBackedVirtual;
    info_.model = file_name_of(info_.physical_path);
    info_.image_file = true;
    image_file_ = true;
}

void WinRawDevice::find_volumes() {
    const auto drive_number = physical_drive_number(info_.physical_path);
    const DWORD letters = ::GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if (!(letters & (1u << i))) continue;
        const wchar_t letter = static_cast<wchar_t>(L'A' + i);
        const std::wstring volume_path = std::wstring(L"\\\\.\\") + letter + L":";
        HANDLE volume = ::CreateFileW(volume_path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
        if (volume == INVALID_HANDLE_VALUE) continue;
        std::array<std::uint8_t, kVolumeDiskExtentsReplySize> reply{};
        DWORD returned = 0;
        const BOOL ok = ::DeviceIoControl(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, reply.data(),
                                          static_cast<DWORD>(reply.size()), &returned, nullptr);
        ::CloseHandle(volume);
        if (!ok || !drive_number) continue;
        const auto extents = decode_volume_disk_extents(
            std::span<const std::uint8_t>(reply.data(), std::min<std::size_t>(returned, reply.size())));

        std::string guid_path, label, file_system;
        bool named = false;
        for (const auto& extent : extents) {
            if (extent.disk_number != *drive_number) continue;
            if (!named) {
                const std::wstring root = std::wstring(1, letter) + L":\\";
                wchar_t guid[260] = {};
                if (::GetVolumeNameForVolumeMountPointW(root.c_str(), guid, 260)) guid_path = to_narrow(guid, -1);
                wchar_t name[261] = {};
                wchar_t system_name[261] = {};
                if (::GetVolumeInformationW(root.c_str(), name, 261, nullptr, nullptr, nullptr, system_name, 261)) {
                    label = to_narrow(name, -1);
                    file_system = to_narrow(system_name, -1);
                }
                named = true;
            }
            dal::VolumeInfo v;
            v.volume_path = guid_path;
            v.drive_letter = static_cast<char>('A' + i);
            v.label = label;
            v.file_system = file_system;
            v.start_offset = extent.starting_offset;
            v.length = extent.extent_length;
            volumes_.push_back(std::move(v));
        }
    }
}

dal::ReadResult WinRawDevice::read(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    dal::ReadResult result;
    const std::uint64_t length = buffer.size();
    if (!is_open()) {
        result.error = dal::IoError{offset, length, ERROR_INVALID_HANDLE};
        return result;
    }
    // Unbuffered handles take whole sectors only. Windows refuses the rest itself; wine and
    // image files on some file systems would not, and the contract must not depend on that.
    const std::uint32_t sector = info_.geometry.logical_sector_size;
    if (sector == 0 || offset % sector != 0 || length % sector != 0 || length > 0xFFFFFFFFULL) {
        result.error = dal::IoError{offset, length, ERROR_INVALID_PARAMETER};
        return result;
    }
    const std::int64_t start = now_us();
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event) {
        result.error = dal::IoError{offset, length, static_cast<std::uint32_t>(::GetLastError())};
        return result;
    }
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(offset);
    ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
    ov.hEvent = event;
    DWORD transferred = 0;
    BOOL ok = ::ReadFile(handle_, buffer.data(), static_cast<DWORD>(length), nullptr, &ov);
    DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
    if (ok || error == ERROR_IO_PENDING) {
        ok = ::GetOverlappedResult(handle_, &ov, &transferred, TRUE);
        error = ok ? ERROR_SUCCESS : ::GetLastError();
    }
    ::CloseHandle(event);
    result.elapsed_us = now_us() - start;
    if (ok) {
        result.bytes_read = transferred;
    } else if (error == ERROR_HANDLE_EOF) {
        // At or past the end of a file: a short read, which is how the end shows.
        result.bytes_read = 0;
    } else {
        result.error = dal::IoError{offset, length, static_cast<std::uint32_t>(error)};
    }
    return result;
}

dal::DeviceHealth WinRawDevice::health() {
    if (!is_open() || image_file_) return {};
    return info_.bus == dal::BusType::Nvme ? nvme_health() : ata_health();
}

dal::DeviceHealth WinRawDevice::ata_health() const {
    // ATA pass-through needs read and write access and a synchronous handle: a short-lived one,
    // closed right after. The command only reads; nothing is written to the drive.
    const std::wstring wide = to_wide(info_.physical_path);
    HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    // The block sits so that its data buffer starts a page, which meets any adapter's
    // alignment mask for DataBuffer.
    struct alignas(4096) Pages {
        std::uint8_t bytes[2 * 4096];
    };
    auto pages = std::make_unique<Pages>();
    const std::span<std::uint8_t, kAtaSmartBlockSize> block(pages->bytes + 4096 - kAtaPassThroughDirectSize,
                                                            kAtaSmartBlockSize);
    build_ata_smart_request(block, reinterpret_cast<std::uintptr_t>(block.data() + kAtaPassThroughDirectSize));
    DWORD returned = 0;
    // The data goes straight to DataBuffer; only the structure itself is passed through the
    // system buffer (and copied back with the final task file).
    const BOOL ok = ::DeviceIoControl(h, IOCTL_ATA_PASS_THROUGH_DIRECT, block.data(), kAtaPassThroughDirectSize,
                                      block.data(), kAtaPassThroughDirectSize, &returned, nullptr);
    ::CloseHandle(h);
    if (!ok) return {};
    const auto page = ata_smart_reply_page(block);
    if (!page) return {};
    return decode_ata_smart_data(*page);
}

dal::DeviceHealth WinRawDevice::nvme_health() const {
    alignas(8) std::array<std::uint8_t, kNvmeHealthBufferSize> buffer;
    build_nvme_health_query(buffer);
    // One buffer in and out, as Windows documents for protocol-specific queries: the request
    // in its first 48 bytes, the descriptor and the log coming back over it.
    auto got = overlapped_ioctl(handle_, IOCTL_STORAGE_QUERY_PROPERTY, buffer.data(), static_cast<DWORD>(buffer.size()),
                                buffer.data(), static_cast<DWORD>(buffer.size()));
    if (!got) return {};
    const auto log = nvme_health_reply_log(std::span<const std::uint8_t>(buffer.data(), *got));
    if (!log) return {};
    return decode_nvme_health_log(*log);
}

}  // namespace tarnvik::os::win
