#include "retrieval/utf8.h"

#include <cstdint>

namespace zorivel {

namespace {

bool isContinuation(unsigned char byte) {
    return byte >= 0x80 && byte <= 0xBF;
}

void appendUtf8(std::string& out, char32_t cp) {
    auto put = [&out](unsigned value) { out.push_back(static_cast<char>(value)); };
    if (cp < 0x80) {
        put(static_cast<unsigned>(cp));
    } else if (cp < 0x800) {
        put(0xC0 | static_cast<unsigned>(cp >> 6));
        put(0x80 | static_cast<unsigned>(cp & 0x3F));
    } else if (cp < 0x10000) {
        put(0xE0 | static_cast<unsigned>(cp >> 12));
        put(0x80 | static_cast<unsigned>((cp >> 6) & 0x3F));
        put(0x80 | static_cast<unsigned>(cp & 0x3F));
    } else {
        put(0xF0 | static_cast<unsigned>(cp >> 18));
        put(0x80 | static_cast<unsigned>((cp >> 12) & 0x3F));
        put(0x80 | static_cast<unsigned>((cp >> 6) & 0x3F));
        put(0x80 | static_cast<unsigned>(cp & 0x3F));
    }
}

}  // namespace

std::u16string decodeUtf8(std::string_view bytes) {
    std::u16string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            text.push_back(b);
            i += 1;
        } else if ((b & 0x20) == 0) {
            if (i + 1 >= bytes.size()) {
                return {};
            }
            const auto c = static_cast<unsigned char>(bytes[i + 1]);
            if (!isContinuation(c)) {
                return {};
            }
            text.push_back(static_cast<char16_t>(((b & 0x1Fu) << 6) | (c & 0x3Fu)));
            i += 2;
        } else {
            // A four-byte lead lands here too: read as a three-byte lead, its
            // fourth byte then starts the next step and fails as a lead.
            if (i + 2 >= bytes.size()) {
                return {};
            }
            const auto c1 = static_cast<unsigned char>(bytes[i + 1]);
            const auto c2 = static_cast<unsigned char>(bytes[i + 2]);
            if (!isContinuation(c1) || !isContinuation(c2)) {
                return {};
            }
            text.push_back(
                static_cast<char16_t>(((b & 0x0Fu) << 12) | ((c1 & 0x3Fu) << 6) | (c2 & 0x3Fu)));
            i += 3;
        }
    }
    return text;
}

std::string encodeUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            const char32_t cp =
                0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            appendUtf8(out, cp);
            ++i;
        } else if (high || low) {
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

}  // namespace zorivel
