// Collections of arbitrary bytes, read as the sayings server reads them. The
// first byte picks the fortune layout (rotated or not, the delimiter); the
// rest is the file. Whatever comes out must be servable: every saying and
// author is text the program can show, a fortune file's words one space
// apart, and a left-out entry names a line of the file.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "server/collections/fortune_collection.h"
#include "server/collections/saying_text.h"
#include "server/collections/sayings_collection.h"
#include "server/collections/terminal_view.h"

namespace {

using zorivel::fuzz::check;

bool tidy(std::string_view words) {
    return !words.starts_with(' ') && !words.ends_with(' ') &&
           words.find("  ") == std::string_view::npos && words.find('\t') == std::string_view::npos;
}

// A tab-separated line keeps the spaces inside its fields, so only a fortune
// file's words are known to be one space apart.
void checkServable(const zorivel::sayings::collections::CollectionReading& reading,
                   std::string_view text, bool joinedWords) {
    for (const auto& entry : reading.sayings) {
        check(!entry.saying.empty(), "an empty saying is served");
        check(!zorivel::sayings::collections::textProblem(entry.saying),
              "a saying the program cannot show");
        check(!zorivel::sayings::collections::textProblem(entry.author),
              "an author the program cannot show");
        check(!joinedWords || (tidy(entry.saying) && tidy(entry.author)),
              "blanks left in a saying or an author");
    }
    std::size_t lines = 1;
    for (const char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    for (const auto& skipped : reading.skipped) {
        check(skipped.line >= 1 && skipped.line <= lines, "a skipped entry on no line of the file");
        check(!skipped.problem.empty(), "a skipped entry without its problem");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorivel::sayings::collections;
    if (size == 0)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

    const std::string shown = terminalView(text);
    check(shown.find('\b') == std::string::npos, "a backspace left after folding");
    check(shown.find('\a') == std::string::npos, "a bell left");
    // A tab moves at most eight columns, so folding grows a line at most
    // eightfold.
    check(shown.size() <= 8 * text.size(), "folding grew the line past its columns");

    const FortuneLayout layout{static_cast<char>(data[0] & 0x7F), (data[0] & 0x80) != 0};
    checkServable(parseFortune(text, layout), text, true);
    try {
        checkServable(parseCollection(text), text, false);
    } catch (const CollectionError& error) {
        check(error.line() >= 1, "a broken line numbered 0");
    }
    return 0;
}
