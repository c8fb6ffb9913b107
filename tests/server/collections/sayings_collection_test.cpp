#include "server/collections/sayings_collection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

namespace zorivel::sayings::collections {
namespace {

using namespace std::string_literals;

TEST(SayingsCollection, ReadsEntriesSkippingCommentsAndBlankLines) {
    const std::string text =
        "\xEF\xBB\xBF# a comment\tstill a comment\n"
        "\n"
        "Без труда не вытащишь и рыбку из пруда.\tРусская народная пословица\n"
        "   \n"
        "  Краткость — сестра таланта. \t Антон Чехов\r\n"
        "last line\twithout line end";

    const std::vector<SayingEntry> expected{
        {"Без труда не вытащишь и рыбку из пруда.", "Русская народная пословица"},
        {"Краткость — сестра таланта.", "Антон Чехов"},
        {"last line", "without line end"}};
    EXPECT_EQ(parseCollection(text).sayings, expected);
}

// The page writes them as references, which the program decodes.
TEST(SayingsCollection, TakesCharactersPastTheBasicPlaneAndTheLongestLines) {
    const std::string longest(4096, 'x');
    const std::string text = "smile \xF0\x9F\x98\x80\tAuthor\n" + longest + "\t" + longest + "\n";
    const std::vector<SayingEntry> expected{{"smile \xF0\x9F\x98\x80", "Author"},
                                            {longest, longest}};
    EXPECT_EQ(parseCollection(text).sayings, expected);
}

struct BadLineCase {
    const char* name;
    std::string line;
    std::string message;
    friend void PrintTo(const BadLineCase& c, std::ostream* os) { *os << c.name; }
};

class BadLineTest : public ::testing::TestWithParam<BadLineCase> {};

TEST_P(BadLineTest, NamesTheLineAndWhatIsWrong) {
    const BadLineCase& c = GetParam();
    // Two good lines and a comment first, so the number counts every line.
    const std::string text = "one\tA\n# comment\n\n" + c.line + "\nfive\tB\n";
    try {
        parseCollection(text);
        FAIL() << "accepted: " << c.line;
    } catch (const CollectionError& error) {
        EXPECT_EQ(error.line(), 4u);
        EXPECT_EQ(error.what(), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BadLineTest,
    ::testing::Values(
        BadLineCase{"NoTab", "a saying without author", "no tab between saying and author"},
        BadLineCase{"TwoTabs", "a\tb\tc", "more than one tab (expected: saying TAB author)"},
        BadLineCase{"EmptySaying", "\tAuthor", "empty saying"},
        BadLineCase{"SpacesOnlySaying", "   \tAuthor", "empty saying"},
        BadLineCase{"EmptyAuthor", "Saying\t", "empty author"},
        BadLineCase{"TruncatedSequence", "Слов\xD0\tAuthor", "saying: invalid UTF-8"},
        BadLineCase{"StrayContinuation", "Saying\t\x80uthor", "author: invalid UTF-8"},
        BadLineCase{"Overlong", "\xC0\xAF\tAuthor", "saying: invalid UTF-8"},
        BadLineCase{"EncodedSurrogate", "\xED\xA0\x80\tAuthor", "saying: invalid UTF-8"},
        BadLineCase{"FourByteFormPastUnicode", "\xF4\x90\x80\x80\tAuthor", "saying: invalid UTF-8"},
        BadLineCase{"OverlongFourByteForm", "\xF0\x8F\xBF\xBF\tAuthor", "saying: invalid UTF-8"},
        BadLineCase{"LongerThanTheProgramShows", std::string(4097, 'x') + "\tAuthor",
                    "saying: longer than the program shows (4097 characters, at most 4096)"},
        // Characters past U+FFFF count twice, as the program counts them.
        BadLineCase{"AuthorLongerThanTheProgramShows",
                    "Saying\t" + std::string(4096, 'x') + "\xF0\x9F\x98\x80",
                    "author: longer than the program shows (4098 characters, at most 4096)"},
        BadLineCase{"ZeroByte", "Say\0ing\tAuthor"s, "saying: control character"},
        BadLineCase{"LoneCarriageReturn", "Say\ring\tAuthor", "saying: control character"}),
    [](const auto& row) { return row.param.name; });

TEST(SayingsCollection, LoadRefusesMissingAndEmptyFiles) {
    const auto dir = std::filesystem::path(::testing::TempDir());
    EXPECT_THROW(
        loadCollections(std::vector<std::filesystem::path>{dir / "no-such-collection.tsv"}),
        SayingsSourceError);

    const auto empty = dir / "comments-only.tsv";
    std::ofstream(empty) << "# nothing but a comment\n\n";
    EXPECT_THROW(loadCollections(std::vector<std::filesystem::path>{empty}), SayingsSourceError);
}

// Writes the text to a fresh file in the test's temporary directory.
std::filesystem::path collectionFile(const std::string& name, const std::string& text) {
    const auto file = std::filesystem::path(::testing::TempDir()) / name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

TEST(SayingsCollection, SeveralFilesOfBothFormsJoinInOrder) {
    const std::vector<std::filesystem::path> files{
        collectionFile("joined-a.tsv", "Первая.\tАвтор\n"),
        collectionFile("joined-b", "Вторая\nв две строки.\n\t— Другой\n%\nТретья.\n"),
        collectionFile("joined-c.fortune", "last\tone\n")};

    const std::vector<SayingEntry> expected{
        {"Первая.", "Автор"}, {"Вторая в две строки.", "Другой"}, {"Третья.", ""}, {"last", "one"}};
    EXPECT_EQ(loadCollections(files), expected);
}

TEST(SayingsCollection, ErrorsAmongSeveralFilesNameTheFile) {
    const auto good = collectionFile("good.tsv", "fine\tAuthor\n");
    const auto badFortune = collectionFile("bad-fortune", "one\x01\n%\n\n%\ntwo\nthr\xC3\n%\n");
    const auto badLine = collectionFile("bad-line.tsv", "fine\tAuthor\nno tab\n");
    const auto empty = collectionFile("empty.tsv", "# nothing\n");

    auto errorOf = [&](const std::filesystem::path& bad) -> std::string {
        const std::vector<std::filesystem::path> files{good, bad};
        try {
            loadCollections(files);
        } catch (const SayingsSourceError& error) {
            return error.what();
        }
        return "(loaded)";
    };
    EXPECT_EQ(errorOf(badFortune),
              badFortune.string() +
                  ": no entry can be shown (line 1: control character; line 6: invalid UTF-8)");
    EXPECT_EQ(errorOf(badLine), badLine.string() + ":2: no tab between saying and author");
    EXPECT_EQ(errorOf(empty), empty.string() + ": holds no sayings");
}

TEST(SayingsCollection, BundledCollectionLoads) {
    EXPECT_GE(loadCollections(std::vector<std::filesystem::path>{ZORIVEL_BUNDLED_SAYINGS}).size(),
              60u);
}

}  // namespace
}  // namespace zorivel::sayings::collections
