#include "server/collections/saying_text.h"

#include <cstdint>
#include <cstring>

#include "retrieval/page_layout.h"
#include "server/collections/byte_set.h"

namespace zorivel::sayings::collections {

namespace {

// The bytes that start what the page writes as a reference: the four
// characters of mark-up and the lead bytes of four-byte UTF-8 forms.
constexpr ByteSet kReferenceStarts("&<>\"\xF0\xF1\xF2\xF3\xF4");

constexpr std::uint64_t kEveryByte = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;

// Marks with its high bit each of the eight bytes of word that equals byte.
std::uint64_t bytesEqualTo(std::uint64_t word, unsigned char byte) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
    const std::uint64_t x = word ^ (kEveryByte * byte);
    return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// Whether all eight bytes are printable ASCII (0x20 to 0x7E): no high bit,
// none below 0x20 and none 0x7F. Most of most collections is, so it is asked
// of eight bytes at once.
bool allPrintableAscii(const char* bytes) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    const std::uint64_t below20 = (word - kEveryByte * 0x20) & ~word;
    const std::uint64_t del = word ^ (kEveryByte * 0x7F);
    const std::uint64_t is7F = (del - kEveryByte) & ~del;
    return ((word | below20 | is7F) & kHighBits) == 0;
}

}  // namespace

bool needsCharacterReferences(std::string_view text) {
    // Eight bytes at a time: a word with none of & < > " and no byte of the
    // form 0b11110xxx holds none; one that does is looked at byte by byte.
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, sizeof word);
        const std::uint64_t candidates = bytesEqualTo(word, '&') | bytesEqualTo(word, '<') |
                                         bytesEqualTo(word, '>') | bytesEqualTo(word, '"') |
                                         bytesEqualTo(word & (kEveryByte * 0xF8), 0xF0);
        if (candidates != 0 &&
            kReferenceStarts.findIn(text.substr(i, 8)) != std::string_view::npos) {
            return true;
        }
    }
    return kReferenceStarts.findIn(text, i) != std::string_view::npos;
}

std::optional<std::string> textProblem(std::string_view text) {
    // As the program counts a line's length: characters past U+FFFF twice.
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (i + 8 <= text.size() && allPrintableAscii(text.data() + i)) {
            i += 8;
            units += 8;
            continue;
        }
        // One character, each form checked by its own bytes (RFC 3629 §4):
        // no overlong form, no surrogate, nothing past U+10FFFF.
        const auto lead = static_cast<unsigned char>(text[i]);
        const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
        const auto continues = [&](std::size_t k) { return (at(k) & 0xC0u) == 0x80u; };
        if (lead < 0x80) {
            if (lead < 0x20 || lead == 0x7F) {
                return "control character";
            }
            units += 1;
            i += 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            if (i + 2 > text.size() || !continues(1)) {
                return "invalid UTF-8";
            }
            if (lead == 0xC2 && at(1) < 0xA0) {
                return "control character";  // U+0080 to U+009F
            }
            units += 1;
            i += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            if (i + 3 > text.size() || !continues(1) || !continues(2) ||
                (lead == 0xE0 && at(1) < 0xA0) || (lead == 0xED && at(1) >= 0xA0)) {
                return "invalid UTF-8";
            }
            units += 1;
            i += 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            if (i + 4 > text.size() || !continues(1) || !continues(2) || !continues(3) ||
                (lead == 0xF0 && at(1) < 0x90) || (lead == 0xF4 && at(1) >= 0x90)) {
                return "invalid UTF-8";
            }
            units += 2;
            i += 4;
        } else {
            return "invalid UTF-8";
        }
    }
    if (units > kMaxLineLength) {
        return "longer than the program shows (" + std::to_string(units) + " characters, at most " +
               std::to_string(kMaxLineLength) + ")";
    }
    return std::nullopt;
}

}  // namespace zorivel::sayings::collections
