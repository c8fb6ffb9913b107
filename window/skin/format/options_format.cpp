/*
 * Turns the bytes of a skin's settings text into a version string and a table of colours. The
 * bytes are checked and decoded to code points first, then walked line by line, with the current
 * section carried from line to line to give each key its meaning. A table of section and key pairs
 * leads to the colour slots. Unknown keys are passed over, but a known key with a bad value stops
 * the whole load. skinOptionsOf finds the text among a skin's files and runs it through the same
 * parser.
 */
#include "window/skin/format/options_format.h"

#include <algorithm>

#include "window/skin/format/format_error.h"
#include "window/skin/format/utf8_text.h"

namespace zorivel::skin::format {
namespace {

struct ColourKey {
    const char* section;
    const char* key;
    SkinColour colour;
};

// Each SkinColour needs one row here; row order is free, since the slot comes from the colour
// field. Too many rows do not compile, but too few do, leaving an entry with null names for the
// search in parseSkinOptions to read.
constexpr std::array<ColourKey, kSkinColourCount> kColourKeys{{
    {"FORM", "Color", SkinColour::FormBackground},
    {"FORM", "BorderColor", SkinColour::FrameBorder},
    {"FORMTITLE", "ActiveTop", SkinColour::TitleActiveTop},
    {"FORMTITLE", "ActiveBottom", SkinColour::TitleActiveBottom},
    {"FORMTITLE", "InactiveTop", SkinColour::TitleInactiveTop},
    {"FORMTITLE", "InactiveBottom", SkinColour::TitleInactiveBottom},
    {"FORMTITLE", "FontColor", SkinColour::TitleText},
    {"FORMTITLE", "CloseHot", SkinColour::CloseBoxHot},
    {"BUTTON", "NormalTop", SkinColour::ButtonNormalTop},
    {"BUTTON", "NormalBottom", SkinColour::ButtonNormalBottom},
    {"BUTTON", "NormalFontColor", SkinColour::ButtonNormalText},
    {"BUTTON", "HotTop", SkinColour::ButtonHotTop},
    {"BUTTON", "HotBottom", SkinColour::ButtonHotBottom},
    {"BUTTON", "HotFontColor", SkinColour::ButtonHotText},
    {"BUTTON", "BorderColor", SkinColour::ButtonBorder},
    {"EDIT", "Color", SkinColour::EditBackground},
    {"EDIT", "FontColor", SkinColour::EditText},
    {"EDIT", "ScrollTrough", SkinColour::ScrollBarTrough},
    {"EDIT", "ScrollHandle", SkinColour::ScrollBarHandle},
    {"EDIT", "ScrollHandleHot", SkinColour::ScrollBarHandleHot},
    {"GAUGE", "Color", SkinColour::GaugeTrough},
    {"PROGRESSH", "Top", SkinColour::GaugeBlockTop},
    {"PROGRESSH", "Bottom", SkinColour::GaugeBlockBottom},
}};

[[noreturn]] void failAtLine(std::size_t line, const std::string& what) {
    throw FormatError("Options.dat line " + std::to_string(line) + ": " + what);
}

// Only ASCII digits count, so digits of other scripts make a number malformed.
bool isDigit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

int hexDigit(char32_t c) {
    if (isDigit(c)) {
        return static_cast<int>(c - U'0');
    }
    if (c >= U'a' && c <= U'f') {
        return static_cast<int>(c - U'a') + 10;
    }
    if (c >= U'A' && c <= U'F') {
        return static_cast<int>(c - U'A') + 10;
    }
    return -1;
}

// Reads 1 to `most` decimal digits at `at`; nothing when there are none or too many.
std::optional<int> readNumber(std::u32string_view text, std::size_t& at, std::size_t most) {
    std::size_t digits = 0;
    int value = 0;
    while (at < text.size() && isDigit(text[at])) {
        // The cap also keeps value from overflowing: callers ask for at most 3 digits, so 999 is
        // the largest result. Leading zeros count as digits, so "0255" is refused where 3 are
        // allowed. On failure `at` may already have moved.
        if (++digits > most) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<int>(text[at] - U'0');
        ++at;
    }
    if (digits == 0) {
        return std::nullopt;
    }
    return value;
}

void skipSpaces(std::u32string_view text, std::size_t& at) {
    while (at < text.size() && isSpace(text[at])) {
        ++at;
    }
}

// "R,G,B" with each part 0..255, or "#RRGGBB".
std::optional<Rgb> parseColour(std::u32string_view text) {
    // A text starting with # but of another length falls through to the decimal form and fails
    // there for want of a digit.
    if (text.size() == 7 && text[0] == U'#') {
        int parts[6];
        for (std::size_t i = 0; i < 6; ++i) {
            parts[i] = hexDigit(text[i + 1]);
            if (parts[i] < 0) {
                return std::nullopt;
            }
        }
        // Each pair of hex digits makes one part: "#1E90FF" gives 1*16+14 = 30, 9*16+0 = 144 and
        // 15*16+15 = 255.
        return Rgb{static_cast<std::uint8_t>(parts[0] * 16 + parts[1]),
                   static_cast<std::uint8_t>(parts[2] * 16 + parts[3]),
                   static_cast<std::uint8_t>(parts[4] * 16 + parts[5])};
    }
    std::size_t at = 0;
    int parts[3];
    for (std::size_t i = 0; i < 3; ++i) {
        skipSpaces(text, at);
        // A comma must stand between parts, with spaces allowed on either side: "12 , 200,7" reads
        // as 12, 200 and 7.
        if (i > 0) {
            if (at >= text.size() || text[at] != U',') {
                return std::nullopt;
            }
            ++at;
            skipSpaces(text, at);
        }
        const std::optional<int> part = readNumber(text, at, 3);
        // Three digits can still reach 999, so the range is checked before the parts are narrowed
        // to bytes, where 256 would become 0.
        if (!part || *part > 255) {
            return std::nullopt;
        }
        parts[i] = *part;
    }
    skipSpaces(text, at);
    // Anything left over, such as a fourth part, makes the whole value invalid.
    if (at != text.size()) {
        return std::nullopt;
    }
    return Rgb{static_cast<std::uint8_t>(parts[0]), static_cast<std::uint8_t>(parts[1]),
               static_cast<std::uint8_t>(parts[2])};
}

std::u32string decodeText(std::string_view text) {
    // The size is checked before decoding because the decoded text takes four bytes for each code
    // point.
    if (text.size() > static_cast<std::size_t>(kMaxOptionsSize)) {
        throw FormatError("Options.dat is " + std::to_string(text.size()) + " bytes; at most " +
                          std::to_string(kMaxOptionsSize) + " are allowed");
    }
    // A zero byte is valid UTF-8 and would pass decodeUtf8, so it is looked for separately.
    if (text.find('\0') != std::string_view::npos) {
        throw FormatError("Options.dat is not a text file");
    }
    std::optional<std::u32string> decoded = decodeUtf8(text);
    if (!decoded) {
        throw FormatError("Options.dat is not UTF-8 text");
    }
    // A leading byte order mark is not a space to trimmed(). Left in, it would stick to the first
    // line, and "[General]" there would no longer begin with a bracket.
    if (!decoded->empty() && decoded->front() == 0xFEFF) {
        decoded->erase(0, 1);
    }
    return std::move(*decoded);
}

}  // namespace

// Works on the text as written: "7", "7.5" and "007.00" pass, while "7.", "7.123" and "8.0" are
// refused.
void checkSkinVersion(std::string_view version) {
    // One to three digits, then optionally a point and one or two digits.
    const std::u32string text(version.begin(), version.end());
    std::size_t at = 0;
    const std::optional<int> major = readNumber(text, at, 3);
    bool wellFormed = major.has_value();
    if (wellFormed && at < text.size()) {
        std::size_t afterPoint = at + 1;
        // The order of the tests matters: readNumber moves afterPoint, and only then does
        // comparing it with the end show whether anything follows the digits.
        wellFormed = text[at] == U'.' && readNumber(text, afterPoint, 2).has_value() &&
                     afterPoint == text.size();
    }
    if (!wellFormed) {
        throw FormatError("Skin version \"" + std::string(version) + "\" is not a version number");
    }
    if (*major != 7) {
        throw FormatError("Skin version " + std::string(version) +
                          " is not supported: this program takes versions 7.00 to 7.99");
    }
}

ParsedOptions parseSkinOptions(std::string_view text) {
    const std::u32string decoded = decodeText(text);
    ParsedOptions options;
    std::u32string section;
    bool haveVersion = false;
    std::size_t lineNumber = 0;
    std::size_t lineStart = 0;
    // The test is <= so that the empty line after a final newline is visited too. lineStart then
    // becomes size + 1 and the loop ends. An empty text gives one empty line and fails below for
    // lack of a version.
    while (lineStart <= decoded.size()) {
        // find gives npos on the last line; min turns that into the end of the text.
        const std::size_t lineEnd = std::min(decoded.find(U'\n', lineStart), decoded.size());
        const std::u32string_view rawLine =
            std::u32string_view(decoded).substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        ++lineNumber;
        // The raw line is measured, so spaces around the text and a carriage return count towards
        // the limit. Lengths are in UTF-16 units, not bytes.
        if (utf16Length(rawLine) > static_cast<std::size_t>(kMaxOptionsLineLength)) {
            failAtLine(lineNumber, "the line is longer than " +
                                       std::to_string(kMaxOptionsLineLength) + " characters");
        }
        // Trimming also removes the carriage return that Windows line ends leave behind.
        const std::u32string_view line = trimmed(rawLine);
        if (line.empty() || line.front() == U';' || line.front() == U'#') {
            continue;
        }
        if (line.front() == U'[') {
            if (line.back() != U']' || line.size() < 3) {
                failAtLine(lineNumber, "a section name must be written as [NAME]");
            }
            section = trimmed(line.substr(1, line.size() - 2));
            continue;
        }
        const std::size_t equals = line.find(U'=');
        // The first equals sign splits the line, so a value may hold more of them: "A=b=c" gives
        // key A and value "b=c". At position 0 there is no key, which is an error.
        if (equals == std::u32string_view::npos || equals == 0) {
            failAtLine(lineNumber, "expected Key=Value, a [SECTION] or a comment");
        }
        if (section.empty()) {
            failAtLine(lineNumber, "a setting stands before the first [SECTION]");
        }
        const std::u32string_view key = trimmed(line.substr(0, equals));
        const std::u32string_view value = trimmed(line.substr(equals + 1));

        if (equalsIgnoringAsciiCase(section, "General") &&
            equalsIgnoringAsciiCase(key, "Version")) {
            options.version = encodeUtf8(value);
            checkSkinVersion(options.version);
            haveVersion = true;
            continue;
        }
        for (const ColourKey& entry : kColourKeys) {
            if (equalsIgnoringAsciiCase(section, entry.section) &&
                equalsIgnoringAsciiCase(key, entry.key)) {
                const std::optional<Rgb> colour = parseColour(value);
                if (!colour) {
                    failAtLine(lineNumber, "\"" + encodeUtf8(value) +
                                               "\" is not a colour (write R,G,B or #RRGGBB)");
                }
                // A colour set twice keeps the later value, as a repeated Version does. Slots
                // never set stay empty.
                options.colours[static_cast<std::size_t>(entry.colour)] = colour;
                break;
            }
        }
        // Other keys are left for richer skins and ignored here.
    }
    // Tested after the last line, so a fault in a line is reported before a missing version.
    if (!haveVersion) {
        throw FormatError("Options.dat has no Version in its [General] section");
    }
    return options;
}

ParsedOptions skinOptionsOf(const std::vector<PackedFile>& files) {
    // The file name must match exactly, case included, unlike the section and key names inside the
    // file.
    const auto options = std::find_if(files.cbegin(), files.cend(), [](const PackedFile& file) {
        return file.name == kOptionsFileName;
    });
    if (options == files.cend()) {
        throw FormatError(std::string("The skin holds no ") + kOptionsFileName);
    }
    return parseSkinOptions(options->data);
}

}  // namespace zorivel::skin::format
