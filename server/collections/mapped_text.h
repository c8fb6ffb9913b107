#pragma once

#include <cstddef>
#include <string_view>

namespace zorivel::sayings::collections {

// Text in memory mapped for it alone. Room set aside costs nothing until it
// is written, growing moves pages rather than copying them (mremap), and the
// room left over goes back without a copy; when the text goes, its memory
// goes back to the system at once rather than staying with the heap. So a
// collection read into it peaks at about its own size, not at the size of a
// reservation plus a shrunken copy.
class MappedText {
public:
    MappedText() = default;
    MappedText(MappedText&& other) noexcept;
    MappedText& operator=(MappedText&& other) noexcept;
    MappedText(const MappedText&) = delete;
    MappedText& operator=(const MappedText&) = delete;
    ~MappedText();

    // Room for at least bytes in all. Throws std::bad_alloc when the
    // system has no room. Room known to be written soon can be given its
    // pages at once (populate), which costs the system far less than a
    // fault for each page.
    void reserve(std::size_t bytes, bool populate = false);
    void append(std::string_view text);
    // Room for bytes more past the text, to be written there and then
    // counted in with grow.
    char* roomFor(std::size_t bytes);
    void grow(std::size_t bytes) { size_ += bytes; }
    // Forgets the text, keeping the room.
    void clear() { size_ = 0; }
    // Gives back the whole pages past the text.
    void shrinkToFit();

    std::string_view view() const { return {data_, size_}; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }

private:
    void release() noexcept;

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace zorivel::sayings::collections
