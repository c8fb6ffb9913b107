/*
 * Finds the strfile index beside a text file and reads its header. The header is believed only if
 * its version is known and the size of the whole file agrees with the entry count it gives.
 */
#include "server/collections/strfile_index.h"

#include <fstream>
#include <string>
#include <system_error>

namespace zorivel::sayings::collections {

namespace {

constexpr std::uint32_t kOffsetBytes = 4;

// Most significant byte first: 00 00 01 2C gives 300. The caller makes sure four bytes are there.
std::uint32_t networkOrderAt(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + k]);
    }
    return value;
}

}  // namespace

std::optional<StrfileIndex> readStrfileHeader(std::string_view header, std::uintmax_t fileBytes) {
    if (header.size() < kStrfileHeaderBytes) {
        return std::nullopt;
    }
    const std::uint32_t version = networkOrderAt(header, 0);
    StrfileIndex index;
    index.entries = networkOrderAt(header, 4);
    index.flags = networkOrderAt(header, 16);
    index.delimiter = header[20];
    // One offset more than there are entries: 10 entries take 44 bytes. Widening before adding 1
    // keeps a count of 0xFFFFFFFF from wrapping to 0.
    const std::uintmax_t tableBytes =
        (static_cast<std::uintmax_t>(index.entries) + 1) * kOffsetBytes;
    if ((version != 1 && version != 2) || fileBytes != kStrfileHeaderBytes + tableBytes) {
        return std::nullopt;
    }
    return index;
}

std::filesystem::path strfileIndexPath(const std::filesystem::path& textFile) {
    std::filesystem::path index = textFile;
    index += kStrfileIndexSuffix;
    return index;
}

IndexBeside strfileIndexBeside(const std::filesystem::path& textFile) {
    const auto path = strfileIndexPath(textFile);
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return {};
    }
    // From here on the file counts as present, even if its header turns out short, unreadable or
    // not valid; index then stays empty.
    IndexBeside beside{true, std::nullopt};
    const auto size = std::filesystem::file_size(path, error);
    std::ifstream in(path, std::ios::binary);
    std::string header(kStrfileHeaderBytes, '\0');
    if (!error && in.read(header.data(), static_cast<std::streamsize>(header.size()))) {
        beside.index = readStrfileHeader(header, size);
    }
    return beside;
}

}  // namespace zorivel::sayings::collections
