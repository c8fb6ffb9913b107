#include "server/collections/saying_text.h"

#include <algorithm>
#include <array>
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

// A check of UTF-8 a byte a step without a branch, as an automaton whose
// state is a shift: each byte's row of the table holds, for every state, the
// shift of the state it leads to, six bits each, and in its top bits what
// the byte adds to the length. So a step is a load that does not wait for
// the state, a shift and a mask. Accepted is what textProblemByCharacter
// accepts: well-formed UTF-8 (RFC 3629 §4: no overlong form, no surrogate,
// nothing past U+10FFFF) with no C0 or C1 control character and no DEL.
namespace utf8 {

enum State : unsigned {
    kAccept,     // between characters
    kRejected,   // stays so
    kOneMore,    // one continuation byte to come
    kAfterC2,    // A0 to BF to come: 80 to 9F are C1 controls
    kTwoMore,    // two continuation bytes to come
    kAfterE0,    // A0 to BF, then one more: no overlong form
    kAfterED,    // 80 to 9F, then one more: no surrogate
    kThreeMore,  // three continuation bytes to come
    kAfterF0,    // 90 to BF, then two more: no overlong form
    kAfterF4,    // 80 to 8F, then two more: nothing past U+10FFFF
    kStates,
};
constexpr unsigned kBitsPerState = 6;
constexpr unsigned kLengthShift = 60;

constexpr unsigned nextState(unsigned state, unsigned byte) {
    const bool continuation = byte >= 0x80 && byte <= 0xBF;
    switch (state) {
        case kAccept:
            if (byte >= 0x20 && byte <= 0x7E) {
                return kAccept;
            }
            if (byte == 0xC2) {
                return kAfterC2;
            }
            if (byte >= 0xC3 && byte <= 0xDF) {
                return kOneMore;
            }
            if (byte == 0xE0) {
                return kAfterE0;
            }
            if (byte == 0xED) {
                return kAfterED;
            }
            if (byte >= 0xE1 && byte <= 0xEF) {
                return kTwoMore;
            }
            if (byte == 0xF0) {
                return kAfterF0;
            }
            if (byte >= 0xF1 && byte <= 0xF3) {
                return kThreeMore;
            }
            if (byte == 0xF4) {
                return kAfterF4;
            }
            return kRejected;
        case kOneMore:
            return continuation ? kAccept : kRejected;
        case kAfterC2:
            return byte >= 0xA0 && byte <= 0xBF ? kAccept : kRejected;
        case kTwoMore:
            return continuation ? kOneMore : kRejected;
        case kAfterE0:
            return byte >= 0xA0 && byte <= 0xBF ? kOneMore : kRejected;
        case kAfterED:
            return byte >= 0x80 && byte <= 0x9F ? kOneMore : kRejected;
        case kThreeMore:
            return continuation ? kTwoMore : kRejected;
        case kAfterF0:
            return byte >= 0x90 && byte <= 0xBF ? kTwoMore : kRejected;
        case kAfterF4:
            return byte >= 0x80 && byte <= 0x8F ? kTwoMore : kRejected;
        default:
            return kRejected;
    }
}

// What a byte adds to the length as the program counts it: a lead byte
// one, a four-byte form's lead two (its character is past U+FFFF), a
// continuation byte nothing.
constexpr std::uint64_t lengthOf(unsigned byte) {
    return byte >= 0x80 && byte <= 0xBF ? 0 : byte >= 0xF0 ? 2 : 1;
}

constexpr std::array<std::uint64_t, 256> makeRows() {
    std::array<std::uint64_t, 256> rows{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        std::uint64_t row = lengthOf(byte) << kLengthShift;
        for (unsigned state = 0; state < kStates; ++state) {
            row |= std::uint64_t{nextState(state, byte) * kBitsPerState} << (state * kBitsPerState);
        }
        rows[byte] = row;
    }
    return rows;
}

constexpr std::array<std::uint64_t, 256> kRows = makeRows();

}  // namespace utf8

}  // namespace

std::optional<std::string> textProblem(std::string_view text) {
    std::size_t units = 0;
    std::uint64_t state = utf8::kAccept * utf8::kBitsPerState;
    std::size_t i = 0;
    while (i < text.size()) {
        // Eight printable ASCII bytes at once, between characters.
        if (state == utf8::kAccept && i + 8 <= text.size() && allPrintableAscii(text.data() + i)) {
            i += 8;
            units += 8;
            continue;
        }
        // Else a run of bytes a step each, up to eight.
        for (const std::size_t stop = std::min(text.size(), i + 8); i < stop; ++i) {
            const std::uint64_t row = utf8::kRows[static_cast<unsigned char>(text[i])];
            state = (row >> state) & 63u;
            units += static_cast<std::size_t>(row >> utf8::kLengthShift);
        }
        if (state == utf8::kRejected * utf8::kBitsPerState) {
            break;
        }
    }
    if (state != utf8::kAccept * utf8::kBitsPerState) {
        return textProblemByCharacter(text);
    }
    if (units > kMaxLineLength) {
        return "longer than the program shows (" + std::to_string(units) + " characters, at most " +
               std::to_string(kMaxLineLength) + ")";
    }
    return std::nullopt;
}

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

std::optional<std::string> textProblemByCharacter(std::string_view text) {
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
