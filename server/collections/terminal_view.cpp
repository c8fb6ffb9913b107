/*
 * Turns a line written for a terminal into the text left on the screen. The byte after an ESC
 * picks one of three scanners, which returns the number of bytes to skip, or nothing if the ESC is
 * to be kept as text. Overstrikes are folded through a table of columns that holds views of the
 * characters. The steps run in a fixed order: sequences go before bells, because a BEL may end a
 * command string, and both go before folding, because their bytes would take columns.
 */
#include "server/collections/terminal_view.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace zorivel::sayings::collections {

namespace {

constexpr char kEscape = '\x1B';
constexpr char kBell = '\x07';
constexpr char kBackspace = '\b';
constexpr std::size_t kTabStop = 8;

// Compared as unsigned, so bytes from 0x80 up rank above the ranges used here whether or not plain
// char is signed.
bool inRange(char c, char low, char high) {
    return static_cast<unsigned char>(c) >= static_cast<unsigned char>(low) &&
           static_cast<unsigned char>(c) <= static_cast<unsigned char>(high);
}

bool isIntermediate(char c) {
    return inRange(c, 0x20, 0x2F);
}

// Skips parameter bytes, then intermediate bytes, then wants one final byte. For ESC [ 1 ; 3 1 m
// the scan starts at 2, stops at the m at 6 and returns 7.
std::optional<std::size_t> controlSequence(std::string_view line) {
    std::size_t at = 2;  // after ESC [
    while (at < line.size() && inRange(line[at], 0x30, 0x3F)) {
        ++at;
    }
    while (at < line.size() && isIntermediate(line[at])) {
        ++at;
    }
    if (at < line.size() && inRange(line[at], 0x40, 0x7E)) {
        return at + 1;
    }
    // Returns the offset of the new ESC, not the one past it, so the caller reads that ESC as the
    // start of the next sequence.
    if (at < line.size() && line[at] == kEscape) {
        return at;
    }
    return std::nullopt;
}

std::optional<std::size_t> commandString(std::string_view line, bool bellEnds) {
    for (std::size_t at = 2; at < line.size(); ++at) {
        if (bellEnds && line[at] == kBell) {
            return at + 1;
        }
        // ESC and backslash end the string and are skipped with it; any other ESC cuts it short
        // and is left for the caller.
        if (line[at] == kEscape) {
            if (at + 1 < line.size() && line[at + 1] == '\\') {
                return at + 2;
            }
            return at;
        }
    }
    // With no end on this line, the caller keeps the ESC and shows what follows it as text.
    return std::nullopt;
}

std::optional<std::size_t> shortEscape(std::string_view line) {
    std::size_t at = 1;
    while (at < line.size() && isIntermediate(line[at])) {
        ++at;
    }
    // ESC ( B has one intermediate byte, so the final byte is at 2 and the result is 3. For ESC
    // ESC the result is 1: the first is dropped and the second read afresh.
    if (at < line.size() && inRange(line[at], 0x30, 0x7E)) {
        return at + 1;
    }
    if (at < line.size() && line[at] == kEscape) {
        return at;
    }
    return std::nullopt;
}

// The bytes of the sequence starting with the ESC at line[0], or of the part
// of it before an ESC that cuts it short; nothing when it is no sequence.
std::optional<std::size_t> escapeSequence(std::string_view line) {
    // An ESC at the very end of the line has no second byte to choose by.
    if (line.size() < 2) {
        return std::nullopt;
    }
    switch (line[1]) {
        case '[':
            return controlSequence(line);
        case ']':
            return commandString(line, true);
        case 'P':
        case 'X':
        case '^':
        case '_':
            return commandString(line, false);
        default:
            return shortEscape(line);
    }
}

// The bytes of the UTF-8 character starting at text[0]; a byte that starts
// no character stands alone, so a later check still finds it.
std::size_t characterLength(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    // The lead byte gives the length: 0xE2 means 3. Continuation bytes, 0x80 to 0xBF, fall below
    // 0xC0 and count as 1.
    const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (length > text.size()) {
        return 1;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[k]) & 0xC0u) != 0x80u) {
            return 1;
        }
    }
    return length;
}

}  // namespace

std::string withoutEscapeSequences(std::string_view line) {
    std::string shown;
    shown.reserve(line.size());
    std::size_t at = 0;
    while (at < line.size()) {
        const auto escape = line.find(kEscape, at);
        shown.append(line.substr(at, escape == std::string_view::npos ? escape : escape - at));
        if (escape == std::string_view::npos) {
            break;
        }
        if (const auto length = escapeSequence(line.substr(escape))) {
            // The length is at least 1, so the loop moves on.
            at = escape + *length;
        } else {
            shown += kEscape;
            at = escape + 1;
        }
    }
    return shown;
}

std::string withOverstrikesFolded(std::string_view line) {
    if (line.find(kBackspace) == std::string_view::npos) {
        return std::string(line);
    }
    // The views point into line, which outlives them here.
    std::vector<std::string_view> columns;  // empty: nothing written there
    std::size_t column = 0;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t length = characterLength(line.substr(at));
        const std::string_view character = line.substr(at, length);
        at += length;
        if (character[0] == kBackspace) {
            column -= column > 0 ? 1 : 0;
        } else if (character[0] == ' ') {
            // Moving on without writing leaves what is there: in "ab", backspace, space, "c", the
            // b stays and the result is "abc".
            ++column;
        } else if (character[0] == '\t') {
            // From column 3 this gives 8, and from column 8 it gives 16.
            column = (column / kTabStop + 1) * kTabStop;
        } else {
            // Columns passed over but not written become empty views, shown below as one space
            // each. Spaces after the last written column add nothing, so they are dropped.
            if (columns.size() <= column) {
                columns.resize(column + 1);
            }
            columns[column++] = character;
        }
    }
    std::string folded;
    folded.reserve(line.size());
    for (const std::string_view character : columns) {
        folded.append(character.empty() ? std::string_view(" ") : character);
    }
    return folded;
}

std::string terminalView(std::string_view line) {
    std::string shown = line.find(kEscape) == std::string_view::npos ? std::string(line)
                                                                     : withoutEscapeSequences(line);
    std::erase(shown, kBell);
    return withOverstrikesFolded(shown);
}

}  // namespace zorivel::sayings::collections
