#include "server/collections/fortune_collection.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "retrieval/page_layout.h"
#include "server/collections/byte_set.h"
#include "server/collections/saying_text.h"
#include "server/collections/terminal_view.h"

namespace zorivel::sayings::collections {

namespace {

// Bytes that make a terminal show a line otherwise than it reads: escape,
// backspace, bell (terminal_view.h).
constexpr std::string_view kForTerminals = "\x1B\b\a";
constexpr ByteSet kForTerminalsSet(kForTerminals);
// The dashes an attribution may start with: three or two hyphens, or an em
// dash; the longest first.
constexpr std::string_view kAttributionDashes[] = {"---", "--", "\xE2\x80\x94"};

bool isIndented(std::string_view line) {
    return !line.empty() && kBlanks.contains(line.front());
}

bool holdsText(std::string_view line) {
    return kBlanks.findNotIn(line) != std::string_view::npos;
}

// Whether the text holds any byte a terminal shows otherwise than it reads.
// Most files hold none, so one look at the whole file spares every line a scan.
bool holdsTerminalBytes(std::string_view text) {
    for (const char c : kForTerminals) {
        if (std::memchr(text.data(), c, text.size()) != nullptr) {
            return true;
        }
    }
    return false;
}

constexpr std::uint64_t kEveryByte = 0x0101010101010101u;

// Marks with its high bit each of the eight bytes of word that equals byte.
std::uint64_t bytesEqualTo(std::uint64_t word, unsigned char byte) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
    const std::uint64_t x = word ^ (0x0101010101010101u * byte);
    return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// Whether all eight bytes are printable ASCII (0x20 to 0x7E).
bool allPrintableAscii(std::uint64_t word) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    const std::uint64_t below20 = (word - kEveryByte * 0x20) & ~word;
    const std::uint64_t del = word ^ (kEveryByte * 0x7F);
    const std::uint64_t is7F = (del - kEveryByte) & ~del;
    return ((word | below20 | is7F) & kHighBits) == 0;
}

// The high bit of the byte at this place of eight read as a word.
constexpr std::uint64_t highBitOf(std::size_t place) {
    const std::size_t shift =
        8 * (std::endian::native == std::endian::little ? place : 7 - place) + 7;
    return std::uint64_t{1} << shift;
}

// The count bytes at in (at most eight) as a word, filled with a letter
// past them. The last bytes of a text are read as the eight ending there
// when the text has them, shifted: a load the size of the copy before it.
std::uint64_t wordAt(const char* in, std::size_t count, const char* textStart) {
    std::uint64_t word = kEveryByte * 'x';
    if (count == 8) {
        std::memcpy(&word, in, sizeof word);
    } else if (static_cast<std::size_t>(in - textStart) >= 8 - count) {
        std::uint64_t last = 0;
        std::memcpy(&last, in + count - 8, sizeof last);
        const auto drop = static_cast<unsigned>(8 * (8 - count));
        word = std::endian::native == std::endian::little ? (last >> drop) | (word << (64 - drop))
                                                          : (last << drop) | (word >> (64 - drop));
    } else {
        std::memcpy(&word, in, count);
    }
    return word;
}

bool isPrintableAscii(char c) {
    return c >= 0x20 && c <= 0x7E;
}

// What appendWords found in the text it appended.
struct Appended {
    bool printable = true;    // all printable ASCII
    bool references = false;  // a character the page writes as a reference may be there
};

// Marks with its high bit each of the eight bytes that may start what the
// page writes as a reference (saying_text.h): & < > " and the lead bytes of
// four-byte UTF-8 forms, which are all of F0 to F7 here; text that is valid
// UTF-8 holds none past F4.
std::uint64_t referenceStarts(std::uint64_t word) {
    return bytesEqualTo(word, '&') | bytesEqualTo(word, '<') | bytesEqualTo(word, '>') |
           bytesEqualTo(word, '"') | bytesEqualTo(word & (kEveryByte * 0xF8), 0xF0);
}

bool isReferenceStart(char c) {
    return c == '&' || c == '<' || c == '>' || c == '"' ||
           (static_cast<unsigned char>(c) & 0xF8u) == 0xF0u;
}

// Appends the text's words to joined, one space between each two (and one
// before the first when joined already holds some), and says what it
// found, which spares the entry a second look at its characters. Sixteen bytes (SSE2) or eight are
// looked at and copied at once, and words apart by one space need no other step: most text is
// copied as it reads, and only a tab or a run of blanks is looked at byte by byte.
Appended appendWords(std::string& joined, std::string_view text) {
    text = kBlanks.trim(text);
    if (text.empty()) {
        return {};
    }
    if (!joined.empty()) {
        joined += ' ';
    }
    const std::size_t start = joined.size();
    // Room for the text and for the eight bytes a last copy may write past it.
    joined.resize(start + text.size() + sizeof(std::uint64_t));
    char* out = joined.data() + start;
    const char* in = text.data();
    const char* const end = in + text.size();
    bool printable = true;
    std::uint64_t references = 0;
    bool afterBlank = false;  // the byte before in was a blank
    while (in < end) {
#if defined(__SSE2__)
        // Sixteen bytes a step where the processor has the registers for
        // them (every amd64 one); a step that meets a tab or two blanks in a
        // row leaves them to the eight-byte step below.
        if (end - in >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
            const auto spaces =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '))));
            const auto tabs = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'))));
            const unsigned doubled = (spaces & (spaces << 1)) | (afterBlank ? spaces & 1u : 0u);
            if (tabs == 0 && doubled == 0) {
                // Bytes from 0x80 up are negative here, so below 0x20 too.
                const __m128i shown = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(0x1F)),
                                                    _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x7F)));
                printable = printable && _mm_movemask_epi8(shown) == 0xFFFF;
                const __m128i marks = _mm_or_si128(
                    _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('&')),
                                 _mm_cmpeq_epi8(bytes, _mm_set1_epi8('<'))),
                    _mm_or_si128(
                        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('>')),
                                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'))),
                        _mm_cmpeq_epi8(_mm_and_si128(bytes, _mm_set1_epi8(static_cast<char>(0xF8))),
                                       _mm_set1_epi8(static_cast<char>(0xF0)))));
                references |= static_cast<std::uint64_t>(_mm_movemask_epi8(marks));
                afterBlank = (spaces & 0x8000u) != 0;
                in += 16;
                out += 16;
                continue;
            }
        }
#endif
        // The last bytes of the text, fewer than eight, are looked at as a
        // word too, the rest of it filled with a letter, which changes nothing.
        const auto count = static_cast<std::size_t>(std::min<std::ptrdiff_t>(end - in, 8));
        const std::uint64_t word = wordAt(in, count, text.data());
        std::memcpy(out, &word, sizeof word);
        const std::uint64_t spaces = bytesEqualTo(word, ' ');
        // Two spaces side by side, or a space after the blank before.
        const std::uint64_t doubled =
            (spaces & (spaces << 8)) | (afterBlank ? spaces & highBitOf(0) : 0);
        if (bytesEqualTo(word, '\t') == 0 && doubled == 0) {
            printable = printable && allPrintableAscii(word);
            references |= referenceStarts(word);
            afterBlank = (spaces & highBitOf(count - 1)) != 0;
            in += count;
            out += count;
            continue;
        }
        // A byte at a time, blanks run together.
        for (const char* const stop = in + count; in < stop; ++in) {
            if (kBlanks.contains(*in)) {
                if (!afterBlank) {
                    *out++ = ' ';
                }
                afterBlank = true;
            } else {
                printable = printable && isPrintableAscii(*in);
                references |= isReferenceStart(*in) ? 1u : 0u;
                *out++ = *in;
                afterBlank = false;
            }
        }
    }
    joined.resize(static_cast<std::size_t>(out - joined.data()));
    return {printable, references != 0};
}

// What textProblem finds in text that appendWords built; text known to be
// printable ASCII can be wrong only in its length.
bool hasProblem(std::string_view text, bool printable) {
    return printable ? text.size() > kMaxLineLength : textProblem(text).has_value();
}

// Whether the text names someone rather than drawing a line: a name holds a
// letter or a digit (any character beyond ASCII counts as one).
bool looksLikeAName(std::string_view name) {
    if (name.empty() || name.front() == '-') {
        return false;
    }
    for (const char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80 || (c >= '0' && c <= '9') ||
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            return true;
        }
    }
    return false;
}

// The name an attribution line gives, or nothing when the line is not one.
std::optional<std::string_view> attributedName(std::string_view line) {
    line = kBlanks.trim(line);
    for (const std::string_view dash : kAttributionDashes) {
        if (line.starts_with(dash)) {
            const std::string_view name = kBlanks.trim(line.substr(dash.size()));
            return looksLikeAName(name) ? std::optional(name) : std::nullopt;
        }
    }
    return std::nullopt;
}

char rotated13(char c) {
    if (c >= 'a' && c <= 'z') {
        return static_cast<char>('a' + (c - 'a' + 13) % 26);
    }
    if (c >= 'A' && c <= 'Z') {
        return static_cast<char>('A' + (c - 'A' + 13) % 26);
    }
    return c;
}

// Gathers the lines of one entry at a time and hands the entry to the sink.
// Its buffers are reused from entry to entry, so reading allocates only
// while they grow.
class EntryBuilder {
public:
    explicit EntryBuilder(EntrySink& sink) : sink_(sink) {}

    // A line that a terminal shows as it reads and that is not rotated.
    void addAsRead(std::string_view raw, std::size_t number) {
        if (holdsText(raw)) {
            lines_.push_back({raw, number, kAsRead});
        }
    }

    void add(std::string_view raw, std::size_t number, bool rotated) {
        if (!rotated && kForTerminalsSet.findIn(raw) == std::string_view::npos) {
            addAsRead(raw, number);
            return;
        }
        std::string text(raw);
        if (rotated) {
            for (char& c : text) {
                c = rotated13(c);
            }
        }
        text = terminalView(text);
        if (holdsText(text)) {
            shown_.push_back(std::move(text));
            lines_.push_back({{}, number, shown_.size() - 1});
        }
    }

    // Hands over the entry gathered so far, unless it holds nothing, and
    // starts the next.
    void finish() {
        if (lines_.empty()) {
            return;
        }
        assemble();
        if (hasProblem(saying_, sayingPrintable_) || hasProblem(author_, authorPrintable_)) {
            sink_.skip(firstProblem());
        } else {
            sink_.takeKnowing(saying_, author_, references_);
        }
        lines_.clear();
        shown_.clear();
    }

private:
    static constexpr std::size_t kAsRead = static_cast<std::size_t>(-1);

    struct Line {
        std::string_view raw;  // into the file's text, for a line shown as read
        std::size_t number;
        std::size_t shown;  // else the index of its shown text
    };

    std::string_view text(const Line& line) const {
        return line.shown == kAsRead ? line.raw : std::string_view(shown_[line.shown]);
    }

    // The index of the entry's attribution line, or the number of its lines
    // when it has none. A lone line is the saying even when it looks like an
    // attribution.
    std::size_t attributionLine() const {
        for (std::size_t i = lines_.size() - 1; i > 0; --i) {
            if (attributedName(text(lines_[i]))) {
                return i;
            }
            if (!isIndented(text(lines_[i]))) {
                break;
            }
        }
        return lines_.size();
    }

    // Where the entry's problem is: the first line with text the program
    // cannot show, looked at as it is shown (blanks become spaces); else a
    // problem of the entry as a whole, such as its length, on its first line.
    SkippedEntry firstProblem() const {
        for (const Line& line : lines_) {
            std::string words;
            appendWords(words, text(line));
            if (auto problem = textProblem(words)) {
                return {line.number, std::move(*problem)};
            }
        }
        auto problem = textProblem(saying_);
        return {lines_.front().number, problem ? *problem : *textProblem(author_)};
    }

    void assemble() {
        const std::size_t attribution = attributionLine();
        saying_.clear();
        author_.clear();
        sayingPrintable_ = true;
        authorPrintable_ = true;
        references_ = false;
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            std::string_view line = text(lines_[i]);
            if (i == attribution) {
                line = *attributedName(line);
            }
            const Appended appended = appendWords(i >= attribution ? author_ : saying_, line);
            (i >= attribution ? authorPrintable_ : sayingPrintable_) &= appended.printable;
            references_ = references_ || appended.references;
        }
    }

    EntrySink& sink_;
    std::vector<Line> lines_;         // the entry's non-blank lines
    std::vector<std::string> shown_;  // lines a terminal shows otherwise than they read
    std::string saying_;
    std::string author_;
    bool sayingPrintable_ = true;  // all printable ASCII
    bool authorPrintable_ = true;
    bool references_ = false;  // in the saying or the author
};

}  // namespace

void readFortune(std::string_view text, FortuneLayout layout, EntrySink& sink) {
    EntryBuilder entry(sink);
    const bool asRead = !layout.rotated && !holdsTerminalBytes(text);
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const auto* lineEnd = static_cast<const char*>(std::memchr(text.data(), '\n', text.size()));
        const std::size_t end =
            lineEnd == nullptr ? text.size() : static_cast<std::size_t>(lineEnd - text.data());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(lineEnd == nullptr ? end : end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.size() == 1 && line.front() == layout.delimiter) {
            entry.finish();
        } else if (asRead) {
            entry.addAsRead(line, number);
        } else {
            entry.add(line, number, layout.rotated);
        }
    }
    entry.finish();
}

CollectionReading parseFortune(std::string_view text, FortuneLayout layout) {
    ReadingSink sink;
    readFortune(text, layout, sink);
    return std::move(sink.reading);
}

}  // namespace zorivel::sayings::collections
