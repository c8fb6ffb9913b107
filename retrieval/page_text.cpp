#include "retrieval/page_text.h"

#include <string.h>

#include <limits>

namespace zorivel {

Position addPositions(Position a, std::int64_t b) {
    // Conversion to a narrower signed type is modular since C++20.
    return static_cast<Position>(static_cast<std::int64_t>(a) + b);
}

Position search(std::string_view page, std::string_view needle) {
    if (page.empty() || needle.empty() || needle.size() > page.size()) {
        return 0;
    }
    // glibc's memmem skips ahead by the needle's last bytes; string_view::find
    // tests every position and is several times slower on a large page.
    const void* hit = memmem(page.data(), page.size(), needle.data(), needle.size());
    if (hit == nullptr) {
        return 0;
    }
    const auto found = static_cast<std::size_t>(static_cast<const char*>(hit) - page.data());
    if (found >= static_cast<std::size_t>(std::numeric_limits<Position>::max())) {
        return 0;
    }
    return static_cast<Position>(found + 1);
}

std::string_view substring(std::string_view page, Position start, Position count) {
    const auto length = static_cast<std::int64_t>(page.size());
    if (page.empty() || start > length || count <= 0) {
        return {};
    }
    const std::int64_t first = start < 1 ? 1 : start;
    const std::int64_t available = length - first + 1;
    const std::int64_t taken = count < available ? count : available;
    return page.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(taken));
}

}  // namespace zorivel
