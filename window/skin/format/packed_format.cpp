/*
 * Joins a skin's files into one block of bytes and splits such a block again. The block is the
 * magic, a 2-byte format number and a 2-byte file count, then for each file a 2-byte name length,
 * the name, a 4-byte data length and the data, with no padding. Numbers are little-endian.
 * packSkin and unpackSkin share the limits and the name rule, so a change to the layout or to a
 * limit has to suit both.
 */
#include "window/skin/format/packed_format.h"

#include <set>

#include "window/skin/format/format_error.h"
#include "window/skin/format/utf8_text.h"

namespace zorivel::skin::format {
namespace {

// The magic is a list of single characters with no closing zero, so sizeof gives exactly its 8
// bytes.
constexpr std::size_t kMagicSize = sizeof kPackedSkinMagic;

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// Reads the fixed-size little-endian fields; every read is checked against
// what is left, so damaged sizes end in an error and never in a large copy.
class Reader {
public:
    explicit Reader(std::string_view data) : data_(data) {}

    // Cannot wrap below zero: pos_ moves only in take, and never past the end.
    std::size_t left() const { return data_.size() - pos_; }

    // The one place where the position advances; the number readers go through it too. The
    // returned view points into the caller's bytes and is good only as long as they are.
    std::string_view take(std::size_t count, const std::string& what) {
        // Comparing with what is left, and not pos_ + count with the size, rules out overflow for
        // a huge count.
        if (count > left()) {
            throw FormatError("Packed skin is cut short: " + what + " needs " +
                              std::to_string(count) + " bytes at offset " + std::to_string(pos_) +
                              ", " + std::to_string(left()) + " left");
        }
        const std::string_view part = data_.substr(pos_, count);
        pos_ += count;
        return part;
    }
    std::uint32_t unsignedLE(std::size_t size, const std::string& what) {
        const std::string_view bytes = take(size, what);
        std::uint32_t value = 0;
        // Goes from the last byte to the first, so the last ends up highest: bytes 2C 01 give
        // 0x012C, or 300. The i-- > 0 form lets an unsigned index stop after 0. The cast to
        // unsigned char keeps bytes above 0x7F from being sign-extended. More than 4 bytes would
        // not fit the result.
        for (std::size_t i = size; i-- > 0;) {
            value = (value << 8) | static_cast<unsigned char>(bytes[i]);
        }
        return value;
    }
    std::uint16_t u16(const std::string& what) {
        return static_cast<std::uint16_t>(unsignedLE(2, what));
    }
    std::uint32_t u32(const std::string& what) { return unsignedLE(4, what); }

private:
    std::string_view data_;
    std::size_t pos_ = 0;
};

// The reverse of Reader::unsignedLE: 300 in 2 bytes becomes 2C 01. Bits above `size` bytes are
// dropped silently, so the caller must check the range first, as packSkin does with its limits.
void appendLE(std::string& out, std::uint32_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
    }
}

// Takes in DEL and 0x80 to 0x9F as well as the codes below the space.
bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

bool isPlainSkinFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    const std::optional<std::u32string> text = decodeUtf8(name);
    if (!text) {
        return false;
    }
    // The test runs on code points because bytes 0x80 to 0x9F also occur inside ordinary UTF-8
    // letters. The backslash is refused too, as it separates folders on Windows.
    for (const char32_t c : *text) {
        if (c == U'/' || c == U'\\' || isControl(c)) {
            return false;
        }
    }
    return true;
}

std::string packSkin(const std::vector<PackedFile>& files) {
    if (files.empty() || files.size() > static_cast<std::size_t>(PackLimits::kMaxFiles)) {
        throw FormatError("A packed skin holds 1 to " + std::to_string(PackLimits::kMaxFiles) +
                          " files, not " + std::to_string(files.size()));
    }
    // The length must be given, since the magic has no closing zero to stop at.
    std::string out(kPackedSkinMagic, kMagicSize);
    appendLE(out, kPackedSkinFormat, 2);
    appendLE(out, static_cast<std::uint32_t>(files.size()), 2);
    for (const PackedFile& file : files) {
        // The name is measured in bytes, so a Cyrillic name of 128 letters, at 2 bytes each, is
        // already over 255.
        if (!isPlainSkinFileName(file.name) ||
            file.name.size() > static_cast<std::size_t>(PackLimits::kMaxNameBytes)) {
            throw FormatError(quoted(file.name) +
                              " cannot be packed: not a plain file name of at most " +
                              std::to_string(PackLimits::kMaxNameBytes) + " bytes");
        }
        if (file.data.size() > static_cast<std::size_t>(PackLimits::kMaxFileSize)) {
            throw FormatError(quoted(file.name) + " cannot be packed: it is larger than " +
                              std::to_string(PackLimits::kMaxFileSize) + " bytes");
        }
        appendLE(out, static_cast<std::uint32_t>(file.name.size()), 2);
        out += file.name;
        appendLE(out, static_cast<std::uint32_t>(file.data.size()), 4);
        out += file.data;
    }
    // Files that each fit may still be too much together: three of 6 MiB make over 18 MiB against
    // a limit of 16.
    if (out.size() > static_cast<std::size_t>(PackLimits::kMaxPackedSize)) {
        throw FormatError("The packed skin would be larger than " +
                          std::to_string(PackLimits::kMaxPackedSize) + " bytes");
    }
    return out;
}

std::vector<PackedFile> unpackSkin(std::string_view packed) {
    // Tested before the size, so foreign data gets the "not a packed" text however large it is.
    if (packed.size() < kMagicSize ||
        packed.substr(0, kMagicSize) != std::string_view(kPackedSkinMagic, kMagicSize)) {
        throw FormatError(kNotPackedSkinText);
    }
    if (packed.size() > static_cast<std::size_t>(PackLimits::kMaxPackedSize)) {
        throw FormatError("Packed skin is " + std::to_string(packed.size()) + " bytes; at most " +
                          std::to_string(PackLimits::kMaxPackedSize) + " are allowed");
    }
    Reader reader(packed);
    reader.take(kMagicSize, "the header");
    const std::uint16_t format = reader.u16("the format number");
    if (format != kPackedSkinFormat) {
        throw FormatError("Packed skin format " + std::to_string(format) +
                          " is not supported (this program reads format " +
                          std::to_string(kPackedSkinFormat) + ")");
    }
    const std::uint16_t count = reader.u16("the file count");
    if (count == 0 || count > PackLimits::kMaxFiles) {
        throw FormatError("Packed skin claims " + std::to_string(count) +
                          " files; it may hold 1 to " + std::to_string(PackLimits::kMaxFiles));
    }
    std::vector<PackedFile> files;
    std::set<std::string, std::less<>> seen;
    // Counts from 1 because the number appears in the error messages.
    for (int index = 1; index <= count; ++index) {
        const std::string entry = "file " + std::to_string(index);
        const std::uint16_t nameSize = reader.u16(entry + "'s name length");
        if (nameSize == 0 || nameSize > PackLimits::kMaxNameBytes) {
            throw FormatError("Packed skin file " + std::to_string(index) + " has a name of " +
                              std::to_string(nameSize) + " bytes; 1 to " +
                              std::to_string(PackLimits::kMaxNameBytes) + " are allowed");
        }
        const std::string_view name = reader.take(nameSize, entry + "'s name");
        if (!isPlainSkinFileName(name)) {
            throw FormatError("Packed skin file " + std::to_string(index) +
                              " has a name that is not a plain file name");
        }
        // Names are compared byte for byte, so two that differ only in case count as different
        // files.
        if (!seen.emplace(name).second) {
            throw FormatError("Packed skin holds " + quoted(name) + " twice");
        }
        const std::uint32_t dataSize = reader.u32(entry + "'s size");
        // Checked apart from take(), which knows only how much is left: a file over the limit is
        // refused even when all its bytes are there.
        if (dataSize > static_cast<std::uint32_t>(PackLimits::kMaxFileSize)) {
            throw FormatError("Packed skin file " + quoted(name) + " claims " +
                              std::to_string(dataSize) + " bytes; at most " +
                              std::to_string(PackLimits::kMaxFileSize) + " are allowed");
        }
        const std::string_view data = reader.take(dataSize, quoted(name));
        // The copy is made only after take() has shown that the bytes exist, so a false size
        // cannot cause a large allocation. A size of 0 is valid and gives an empty file.
        files.push_back(PackedFile{std::string(name), std::string(data)});
    }
    // The last file must end exactly at the end of the block.
    if (reader.left() != 0) {
        throw FormatError("Packed skin has " + std::to_string(reader.left()) +
                          " stray bytes after its last file");
    }
    return files;
}

}  // namespace zorivel::skin::format
