/*
 * Reads numbers out of text, reporting unusable input through an empty optional, -1 or an error
 * code. The decimal readers isolate their digits and share one loop that accepts no sign or blank.
 * Chunk sizes need their own hexadecimal loop, which stops at the first other character.
 */
#include "retrieval/http/numbers.h"

#include <limits>

#include "retrieval/http/ascii.h"
#include "retrieval/http/client_options.h"

namespace zorivel::http {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Decimal digits only, at least one; saturates instead of overflowing.
std::optional<std::int64_t> readDigits(std::string_view digits) {
    if (digits.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : digits) {
        if (!isDigit(c))
            return std::nullopt;
        const int d = c - '0';
        // Comparing before multiplying keeps the sum in range: after 922337203685477580 a 7 gives
        // exactly kMax, an 8 saturates. Once at kMax the value stays there, yet later characters
        // are still checked.
        value = value > (kMax - d) / 10 ? kMax : value * 10 + d;
    }
    return value;
}

int hexValue(char c) {
    if (isDigit(c))
        return c - '0';
    const char l = toLower(c);
    if (l >= 'a' && l <= 'f')
        return l - 'a' + 10;
    return -1;
}

}  // namespace

std::optional<std::int64_t> parseContentLength(std::string_view value) {
    return readDigits(trim(value));
}

int parseStatusCode(std::string_view statusLine) {
    const std::size_t space = statusLine.find(' ');
    if (space == std::string_view::npos)
        return -1;
    std::string_view field = statusLine.substr(space + 1);
    field = field.substr(0, field.find(' '));
    // Nine digits at most, so the cast to int cannot overflow.
    if (field.size() > 9)
        return -1;
    const auto code = readDigits(field);
    return code ? static_cast<int>(*code) : -1;
}

ChunkSize parseChunkSize(std::string_view line) {
    ChunkSize size;
    std::size_t i = 0;
    for (; i < line.size(); ++i) {
        const int d = hexValue(line[i]);
        if (d < 0)
            break;
        // Checked before the shift by 16; leading zeros count as digits too.
        if (i == Limits::maxChunkSizeDigits)
            return {0, ChunkSizeError::tooManyDigits};
        size.value = size.value * 16 + static_cast<std::uint64_t>(d);
    }
    if (i == 0)
        return {0, ChunkSizeError::unreadable};
    // "1a;x" gives 26, while "1a x" is unreadable.
    const std::string_view rest = trim(line.substr(i));
    if (!rest.empty() && rest.front() != ';')
        return {0, ChunkSizeError::unreadable};
    return size;
}

std::optional<std::int64_t> parseMaxAge(std::string_view value) {
    if (!value.empty() && value.front() == '-') {
        const auto magnitude = readDigits(value.substr(1));
        if (!magnitude)
            return std::nullopt;
        // Negation cannot overflow, as the magnitude is at most kMax.
        return -*magnitude;
    }
    return readDigits(value);
}

}  // namespace zorivel::http
