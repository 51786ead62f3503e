/*
 * Pins down the character sets, the lookup by key, the menu order and the help text. A
 * parameterised table fixes each set's measurements, and a separate test rebuilds the contents
 * from code points and marks, so an accidental edit to a literal shows up in at least one of them.
 * The comparisons are exact and sensitive to order, because a position in a set decides which
 * character a drawn index gives.
 */
#include "core/character_sets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::string_view_literals;

std::u32string without_spaces(std::u32string_view text) {
    std::u32string result;
    // Drops only U+0020 and keeps the order, so a set with spaces can be compared directly with
    // its spaceless counterpart.
    std::ranges::copy_if(text, std::back_inserter(result), [](char32_t c) { return c != U' '; });
    return result;
}

std::vector<std::size_t> space_positions(std::u32string_view text) {
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == U' ') {
            // Positions count from one, so a space at the very end of the 67-character "en" set is
            // reported as 67.
            positions.push_back(i + 1);
        }
    }
    return positions;
}

// The alphabets built from their code points, independently of the literals under test.
std::u32string latin_letters() {
    // Lower case comes first, as in the sets: the results are compared as strings, not as
    // collections of letters.
    std::u32string letters;
    for (char32_t c = U'a'; c <= U'z'; ++c)
        letters += c;
    for (char32_t c = U'A'; c <= U'Z'; ++c)
        letters += c;
    return letters;
}

std::u32string russian_letters() {
    std::u32string letters;
    // Each pass makes one case, starting from the code point of small or capital а.
    for (const char32_t base : {U'\u0430', U'\u0410'}) {
        const char32_t yo = base == U'\u0430' ? U'\u0451' : U'\u0401';
        // The 32 letters are contiguous in Unicode, but ё lies outside that run, at U+0451 or
        // U+0401, and is put in by hand. That makes 33 letters a case and 66 in all, the length of
        // "rulit".
        for (char32_t c = base; c < base + 32; ++c) {
            letters += c;
            if (c == base + 5)
                letters += yo;  // ё follows е
        }
    }
    return letters;
}

// One set's expected measurements. `length` counts repeats and `distinct` does not; `spaces` holds
// positions counted from one, in the form space_positions returns.
struct SetCase {
    std::string_view key;
    std::u32string_view characters;
    std::size_t length;
    std::size_t distinct;
    std::vector<std::size_t> spaces;
    long apostrophes;
    long quotes;
};

// GoogleTest finds this by argument-dependent lookup and prints the key in failure messages
// instead of a dump of the struct.
void PrintTo(const SetCase& c, std::ostream* out) {
    *out << '"' << c.key << '"';
}

class CharacterSet : public testing::TestWithParam<SetCase> {};

TEST_P(CharacterSet, HasItsLengthSpacesAndMarks) {
    const auto& c = GetParam();
    EXPECT_EQ(c.characters.size(), c.length);
    // Building a std::set merges repeated characters, so its size is the number of different ones.
    // Repeats matter because they make a character likelier to be drawn.
    EXPECT_EQ(std::set<char32_t>(c.characters.begin(), c.characters.end()).size(), c.distinct);
    EXPECT_EQ(space_positions(c.characters), c.spaces);
    EXPECT_EQ(std::ranges::count(c.characters, U'\''), c.apostrophes);
    EXPECT_EQ(std::ranges::count(c.characters, U'"'), c.quotes);
}

TEST_P(CharacterSet, IsFoundByItsKey) {
    // Compares the characters, not addresses, so the lookup may return any view with equal
    // contents.
    EXPECT_EQ(core::find_character_set(GetParam().key), GetParam().characters);
}

// The numbers can be checked by hand: "en" is 52 letters, 8 marks and 7 spaces, so 67 long, with
// 52 + 8 + 1 = 61 different characters. In "ru-", 66 letters, 10 digits and 28 marks give 104, but
// the quote occurs twice, so 103 are distinct.
INSTANTIATE_TEST_SUITE_P(
    AllNine, CharacterSet,
    testing::Values(
        SetCase{"en", core::characters_en, 67, 61, {8, 18, 27, 35, 48, 57, 67}, 0, 1},
        SetCase{"en+", core::characters_en_plus, 97, 91, {8, 18, 22, 35, 48, 57, 97}, 1, 1},
        SetCase{"en-", core::characters_en_minus, 90, 90, {}, 1, 1},
        SetCase{"enlit", core::characters_en_liter_only, 52, 52, {}, 0, 0},
        SetCase{"ru", core::characters_ru, 82, 75, {8, 14, 23, 28, 37, 44, 60, 82}, 0, 1},
        SetCase{
            "ru+", core::characters_ru_plus, 113, 104, {8, 14, 23, 28, 37, 44, 60, 111, 113}, 0, 2},
        SetCase{"ru-", core::characters_ru_minus, 104, 103, {}, 0, 2},
        SetCase{"rulit", core::characters_ru_liter_only, 66, 66, {}, 0, 0},
        SetCase{"num", core::only_number, 10, 10, {}, 0, 0}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names. Replacing the
        // signs with different letters keeps "en", "enp" and "enm" apart, as names within a suite
        // must be unique.
        std::string name(info.param.key);
        std::ranges::replace(name, '+', 'p');
        std::ranges::replace(name, '-', 'm');
        return name;
    });

TEST(CharacterSets, AreBuiltFromTheAlphabetsDigitsAndMarks) {
    constexpr auto digits = U"1234567890"sv;
    constexpr auto latin_marks = U"!@#$%^&*()_+-=[]{};':\",./<>?"sv;
    constexpr auto russian_marks = U"!@#$%^&*()_+-=[]{};:\",./<>?\""sv;
    constexpr auto short_marks = U"();:\"?,."sv;

    EXPECT_EQ(core::characters_en_liter_only, latin_letters());
    EXPECT_EQ(core::characters_ru_liter_only, russian_letters());
    EXPECT_EQ(core::only_number, digits);
    // The parts are joined in the order letters, digits, marks, so moving a mark within the
    // literal fails even though the lengths stay the same.
    EXPECT_EQ(core::characters_en_minus,
              latin_letters() + std::u32string(digits) + std::u32string(latin_marks));
    EXPECT_EQ(core::characters_ru_minus,
              russian_letters() + std::u32string(digits) + std::u32string(russian_marks));
    // With spaces removed, each plus set must equal its minus set, so the two literals have to be
    // changed together.
    EXPECT_EQ(without_spaces(core::characters_en_plus), core::characters_en_minus);
    EXPECT_EQ(without_spaces(core::characters_ru_plus), core::characters_ru_minus);
    // These two sets hold letters and the short marks but no digits.
    EXPECT_EQ(without_spaces(core::characters_en), latin_letters() + std::u32string(short_marks));
    EXPECT_EQ(without_spaces(core::characters_ru), russian_letters() + std::u32string(short_marks));
}

TEST(CharacterSets, ChoicesAreTheNineKeysInMenuOrder) {
    const std::vector<std::string_view> expected = {"en-", "en+", "en",    "enlit", "ru-",
                                                    "ru+", "ru",  "rulit", "num"};
    // Comparing whole vectors checks the order and the count as well as the keys.
    EXPECT_EQ(std::vector(core::alphabet_choices.begin(), core::alphabet_choices.end()), expected);
    // Ties the menu to the lookup: a choice that the lookup does not know would throw here, and an
    // empty set would fail.
    for (const auto key : core::alphabet_choices) {
        EXPECT_FALSE(core::find_character_set(key).empty()) << key;
    }
}

// Keys must match exactly, in case, spaces and length. The sv suffix keeps the null character in
// "en\0", giving a view of three characters, so a lookup that stopped at the null would wrongly
// take it for "en".
TEST(CharacterSets, OtherStringsAreNoKeys) {
    for (const auto key :
         {""sv, "EN"sv, "En-"sv, "en "sv, " en"sv, "ru+ "sv, "numbers"sv, "en\0"sv, "лит"sv}) {
        EXPECT_THROW(core::find_character_set(key), std::invalid_argument) << key;
    }
    // The loop above already proves that "EN" throws, so this block only checks that the message
    // quotes the rejected key.
    try {
        core::find_character_set("EN");
    } catch (const std::invalid_argument& error) {
        EXPECT_NE(std::string(error.what()).find("\"EN\""), std::string::npos);
    }
}

TEST(HelpText, HasItsThirteenLinesExactly) {
    const std::vector<std::u32string> expected = {
        U"Доступные наборы символов:",
        U"",
        U"en- - заглавные и строчные буквы латинского алфавита, цифры и спецсимволы без пробелов",
        U"en+ - заглавные и строчные буквы латинского алфавита, пробелы, цифры и основные "
        U"спецсимволы",
        U"en - заглавные и строчные буквы латинского алфавита, пробелы и эти [;:\"?,.] символы",
        U"enlit - только заглавные и строчные буквы латинского алфавита без пробелов",
        U"",
        U"ru- - заглавные и строчные буквы русского алфавита, цифры и спецсимволы без пробелов",
        U"ru+ - заглавные и строчные буквы русского алфавита,пробелы, цифры и основные спецсимволы",
        U"ru - заглавные и строчные буквы русского алфавита, пробелы и эти [;:\"?,.] символы",
        U"rulit - только заглавные и строчные буквы русского алфавита без пробелов",
        U"",
        U"num - только цифры без пробелов",
    };
    const std::u32string& text = core::help_text();
    // The size is in char32_t units, one per code point whatever the alphabet, and includes the
    // line breaks.
    EXPECT_EQ(text.size(), 728u);
    std::vector<std::u32string> lines;
    std::size_t start = 0;
    // Empty lines are kept as empty strings, since two adjacent breaks give a piece of length
    // zero.
    for (std::size_t end; (end = text.find(U'\n', start)) != std::u32string::npos;
         start = end + 1) {
        lines.emplace_back(text, start, end - start);
    }
    // The piece after the last break is added separately; were the text to end with a break, this
    // would be a fourteenth, empty line and the comparison would fail.
    lines.emplace_back(text, start);
    EXPECT_EQ(lines, expected);
    // Equal addresses show that a second call returns the same string object rather than a fresh
    // copy.
    EXPECT_EQ(&core::help_text(), &text) << "built once";
}

}  // namespace
