#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "retrieval/saying.h"
#include "retrieval/saying_box.h"

namespace zorivel {

// Appends a saying and its author as two formatted lines. Throws whatever
// the box throws.
void appendSaying(SayingBox& box, const Saying& found);

// Everything a press does once the page has arrived: extractSaying, then
// appendSaying. Throws whatever either throws.
void showSaying(SayingBox& box, std::string_view page);

// One whole press: clear the box, fetch the page, show the saying. Every
// error is caught here; its text is returned so a caller may report it, and
// the box keeps whatever was done before the error.
std::optional<std::string> press(SayingBox& box, const std::function<std::string()>& fetchPage);

}  // namespace zorivel
