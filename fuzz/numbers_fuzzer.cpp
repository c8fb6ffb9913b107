// The number and date readers on arbitrary text. Each number reader is
// checked against a plain reference written from its contract; a cookie date
// that reads must lie in the years a cookie date can name and read back the
// same when written in the usual form.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "retrieval/http/cookie_date.h"
#include "retrieval/http/numbers.h"

namespace {

namespace http = zorivel::http;

// Stands for each number past the 64-bit signed range, so overlong digit strings compare equal to
// this one value.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Aborting is what makes the fuzzer keep the input as a failure. The input is no C string, so its
// length goes in as the precision; printing still stops at a zero byte.
void check(bool ok, const char* what, std::string_view input) {
    if (ok)
        return;
    std::fprintf(stderr, "%s for \"%.*s\"\n", what, static_cast<int>(input.size()), input.data());
    std::abort();
}

// Strips spaces and tabs only, so a carriage return stays and makes the digits test fail. For "
// \t5 " first and last are both 2, which gives length 1.
std::string_view trimBlanks(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Digits only, at least one; too large a value saturates.
std::optional<std::int64_t> referenceDigits(std::string_view s) {
    // from_chars alone would accept "-5" and stop quietly at the x of "5x", so the digits are
    // tested first.
    if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    // from_chars leaves value at 0 when the number does not fit, so the limit is returned
    // explicitly: "9223372036854775808" gives kMax.
    if (error == std::errc::result_out_of_range)
        return kMax;
    return end == s.data() + s.size() ? std::optional(value) : std::nullopt;
}

// Takes what lies between the first space and the next, or the end: "HTTP/1.1 200 OK" gives 200.
// Two spaces in a row leave an empty field and so -1.
int referenceStatus(std::string_view line) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos)
        return -1;
    std::string_view field = line.substr(space + 1);
    field = field.substr(0, field.find(' '));
    // Nine digits reach at most 999999999, which fits an int, so the cast below loses nothing.
    if (field.size() > 9)
        return -1;
    const auto code = referenceDigits(field);
    return code ? static_cast<int>(*code) : -1;
}

http::ChunkSize referenceChunkSize(std::string_view line) {
    // A line of hex digits alone makes the search return npos, which min turns into the line's
    // length.
    const std::size_t digits =
        std::min(line.find_first_not_of("0123456789abcdefABCDEF"), line.size());
    // Sixteen hex digits fill 64 bits, so the conversion below cannot overflow. Leading zeros
    // count too, and this error comes before any complaint about what follows the digits.
    if (digits > 16)
        return {0, http::ChunkSizeError::tooManyDigits};
    if (digits == 0)
        return {0, http::ChunkSizeError::unreadable};
    const std::string_view rest = trimBlanks(line.substr(digits));
    // "1a ;x" reads as 26, while "1a x" is unreadable.
    if (!rest.empty() && rest.front() != ';')
        return {0, http::ChunkSizeError::unreadable};
    std::uint64_t value = 0;
    std::from_chars(line.data(), line.data() + digits, value, 16);
    return {value, http::ChunkSizeError::none};
}

// Blanks are not trimmed here, and "-" alone has no value.
std::optional<std::int64_t> referenceMaxAge(std::string_view s) {
    const bool negative = s.starts_with('-');
    const auto magnitude = referenceDigits(negative ? s.substr(1) : s);
    if (!magnitude)
        return std::nullopt;
    // The magnitude is at most kMax, so negating it cannot overflow.
    return negative ? -*magnitude : *magnitude;
}

std::string httpDate(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    check(http::parseContentLength(text) == referenceDigits(trimBlanks(text)),
          "Content-Length differs from the reference", text);
    check(http::parseStatusCode(text) == referenceStatus(text),
          "status code differs from the reference", text);
    const http::ChunkSize chunk = http::parseChunkSize(text);
    const http::ChunkSize expected = referenceChunkSize(text);
    check(chunk.value == expected.value && chunk.error == expected.error,
          "chunk size differs from the reference", text);
    check(http::parseMaxAge(text) == referenceMaxAge(text), "Max-Age differs from the reference",
          text);

    if (const auto date = http::parseCookieDate(text)) {
        // 1601-01-01 to 9999-12-31 23:59:59: a four-digit year from 1601 on.
        check(*date >= -11'644'473'600 && *date <= 253'402'300'799,
              "cookie date outside the years it can name", text);
        // Comparing the optionals also catches a date whose written form no longer reads at all.
        // The range check above comes first, so the year written here has four digits.
        check(http::parseCookieDate(httpDate(*date)) == date,
              "cookie date does not read back the same", text);
    }
    return 0;
}
