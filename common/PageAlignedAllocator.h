// An allocator whose blocks start on a 4096-byte boundary, for buffers that a device may fill
// directly (unbuffered reads need the memory aligned to the device's sector, and 4096 covers
// every logical sector size drives report).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace tarnvik {

inline constexpr std::size_t kPageAlignment = 4096;

template <typename T>
struct PageAlignedAllocator {
    using value_type = T;

    PageAlignedAllocator() noexcept = default;
    template <typename U>
    PageAlignedAllocator(const PageAlignedAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(::operator new (n * sizeof(T), std::align_val_t{kPageAlignment}));
    }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete (p, std::align_val_t{kPageAlignment}); }

    template <typename U>
    bool operator==(const PageAlignedAllocator<U>&) const noexcept {
        return true;
    }
};

using PageAlignedBytes = std::vector<std::uint8_t, PageAlignedAllocator<std::uint8_t>>;

}  // namespace tarnvik
