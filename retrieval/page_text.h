#pragma once

#include <cstdint>
#include <string_view>

namespace zorivel {

// A place in the page text. Positions count from 1 and 0 means "not found";
// all arithmetic on them is 32-bit signed and wraps around instead of
// overflowing, so any page gives defined positions.
using Position = std::int32_t;

// Position + offset with 32-bit wrap-around instead of undefined overflow.
Position addPositions(Position a, std::int64_t b);

// Position of the first byte of the leftmost occurrence of needle in page,
// compared byte for byte (zero bytes are ordinary bytes). 0 when it does not
// occur, when the page or the needle is empty, or when a match would lie
// past the reach of a 32-bit position.
Position search(std::string_view page, std::string_view needle);

// count bytes of page from start. Empty when the page is empty, start lies
// past its end, or count is not positive. A start below 1 is taken as 1
// without shortening the count; a count that runs past the end is cut there.
std::string_view substring(std::string_view page, Position start, Position count);

}  // namespace zorivel
