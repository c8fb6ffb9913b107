/*
 * Runs a press against a box: clears it, gets the page from the caller's function, and appends the
 * saying in black and the author in blue.
 */
#include "retrieval/press.h"

#include <exception>

namespace zorivel {

namespace {

constexpr int kLinePoints = 12;

}  // namespace

void appendSaying(SayingBox& box, const Saying& found) {
    box.setSize(kLinePoints);
    box.setColor(kBlack);
    box.appendLine(found.saying);

    box.setSize(kLinePoints);
    box.setColor(kBlue);
    box.appendLine(found.author);
}

void showSaying(SayingBox& box, std::string_view page) {
    // Both texts are extracted before the first append, so a page that fails extraction adds no
    // line.
    appendSaying(box, extractSaying(page));
}

std::optional<std::string> press(SayingBox& box, const std::function<std::string()>& fetchPage) {
    // One guard around everything: what was done before an error stays done.
    try {
        box.clear();
        const std::string page = fetchPage();
        showSaying(box, page);
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    } catch (...) {
        return std::string("unknown error");
    }
}

}  // namespace zorivel
