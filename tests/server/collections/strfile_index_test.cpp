#include "server/collections/strfile_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace zorivel::sayings::collections {
namespace {

// A header as strfile writes it: 32-bit numbers in network byte order.
std::string header(std::uint32_t version, std::uint32_t entries, std::uint32_t flags,
                   char delimiter) {
    std::string bytes;
    for (const std::uint32_t value : {version, entries, 100u, 3u, flags}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes += static_cast<char>((value >> shift) & 0xFFu);
        }
    }
    bytes += delimiter;
    bytes.append(3, '\0');
    return bytes;
}

constexpr std::uintmax_t kBytesFor2Entries = kStrfileHeaderBytes + 3 * 4;

TEST(StrfileIndex, ReadsTheFlagsAndTheDelimiter) {
    const auto index =
        readStrfileHeader(header(2, 2, StrfileIndex::kRotated, '#'), kBytesFor2Entries);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->entries, 2u);
    EXPECT_TRUE(index->rotated());
    EXPECT_EQ(index->delimiter, '#');

    const auto plain = readStrfileHeader(header(1, 2, 0x1, '%'), kBytesFor2Entries);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->rotated());
}

TEST(StrfileIndex, RefusesWhatIsNoIndex) {
    EXPECT_FALSE(readStrfileHeader(header(3, 2, 0, '%'), kBytesFor2Entries));
    EXPECT_FALSE(readStrfileHeader(header(2, 2, 0, '%'), kBytesFor2Entries + 4));
    EXPECT_FALSE(readStrfileHeader(header(2, 0xFFFFFFFFu, 0, '%'), kBytesFor2Entries));
    EXPECT_FALSE(readStrfileHeader(header(2, 2, 0, '%').substr(0, 20), kBytesFor2Entries));
    EXPECT_FALSE(readStrfileHeader("A saying\n%\nAnother one\n", 24));
}

}  // namespace
}  // namespace zorivel::sayings::collections
