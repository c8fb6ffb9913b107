/*
 * Replaces control characters one unit for one, then encodes the line as UTF-8.
 */
#include "launcher/terminal_text.h"

#include "retrieval/utf8.h"

namespace zorivel::app {

std::string terminalLine(std::u16string_view text) {
    std::u16string safe(text);
    // Surrogates lie above 0x9F, so pairs stay whole.
    for (char16_t& c : safe) {
        if (c == u'\t' || c == u'\n' || c == u'\r') {
            c = u' ';
        } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            c = u'\uFFFD';
        }
    }
    return encodeUtf8(safe);
}

}  // namespace zorivel::app
