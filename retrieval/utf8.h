#pragma once

#include <string>
#include <string_view>

namespace zorivel {

// Decodes a span of the page into 16-bit code units by the page's own
// narrow rule: one-, two- and three-byte forms only, overlong forms and
// encoded surrogates taken as they come. A span that breaks the rule
// anywhere (a four-byte form included) decodes to empty text, never to a
// partial result.
std::u16string decodeUtf8(std::string_view bytes);

// Encodes code units as UTF-8 for output. Surrogate pairs become one
// four-byte form; a lone surrogate, which UTF-8 cannot carry, becomes U+FFFD.
std::string encodeUtf8(std::u16string_view text);

}  // namespace zorivel
