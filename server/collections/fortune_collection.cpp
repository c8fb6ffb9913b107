#include "server/collections/fortune_collection.h"

#include <optional>
#include <string>

#include "server/collections/saying_text.h"
#include "server/collections/terminal_view.h"

namespace zorivel::sayings::collections {

namespace {

constexpr std::string_view kBlanks = " \t";
// Bytes that make a terminal show a line otherwise than it reads: escape,
// backspace, bell (terminal_view.h).
constexpr std::string_view kForTerminals = "\x1B\b\a";
// The dashes an attribution may start with: three or two hyphens, or an em
// dash; the longest first.
constexpr std::string_view kAttributionDashes[] = {"---", "--", "\xE2\x80\x94"};

// A line as a terminal shows it. Most lines show as they read, so only the
// others are copied.
class Line {
public:
    Line(std::string_view raw, std::size_t number) : raw_(raw), number_(number) {}
    Line(std::string shown, std::size_t number)
        : shown_(std::move(shown)), number_(number), copied_(true) {}

    std::string_view text() const { return copied_ ? std::string_view(shown_) : raw_; }
    std::size_t number() const { return number_; }

private:
    std::string_view raw_;  // into the file's text
    std::string shown_;
    std::size_t number_;
    bool copied_ = false;
};

std::string_view trimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool isIndented(std::string_view line) {
    return !line.empty() && kBlanks.find(line.front()) != std::string_view::npos;
}

// Appends the text's words to joined, one space between each two.
void appendWords(std::string& joined, std::string_view text) {
    std::size_t at = text.find_first_not_of(kBlanks);
    while (at != std::string_view::npos) {
        const auto end = text.find_first_of(kBlanks, at);
        if (!joined.empty()) {
            joined += ' ';
        }
        joined.append(text.substr(at, end == std::string_view::npos ? end : end - at));
        at = end == std::string_view::npos ? end : text.find_first_not_of(kBlanks, end);
    }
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
    line = trimBlanks(line);
    for (const std::string_view dash : kAttributionDashes) {
        if (line.starts_with(dash)) {
            const std::string_view name = trimBlanks(line.substr(dash.size()));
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

class EntryBuilder {
public:
    explicit EntryBuilder(CollectionReading& reading) : reading_(reading) {}

    void add(std::string_view raw, std::size_t number, bool rotated) {
        if (!rotated && raw.find_first_of(kForTerminals) == std::string_view::npos) {
            if (!trimBlanks(raw).empty()) {
                lines_.emplace_back(raw, number);
            }
            return;
        }
        std::string text(raw);
        if (rotated) {
            for (char& c : text) {
                c = rotated13(c);
            }
        }
        text = terminalView(text);
        if (!trimBlanks(text).empty()) {
            lines_.emplace_back(std::move(text), number);
        }
    }

    // Adds the entry gathered so far, unless it holds nothing, and starts the
    // next.
    void finish() {
        if (lines_.empty()) {
            return;
        }
        SayingEntry entry = assembled();
        if (textProblem(entry.saying) || textProblem(entry.author)) {
            reading_.skipped.push_back(firstProblem(entry));
        } else {
            reading_.sayings.push_back(std::move(entry));
        }
        lines_.clear();
    }

private:
    // The index of the entry's attribution line, or the number of its lines
    // when it has none. A lone line is the saying even when it looks like an
    // attribution.
    std::size_t attributionLine() const {
        for (std::size_t i = lines_.size() - 1; i > 0; --i) {
            if (attributedName(lines_[i].text())) {
                return i;
            }
            if (!isIndented(lines_[i].text())) {
                break;
            }
        }
        return lines_.size();
    }

    // Where the entry's problem is: the first line with text the program
    // cannot show, looked at as it is shown (blanks become spaces); else a
    // problem of the entry as a whole, such as its length, on its first line.
    SkippedEntry firstProblem(const SayingEntry& entry) const {
        for (const Line& line : lines_) {
            std::string words;
            appendWords(words, line.text());
            if (auto problem = textProblem(words)) {
                return {line.number(), std::move(*problem)};
            }
        }
        auto problem = textProblem(entry.saying);
        return {lines_.front().number(), problem ? *problem : *textProblem(entry.author)};
    }

    SayingEntry assembled() const {
        const std::size_t attribution = attributionLine();
        SayingEntry entry;
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            std::string_view text = lines_[i].text();
            if (i == attribution) {
                text = *attributedName(text);
            }
            appendWords(i >= attribution ? entry.author : entry.saying, text);
        }
        return entry;
    }

    CollectionReading& reading_;
    std::vector<Line> lines_;  // the entry's non-blank lines
};

}  // namespace

CollectionReading parseFortune(std::string_view text, FortuneLayout layout) {
    CollectionReading reading;
    EntryBuilder entry(reading);
    const char separator[] = {layout.delimiter};
    const std::string_view separatorLine(separator, 1);
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line == separatorLine) {
            entry.finish();
        } else {
            entry.add(line, number, layout.rotated);
        }
    }
    entry.finish();
    return reading;
}

}  // namespace zorivel::sayings::collections
