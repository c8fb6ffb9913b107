/*
 * Turns the text of a cookie date into seconds since 1970 without expecting a fixed layout. The
 * text is cut into tokens, and each token is offered to the parts still lacking, in the order
 * time, day of month, month, year. Once all four are found and in range, daysFromCivil turns the
 * date into a day count and the time of day is added.
 */
#include "retrieval/http/cookie_date.h"

#include <array>

#include "retrieval/http/ascii.h"

namespace zorivel::http {

namespace {

// The colon, 0x3A, is left out so that "08:49:37" stays one token, while a hyphen splits
// "06-Nov-94" into three.
bool isDelimiter(unsigned char c) {
    return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) ||
           (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// Reads minDigits..maxDigits digits at the front of token; the token must end
// there or go on with a non-digit. Returns the digits' value and advances.
std::optional<int> leadingNumber(std::string_view& token, std::size_t minDigits,
                                 std::size_t maxDigits) {
    std::size_t n = 0;
    int value = 0;
    while (n < token.size() && isDigit(token[n])) {
        // One digit too many fails the whole match, so "1994" is never read as day 19. The cap
        // also keeps value far from overflow.
        if (n == maxDigits)
            return std::nullopt;
        value = value * 10 + (token[n] - '0');
        ++n;
    }
    if (n < minDigits)
        return std::nullopt;
    token.remove_prefix(n);
    return value;
}

struct Time {
    int hour, minute, second;
};

std::optional<Time> matchTime(std::string_view token) {
    Time t{};
    int* fields[] = {&t.hour, &t.minute, &t.second};
    for (int i = 0; i < 3; ++i) {
        const auto v = leadingNumber(token, 1, 2);
        if (!v)
            return std::nullopt;
        *fields[i] = *v;
        if (i < 2) {
            if (token.empty() || token.front() != ':')
                return std::nullopt;
            // Only the two colons are consumed; text after the seconds, as in "08:49:37GMT", is
            // ignored unless it starts with a digit.
            token.remove_prefix(1);
        }
    }
    return t;
}

std::optional<int> matchMonth(std::string_view token) {
    static constexpr std::array<std::string_view, 12> names = {
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    if (token.size() < 3)
        return std::nullopt;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Three letters decide, so "November" gives 11 just as "Nov" does.
        if (equalsIgnoreCase(token.substr(0, 3), names[i]))
            return static_cast<int>(i) + 1;
    }
    return std::nullopt;
}

bool isLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m) {
    static constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12, which matchMonth guarantees, or the index leaves the table.
    return m == 2 && isLeap(y) ? 29 : days[static_cast<std::size_t>(m - 1)];
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    // Years are counted from March, which puts the leap day last. For 1970-01-01, y becomes 1969,
    // era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace

std::optional<std::int64_t> parseCookieDate(std::string_view text) {
    std::optional<Time> time;
    std::optional<int> day, month, year;

    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isDelimiter(static_cast<unsigned char>(text[i])))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && !isDelimiter(static_cast<unsigned char>(text[i])))
            ++i;
        const std::string_view token = text.substr(start, i - start);
        if (token.empty())
            continue;

        if (!time) {
            if ((time = matchTime(token)))
                continue;
        }
        // Day is tried before year, so of two short numbers the first is the day: in "06-Nov-94",
        // 06 is the day and 94 the year.
        if (!day) {
            std::string_view t = token;
            if ((day = leadingNumber(t, 1, 2)))
                continue;
        }
        if (!month) {
            if ((month = matchMonth(token)))
                continue;
        }
        if (!year) {
            std::string_view t = token;
            year = leadingNumber(t, 2, 4);
        }
    }

    if (!time || !day || !month || !year)
        return std::nullopt;
    int y = *year;
    // Two-digit years are widened here: 94 becomes 1994 and 25 becomes 2025. A three-digit year
    // stays as it is and fails the check below.
    if (y >= 70 && y <= 99)
        y += 1900;
    else if (y >= 0 && y <= 69)
        y += 2000;
    if (y < 1601 || *day < 1 || *day > daysInMonth(y, *month) || time->hour > 23 ||
        time->minute > 59 || time->second > 59)
        return std::nullopt;

    // For 1994-11-06 08:49:37 this is 9075 * 86400 + 31777 = 784111777.
    return daysFromCivil(y, *month, *day) * 86400 + time->hour * 3600 + time->minute * 60 +
           time->second;
}

}  // namespace zorivel::http
