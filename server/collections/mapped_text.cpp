/*
 * Keeps growing text in one private anonymous mapping owned by a single object. append gets its
 * space from roomFor, which has reserve create or enlarge the mapping when needed, and shrinkToFit
 * cuts off the unused tail. capacity_ stays a whole number of pages. Growing may move the text, so
 * pointers and views taken earlier must not be used afterwards.
 */
#include "server/collections/mapped_text.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace zorivel::sayings::collections {

namespace {

std::size_t pageSize() {
    static const auto size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

// Rounds up: with 4096-byte pages, 5000 becomes 8192, and 0 stays 0.
std::size_t wholePages(std::size_t bytes) {
    const std::size_t page = pageSize();
    return (bytes + page - 1) / page * page;
}

}  // namespace

MappedText::MappedText(MappedText&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

MappedText& MappedText::operator=(MappedText&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

MappedText::~MappedText() {
    release();
}

void MappedText::release() noexcept {
    if (data_ != nullptr) {
        ::munmap(data_, capacity_);
    }
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

void MappedText::reserve(std::size_t bytes, bool populate) {
    if (bytes <= capacity_) {
        return;
    }
    const std::size_t room = wholePages(bytes);
    void* mapped = data_ == nullptr
                       ? ::mmap(nullptr, room, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS | (populate ? MAP_POPULATE : 0), -1, 0)
                       : ::mremap(data_, capacity_, room, MREMAP_MAYMOVE);
    // No member has changed yet, so after a failure the old mapping still holds its text.
    if (mapped == MAP_FAILED) {
        throw std::bad_alloc();
    }
    data_ = static_cast<char*>(mapped);
    capacity_ = room;
}

char* MappedText::roomFor(std::size_t bytes) {
    if (bytes > capacity_ - size_) {
        // Doubling keeps remappings few over many small appends: with 8000 of 8192 bytes used, 300
        // more asks for 16384, not 8300.
        reserve(std::max(size_ + bytes, capacity_ * 2));
    }
    return data_ + size_;
}

void MappedText::append(std::string_view text) {
    // An empty view may hold a null pointer, which memcpy must not be given.
    if (!text.empty()) {
        std::memcpy(roomFor(text.size()), text.data(), text.size());
        size_ += text.size();
    }
}

void MappedText::shrinkToFit() {
    const std::size_t room = wholePages(size_);
    if (room >= capacity_) {
        return;
    }
    // mremap refuses a new size of zero, so the mapping is dropped whole.
    if (room == 0) {
        release();
        return;
    }
    // Shrinking a mapping keeps it in place, and never fails for want of room.
    if (::mremap(data_, capacity_, room, 0) != MAP_FAILED) {
        capacity_ = room;
    }
}

}  // namespace zorivel::sayings::collections
