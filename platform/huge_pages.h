// Memory for large arrays read at random (the point tables): asked for in
// huge pages where the system gives them on request, so that a look-up does
// not miss the address translation caches as well as the data caches, and a
// table costs one page fault per 2 MiB rather than per 4 KiB.
#pragma once

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace platform {

// Asks that the whole pages of [begin, begin + bytes) be backed by huge pages
// when first touched. Only advice: it may do nothing (Windows, a system that
// gives them to every process or to none).
void AdviseHugePages(void* begin, std::size_t bytes);

// An allocator for std::vector that aligns arrays of 2 MiB and more to huge
// pages and advises them before the vector first touches them.
template <typename T>
struct HugePageAllocator {
    using value_type = T;
    static constexpr std::size_t kHugePage = std::size_t(2) << 20;

    HugePageAllocator() = default;
    template <typename U>
    HugePageAllocator(const HugePageAllocator<U>&) {}

    T* allocate(std::size_t count) {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < kHugePage) return static_cast<T*>(::operator new(bytes, std::align_val_t(alignof(T))));
        void* memory = ::operator new(bytes, std::align_val_t(kHugePage));
        AdviseHugePages(memory, bytes);
        return static_cast<T*>(memory);
    }
    void deallocate(T* memory, std::size_t count) {
        const std::size_t bytes = count * sizeof(T);
        ::operator delete(memory, std::align_val_t(bytes < kHugePage ? alignof(T) : kHugePage));
    }
    template <typename U>
    bool operator==(const HugePageAllocator<U>&) const { return true; }
    template <typename U>
    bool operator!=(const HugePageAllocator<U>&) const { return false; }
};

// The same for arrays whose every value is written before it is read: a
// resize leaves the values as the memory has them, so that no pass goes over
// a large array only to fill it with values about to be overwritten.
template <typename T>
struct UnfilledHugePageAllocator : HugePageAllocator<T> {
    template <typename U>
    struct rebind {
        using other = UnfilledHugePageAllocator<U>;
    };
    UnfilledHugePageAllocator() = default;
    template <typename U>
    UnfilledHugePageAllocator(const UnfilledHugePageAllocator<U>&) {}

    template <typename U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

// A large array filled by its own passes.
template <typename T>
using UnfilledArray = std::vector<T, UnfilledHugePageAllocator<T>>;

}  // namespace platform
