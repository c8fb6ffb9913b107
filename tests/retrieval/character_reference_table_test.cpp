// The committed tables against the script that writes them: the file is
// the script's output to the byte, holds data only, and the decoder's C1
// replacements are the script's, one by one.
#include "retrieval/character_reference_table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "retrieval/character_references.h"
#include "tests/support/child_process.h"

namespace zorivel {
namespace {

using namespace std::chrono_literals;

const std::string kSource = ZORIVEL_SOURCE_DIR;

// The script run by Debian's python3, as its own documentation says.
std::string generatorOutput() {
    zorivel::testing::ChildProcess generator(
        {"/usr/bin/python3", kSource + "/scripts/generate-character-references"});
    const auto status = generator.waitForExit(60s);
    EXPECT_EQ(status, 0) << generator.readErrors();
    return generator.out();
}

std::string committedTable() {
    std::ifstream in(kSource + "/retrieval/character_reference_table.cpp", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The 32 values the output gives for 0x80 to 0x9F.
std::vector<char32_t> c1Table(const std::string& output) {
    const auto start = output.find("kC1Replacements{{");
    const auto end = output.find("}};", start);
    EXPECT_NE(start, std::string::npos);
    const std::string block = output.substr(start, end - start);
    std::vector<char32_t> values;
    const std::regex hex("0x([0-9A-F]{4})");
    for (std::sregex_iterator it(block.begin(), block.end(), hex), done; it != done; ++it) {
        values.push_back(static_cast<char32_t>(std::stoul((*it)[1].str(), nullptr, 16)));
    }
    return values;
}

class CharacterReferenceTableTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { output_ = new std::string(generatorOutput()); }
    static void TearDownTestSuite() { delete output_; }
    static std::string* output_;
};
std::string* CharacterReferenceTableTest::output_ = nullptr;

TEST_F(CharacterReferenceTableTest, CommittedFileIsTheGeneratorsOutput) {
    ASSERT_FALSE(output_->empty());
    EXPECT_EQ(committedTable(), *output_)
        << "run scripts/generate-character-references > retrieval/character_reference_table.cpp";
}

// No Python version (the same tables give the same file whichever Python
// writes it) and no code: the lookups live in the header.
TEST_F(CharacterReferenceTableTest, GeneratedFileHoldsDataOnly) {
    EXPECT_FALSE(std::regex_search(*output_, std::regex("Python [0-9]"))) << *output_;
    EXPECT_EQ(output_->find("return"), std::string::npos);
    EXPECT_EQ(output_->find('('), output_->find("(html.entities"));
}

TEST_F(CharacterReferenceTableTest, C1ReplacementsAreTheGeneratorsEveryOne) {
    const std::vector<char32_t> table = c1Table(*output_);
    ASSERT_EQ(table.size(), 32u);
    for (char32_t i = 0; i < 32; ++i) {
        const char32_t value = 0x80 + i;
        EXPECT_EQ(c1Replacement(value), table[i]) << std::hex << static_cast<unsigned>(value);
        EXPECT_EQ(numericReferenceCharacter(value), table[i])
            << std::hex << static_cast<unsigned>(value);
        // And through the decoder, as the page's text reaches it.
        const std::u16string decoded =
            decodeCharacterReferences(u"&#x" + std::u16string(1, u"0123456789ABCDEF"[value >> 4]) +
                                      std::u16string(1, u"0123456789ABCDEF"[value & 0xF]) + u";");
        EXPECT_EQ(decoded, std::u16string(1, static_cast<char16_t>(table[i])))
            << std::hex << static_cast<unsigned>(value);
    }
    // Just outside the range nothing is replaced.
    EXPECT_EQ(c1Replacement(0x7F), char32_t{0x7F});
    EXPECT_EQ(c1Replacement(0xA0), char32_t{0xA0});
}

TEST_F(CharacterReferenceTableTest, NamesAreTheGeneratorsCount) {
    const std::regex entry(R"(\{"[^"]+", 0x)");
    const auto count = std::distance(std::sregex_iterator(output_->begin(), output_->end(), entry),
                                     std::sregex_iterator());
    EXPECT_EQ(static_cast<std::size_t>(count), namedCharacterReferences().size());
}

}  // namespace
}  // namespace zorivel
