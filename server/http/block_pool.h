#pragma once

#include <cstddef>
#include <new>

namespace zorivel::sayings::http {

// Memory for what every connection holds while it is open (the connection
// itself, the operation waiting on its socket), kept apart from the heap in
// chunks of its own, mapped and unmapped whole: once a crowd has closed,
// the chunks it filled go back to the system, which the heap cannot do
// while the event loop's own long-lived records sit among the freed blocks.
// Each thread draws from a pool of its own; a block may be given back from
// any thread.
void* poolAllocate(std::size_t size);
void poolDeallocate(void* block, std::size_t size);

// The standard allocator interface over the pool.
template <class T>
struct PoolAllocator {
    using value_type = T;
    PoolAllocator() = default;
    template <class U>
    PoolAllocator(const PoolAllocator<U>&) {}
    T* allocate(std::size_t count) { return static_cast<T*>(poolAllocate(count * sizeof(T))); }
    void deallocate(T* block, std::size_t count) { poolDeallocate(block, count * sizeof(T)); }
    template <class U>
    friend bool operator==(const PoolAllocator&, const PoolAllocator<U>&) {
        return true;
    }
};

}  // namespace zorivel::sayings::http
