/*
 * Covers how a deck key gets from text or a file into use. parseDeckKey turns 32 hexadecimal
 * digits into a SipKey or throws a DeckKeyError whose exact message is compared, and
 * DeckKey::fromFile adds checks on the file's kind, permissions and size and puts the path before
 * the message. Keys read from one file must agree in their signing, ordering and collection parts,
 * because servers that share decks depend on it.
 */
#include "server/deck/deck_key.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

namespace zorivel::sayings {
namespace {

struct KeyTextCase {
    const char* name;
    std::string text;
    std::string error;  // empty: the text is a key
    // GoogleTest finds this function by its name and signature and prints the case's name in place
    // of the struct's contents.
    friend void PrintTo(const KeyTextCase& c, std::ostream* os) { *os << c.name; }
};

class KeyTextTest : public ::testing::TestWithParam<KeyTextCase> {};

TEST_P(KeyTextTest, ReadsAKeyOrSaysWhyNot) {
    const KeyTextCase& c = GetParam();
    // The first eight bytes form k0 with the lowest byte first, so 00 01 .. 07 becomes
    // 0x0706050403020100; the last eight form k1 in the same way.
    if (c.error.empty()) {
        // The digits are the 16 bytes in order: these are bytes 00 .. 0f.
        EXPECT_EQ(parseDeckKey(c.text), (SipKey{0x0706050403020100u, 0x0f0e0d0c0b0a0908u}));
        return;
    }
    try {
        parseDeckKey(c.text);
        ADD_FAILURE() << "accepted";
    } catch (const DeckKeyError& error) {
        EXPECT_EQ(error.what(), c.error);
    }
}

const std::string kDigits = "000102030405060708090a0b0c0d0e0f";

// One line end after the digits is accepted, as LF or CRLF. The digit count appears in the message
// only when the rest is hexadecimal: dropping one byte gives 30 digits, while spaces or a second
// line count as other characters. RawBytes has the 16 bytes of a key but not as digits. The
// function at the end makes each case's name part of the test's name.
INSTANTIATE_TEST_SUITE_P(
    Texts, KeyTextTest,
    ::testing::Values(
        KeyTextCase{"Digits", kDigits, ""}, KeyTextCase{"WithLineEnd", kDigits + "\n", ""},
        KeyTextCase{"WithCrLf", kDigits + "\r\n", ""},
        KeyTextCase{"UpperCase", "000102030405060708090A0B0C0D0E0F", ""},
        KeyTextCase{"Empty", "",
                    "not a deck key: expected 32 hexadecimal digits on one line, found 0 digits"},
        KeyTextCase{"Short", kDigits.substr(2) + "\n",
                    "not a deck key: expected 32 hexadecimal digits on one line, found 30 digits"},
        KeyTextCase{"Long", kDigits + "10",
                    "not a deck key: expected 32 hexadecimal digits on one line, found 34 digits"},
        KeyTextCase{"Spaced", "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f",
                    "not a deck key: expected 32 hexadecimal digits on one line, found other "
                    "characters"},
        KeyTextCase{"TwoLines", kDigits + "\n" + kDigits + "\n",
                    "not a deck key: expected 32 hexadecimal digits on one line, found other "
                    "characters"},
        KeyTextCase{"RawBytes",
                    std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c"
                                "\x0d\x0e\x0f\x10"),
                    "not a deck key: expected 32 hexadecimal digits on one line, found other "
                    "characters"},
        KeyTextCase{"AllZeros", std::string(32, '0'), "not a deck key: all zeros"}),
    [](const auto& row) { return row.param.name; });

class KeyFileTest : public ::testing::Test {
protected:
    // The temporary stream closes at the end of its statement, so the text is on file before the
    // mode changes. Setting the mode by chmod makes it exact, whatever the umask took away at
    // creation.
    std::filesystem::path write(const std::string& name, const std::string& text, mode_t mode) {
        const auto file = dir_ / name;
        std::ofstream(file, std::ios::binary) << text;
        ::chmod(file.c_str(), mode);
        return file;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The directory is made while the fixture is constructed, so it exists before a test writes to
    // it. The process id keeps test processes running side by side apart.
    std::filesystem::path dir_ = [] {
        auto dir = std::filesystem::path(::testing::TempDir()) /
                   ("deck-key-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        return dir;
    }();
};

// Returns the message of the refusal, or a text that matches no expected message when the file was
// accepted, so callers need a single comparison.
std::string refusal(const std::filesystem::path& file) {
    try {
        DeckKey::fromFile(file);
    } catch (const DeckKeyError& error) {
        return error.what();
    }
    return "(accepted)";
}

TEST_F(KeyFileTest, ServersGivenTheSameFileShareTheirKeys) {
    const auto file = write("key", kDigits + "\n", 0600);
    const DeckKey first = DeckKey::fromFile(file);
    const DeckKey second = DeckKey::fromFile(file);
    EXPECT_EQ(first.signing(), second.signing());
    EXPECT_EQ(first.ordering(), second.ordering());
    EXPECT_EQ(first.collection(), second.collection());
    // Each use has a key of its own.
    EXPECT_NE(first.signing(), first.ordering());
    EXPECT_NE(first.ordering(), first.collection());

    // Only the first digit differs. Mode 0640 also shows that read access for the group is no
    // reason to refuse.
    const DeckKey other = DeckKey::fromFile(write("other", "f" + kDigits.substr(1), 0640));
    EXPECT_NE(other.signing(), first.signing());
}

TEST_F(KeyFileTest, RefusesFilesOthersCanReadOrWriteInOneLine) {
    // Reading alone (0604) and writing alone (0602) are each enough for a refusal. The same file
    // is rewritten in each round, which works because all four modes let the owner write.
    for (const mode_t mode : {mode_t{0644}, mode_t{0604}, mode_t{0602}, mode_t{0666}}) {
        const auto file = write("open", kDigits, mode);
        EXPECT_EQ(refusal(file), file.string() +
                                     ": the deck key is open to other users; make it private "
                                     "(chmod o-rw)")
            << std::oct << mode;
    }
}

TEST_F(KeyFileTest, RefusesWhatIsNoKeyFileNamingTheFile) {
    EXPECT_EQ(
        refusal(dir_ / "missing"),
        (dir_ / "missing").string() + ": cannot read the deck key: No such file or directory");
    EXPECT_EQ(refusal(dir_), dir_.string() + ": not a deck key: not a regular file");

    // Opening a FIFO to read normally waits for a writer, and there is none here, so the test
    // would hang if the key were read that way.
    const auto fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(refusal(fifo), fifo.string() + ": not a deck key: not a regular file");

    const auto shortKey = write("short", kDigits.substr(0, 16) + "\n", 0600);
    EXPECT_EQ(refusal(shortKey),
              shortKey.string() +
                  ": not a deck key: expected 32 hexadecimal digits on one line, found 16 "
                  "digits");

    // All of these are valid digits, so it is the size that must be refused, with a message of its
    // own instead of a digit count.
    const auto huge = write("huge", std::string(100'000, 'a'), 0600);
    EXPECT_EQ(refusal(huge), huge.string() + ": not a deck key: far longer than one");
}

// Two random 128-bit keys are equal with a chance of 1 in 2^128, so a match means that the source
// is not random.
TEST(DeckKey, RandomKeysDiffer) {
    EXPECT_NE(randomSipKey(), randomSipKey());
}

}  // namespace
}  // namespace zorivel::sayings
