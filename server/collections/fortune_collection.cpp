#include "server/collections/fortune_collection.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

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

// Marks with its high bit each of the eight bytes of word that equals byte.
std::uint64_t bytesEqualTo(std::uint64_t word, unsigned char byte) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
    const std::uint64_t x = word ^ (0x0101010101010101u * byte);
    return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// Appends the text's words to joined, one space between each two (and one
// before the first when joined already holds some). Eight bytes are looked
// at and copied at once: a word costs about one step, not one per byte.
void appendWords(std::string& joined, std::string_view text) {
    text = kBlanks.trim(text);
    if (text.empty()) {
        return;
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
    while (in < end) {
        std::size_t run = 0;  // bytes up to the next blank
        if (end - in >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, in, sizeof word);
            std::memcpy(out, &word, sizeof word);
            const std::uint64_t blanks = bytesEqualTo(word, ' ') | bytesEqualTo(word, '\t');
            if (blanks == 0) {
                in += 8;
                out += 8;
                continue;
            }
            run = static_cast<std::size_t>(std::countr_zero(blanks)) / 8;
        } else {
            while (in + run < end && !kBlanks.contains(in[run])) {
                out[run] = in[run];
                ++run;
            }
        }
        in += run;
        out += run;
        if (in == end) {
            break;
        }
        // The text ends in a word, so a word follows these blanks.
        *out++ = ' ';
        while (kBlanks.contains(*in)) {
            ++in;
        }
    }
    joined.resize(static_cast<std::size_t>(out - joined.data()));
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
        if (textProblem(saying_) || textProblem(author_)) {
            sink_.skip(firstProblem());
        } else {
            sink_.take(saying_, author_);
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
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            std::string_view line = text(lines_[i]);
            if (i == attribution) {
                line = *attributedName(line);
            }
            appendWords(i >= attribution ? author_ : saying_, line);
        }
    }

    EntrySink& sink_;
    std::vector<Line> lines_;         // the entry's non-blank lines
    std::vector<std::string> shown_;  // lines a terminal shows otherwise than they read
    std::string saying_;
    std::string author_;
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
