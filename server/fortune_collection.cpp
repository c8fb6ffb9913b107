#include "server/fortune_collection.h"

#include <optional>
#include <string>

#include "server/saying_text.h"

namespace zorivel::sayings {

namespace {

constexpr std::string_view kBlanks = " \t";
// The two dashes an attribution may start with: two hyphens, or an em dash.
constexpr std::string_view kAttributionDashes[] = {"--", "\xE2\x80\x94"};

struct Line {
    std::string_view text;
    std::size_t number;
};

std::string_view trimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The line's words with one space between each two.
std::string collapseBlanks(std::string_view text) {
    std::string words;
    std::size_t at = text.find_first_not_of(kBlanks);
    while (at != std::string_view::npos) {
        const auto end = text.find_first_of(kBlanks, at);
        if (!words.empty()) {
            words += ' ';
        }
        words.append(text.substr(at, end == std::string_view::npos ? end : end - at));
        at = end == std::string_view::npos ? end : text.find_first_not_of(kBlanks, end);
    }
    return words;
}

// The name an attribution line gives, or nothing when the line is not one.
std::optional<std::string_view> attributedName(std::string_view line) {
    line = trimBlanks(line);
    for (const std::string_view dash : kAttributionDashes) {
        if (line.starts_with(dash)) {
            const std::string_view name = trimBlanks(line.substr(dash.size()));
            if (!name.empty()) {
                return name;
            }
        }
    }
    return std::nullopt;
}

std::string checked(std::string_view line, const Line& where, std::size_t entry, const char* part) {
    std::string words = collapseBlanks(line);
    if (auto problem = textProblem(words)) {
        throw CollectionError(where.number, std::string(part) + ": " + *problem, entry);
    }
    return words;
}

class EntryBuilder {
public:
    void add(Line line) {
        if (!trimBlanks(line.text).empty()) {
            lines_.push_back(line);
        }
    }

    // Appends the entry gathered so far, unless it holds nothing, and starts
    // the next.
    void finish(std::vector<SayingEntry>& entries) {
        if (lines_.empty()) {
            return;
        }
        ++entryNumber_;
        // A lone line is the saying even when it looks like an attribution.
        const auto name = lines_.size() > 1 ? attributedName(lines_.back().text) : std::nullopt;
        const std::size_t sayingLines = name ? lines_.size() - 1 : lines_.size();
        SayingEntry entry;
        for (std::size_t i = 0; i < sayingLines; ++i) {
            if (!entry.saying.empty()) {
                entry.saying += ' ';
            }
            entry.saying += checked(lines_[i].text, lines_[i], entryNumber_, "saying");
        }
        if (name) {
            entry.author = checked(*name, lines_.back(), entryNumber_, "author");
        }
        entries.push_back(std::move(entry));
        lines_.clear();
    }

private:
    std::vector<Line> lines_;  // the entry's non-blank lines
    std::size_t entryNumber_ = 0;
};

}  // namespace

std::vector<SayingEntry> parseFortune(std::string_view text) {
    std::vector<SayingEntry> entries;
    EntryBuilder entry;
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line == kFortuneSeparator) {
            entry.finish(entries);
        } else {
            entry.add({line, number});
        }
    }
    entry.finish(entries);
    return entries;
}

}  // namespace zorivel::sayings
