#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zorivel::bench {

// A sayings page of about pageBytes bytes in the layout the extraction reads:
// ordinary mark-up around one saying block, which starts at about the given
// share of the page. The saying is sayingBytes of Cyrillic text (two bytes a
// letter) with spaces, the author a short Cyrillic name.
std::string sayingPage(std::size_t pageBytes, std::size_t sayingBytes, double blockAt = 0.6);
// The same around a saying and an author of one's own.
std::string sayingPage(std::size_t pageBytes, std::string_view saying, std::string_view author,
                       double blockAt = 0.6);

// The bytes of a body that no framing can mistake for something else.
std::string bodyBytes(std::size_t size);

// Whole answers with status 200 around a body.
std::string contentLengthAnswer(std::string_view body);
std::string chunkedAnswer(std::string_view body, std::size_t chunkBytes);
// Without any length: the server closes after the body.
std::string untilCloseAnswer(std::string_view body);

}  // namespace zorivel::bench
