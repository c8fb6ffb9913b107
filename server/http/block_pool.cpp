#include "server/http/block_pool.h"

#include <sys/mman.h>

#include <cstdint>
#include <list>
#include <mutex>

namespace zorivel::sayings::http {

namespace {

constexpr std::size_t kChunk = 64 * 1024;  // a power of two: a block finds its chunk
constexpr std::size_t kGrain =
    16;  // an allocation's alignment; fine steps waste little per connection
constexpr std::size_t kFineUpTo = 2048;      // in steps of kGrain; then in powers of two
constexpr std::size_t kLargest = 32 * 1024;  // larger blocks come from the heap
constexpr std::size_t kClasses = kFineUpTo / kGrain + 4;

struct Pool;

struct Chunk {
    Pool* owner;
    std::size_t blockSize;
    std::size_t live = 0;
    void* freeList = nullptr;
    char* untouched;  // blocks never handed out start here
    char* end;
    Chunk* prev = nullptr;  // in its class's list of chunks with room
    Chunk* next = nullptr;
    bool listed = false;
};

// What an empty chunk keeps of its pages: its first, room for a few blocks, so
// that one client connecting again and again costs no system call.
constexpr std::ptrdiff_t kKeptTouched = 4 * 1024;

constexpr std::size_t kHeader = (sizeof(Chunk) + kGrain - 1) / kGrain * kGrain;

struct Pool {
    std::mutex mutex;
    Chunk* withRoom[kClasses] = {};
    std::size_t chunks[kClasses] = {};
};

Chunk* chunkOf(void* block) {
    return reinterpret_cast<Chunk*>(reinterpret_cast<std::uintptr_t>(block) & ~(kChunk - 1));
}

// A chunk-aligned chunk: mapped at twice the size, the ends cut off.
Chunk* mapChunk(Pool& owner, std::size_t blockSize) {
    void* mapped =
        ::mmap(nullptr, 2 * kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kChunk - 1) & ~(kChunk - 1);
    if (aligned > start) {
        ::munmap(mapped, aligned - start);
    }
    if (const std::uintptr_t tail = start + 2 * kChunk - (aligned + kChunk); tail > 0) {
        ::munmap(reinterpret_cast<void*>(aligned + kChunk), tail);
    }
    auto* chunk = new (reinterpret_cast<void*>(aligned)) Chunk;
    chunk->owner = &owner;
    chunk->blockSize = blockSize;
    chunk->untouched = reinterpret_cast<char*>(aligned) + kHeader;
    chunk->end = reinterpret_cast<char*>(aligned) + kChunk;
    return chunk;
}

void list(Chunk*& head, Chunk* chunk) {
    chunk->prev = nullptr;
    chunk->next = head;
    if (head != nullptr) {
        head->prev = chunk;
    }
    head = chunk;
    chunk->listed = true;
}

void unlist(Chunk*& head, Chunk* chunk) {
    (chunk->prev != nullptr ? chunk->prev->next : head) = chunk->next;
    if (chunk->next != nullptr) {
        chunk->next->prev = chunk->prev;
    }
    chunk->prev = chunk->next = nullptr;
    chunk->listed = false;
}

// Each thread's pool outlives the thread, to the end of the process: blocks
// may come back after their thread has ended.
Pool& threadPool() {
    thread_local Pool* pool = nullptr;
    if (pool == nullptr) {
        static std::mutex mutex;
        static std::list<Pool> pools;
        const std::lock_guard lock(mutex);
        pool = &pools.emplace_back();
    }
    return *pool;
}

std::size_t classOf(std::size_t size) {
    if (size <= kFineUpTo) {
        return (size + kGrain - 1) / kGrain - 1;
    }
    std::size_t which = kFineUpTo / kGrain;
    for (std::size_t block = 2 * kFineUpTo; block < size; block *= 2) {
        ++which;
    }
    return which;
}

std::size_t blockSizeOf(std::size_t which) {
    const std::size_t fine = kFineUpTo / kGrain;
    return which < fine ? (which + 1) * kGrain : (2 * kFineUpTo) << (which - fine);
}

}  // namespace

void* poolAllocate(std::size_t size) {
    if (size == 0 || size > kLargest) {
        return ::operator new(size);
    }
    const std::size_t which = classOf(size);
    Pool& pool = threadPool();
    const std::lock_guard lock(pool.mutex);
    Chunk* chunk = pool.withRoom[which];
    if (chunk == nullptr) {
        chunk = mapChunk(pool, blockSizeOf(which));
        ++pool.chunks[which];
        list(pool.withRoom[which], chunk);
    }
    void* block = chunk->freeList;
    if (block != nullptr) {
        chunk->freeList = *static_cast<void**>(block);
    } else {
        block = chunk->untouched;
        chunk->untouched += chunk->blockSize;
    }
    ++chunk->live;
    if (chunk->freeList == nullptr && chunk->untouched + chunk->blockSize > chunk->end) {
        unlist(pool.withRoom[which], chunk);
    }
    return block;
}

void poolDeallocate(void* block, std::size_t size) {
    if (block == nullptr) {
        return;
    }
    if (size == 0 || size > kLargest) {
        ::operator delete(block);
        return;
    }
    Chunk* chunk = chunkOf(block);
    Pool& pool = *chunk->owner;
    const std::size_t which = classOf(chunk->blockSize);
    const std::lock_guard lock(pool.mutex);
    *static_cast<void**>(block) = chunk->freeList;
    chunk->freeList = block;
    --chunk->live;
    if (!chunk->listed) {
        list(pool.withRoom[which], chunk);
    }
    // An empty chunk goes back to the system, but the class keeps its last,
    // and of that the pages a crowd touched past the first few.
    if (chunk->live == 0 && pool.chunks[which] > 1) {
        unlist(pool.withRoom[which], chunk);
        --pool.chunks[which];
        ::munmap(chunk, kChunk);
    } else if (chunk->live == 0 &&
               chunk->untouched - reinterpret_cast<char*>(chunk) > kKeptTouched) {
        ::madvise(reinterpret_cast<char*>(chunk) + kKeptTouched, kChunk - kKeptTouched,
                  MADV_DONTNEED);
        chunk->freeList = nullptr;
        chunk->untouched = reinterpret_cast<char*>(chunk) + kHeader;
    }
}

}  // namespace zorivel::sayings::http
