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

// The bytes of the one step that starts at in, or 0 when the span breaks
// the rule there.
std::size_t stepLength(const unsigned char* in, const unsigned char* end) {
    const unsigned b = *in;
    if (b < 0x80) {
        return 1;
    }
    if ((b & 0x20) == 0) {
        return end - in >= 2 && isContinuation(in[1]) ? 2 : 0;
    }
    // A four-byte lead lands here too: read as a three-byte lead, its
    // fourth byte then starts the next step and fails as a lead.
    return end - in >= 3 && isContinuation(in[1]) && isContinuation(in[2]) ? 3 : 0;
}

}  // namespace

std::u16string decodeUtf8(std::string_view bytes) {
    // Never more code units than bytes: write into a buffer of that size and
    // cut it to what was written.
    std::u16string text(bytes.size(), u'\0');
    char16_t* out = text.data();
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = in + bytes.size();
    while (in < end) {
        const std::size_t length = stepLength(in, end);
        if (length == 0) {
            return {};
        }
        *out++ = *Utf8UnitIterator(reinterpret_cast<const char*>(in));
        in += length;
    }
    text.resize(static_cast<std::size_t>(out - text.data()));
    return text;
}

std::optional<std::size_t> decodedUtf8Length(std::string_view bytes) {
    std::size_t units = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = in + bytes.size();
    while (in < end) {
        const std::size_t length = stepLength(in, end);
        if (length == 0) {
            return std::nullopt;
        }
        ++units;
        in += length;
    }
    return units;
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
