#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <new>

namespace zorivel::sayings::http {

// Memory of whole pages straight from the kernel, given back the moment it
// is freed. For a loop's tables that grow with a crowd and shrink after it:
// from the heap, a table freed at the top of a thread's arena would stay
// resident, since glibc trims a thread's arena only past a threshold.
template <class T>
struct PageAllocator {
    using value_type = T;

    PageAllocator() = default;
    template <class U>
    PageAllocator(const PageAllocator<U>&) {}

    T* allocate(std::size_t count) {
        if (count == 0) {
            return nullptr;
        }
        void* pages = ::mmap(nullptr, count * sizeof(T), PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(pages);
    }
    void deallocate(T* pages, std::size_t count) {
        if (pages != nullptr) {
            ::munmap(pages, count * sizeof(T));
        }
    }

    template <class U>
    bool operator==(const PageAllocator<U>&) const {
        return true;
    }
};

}  // namespace zorivel::sayings::http
