/*
 * Checks the reading of a count from text, the drawing of random characters and indices, and the
 * sources of random words behind them. Most draw tests seed an engine with a fixed number, so a
 * failure repeats; the tests of the shared source and of the system's words check only properties
 * that hold for nearly any values. Several tests measure how much randomness a call used: an
 * engine copied or seeded alike beforehand is advanced separately, and equal states at the end
 * mean equally many words taken. Such a copy has to be made before the draw.
 */
#include "core/text_generation.h"

#include "core/character_sets.h"
#include "tests/chi_square.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

// An empty expected value means the text is refused, which differs from reading it as 0: "-0"
// gives 0, while "" gives no value.
struct CountCase {
    std::u32string text;
    std::optional<long long> expected;
};

// Makes invisible and look-alike characters readable in a failure message: a no-break space before
// 12 shows as <U+00A0>12. The buffer is large enough for eight hex digits, so even a value outside
// Unicode fits.
std::string describe(const std::u32string& text) {
    std::string out;
    for (const char32_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "<U+%04X>", static_cast<unsigned>(c));
            out += buffer;
        }
    }
    return out;
}

// Whitespace is dropped at the ends only, a sign must touch its digits, and an underscore needs a
// digit on both sides. Values outside long long are clamped to the nearer limit, not refused.
TEST(ParseCount, ReadsExactlyTheWholeNumbers) {
    // Length alone must not decide the result: 300 nines clamp to LLONG_MAX, but 300 zeros and a 5
    // still give 5. Nines followed by x give no value, so reading has to go on to the end after
    // the limit is reached.
    const std::u32string nines(300, U'9');
    const std::u32string zeros(300, U'0');
    const CountCase cases[] = {
        {U"12", 12},
        {U"  12  ", 12},
        {U"+12", 12},
        {U"012", 12},
        {U"1_2", 12},
        {U"-5", -5},
        {U"-0", 0},
        {U"007", 7},
        {U"-1_2", -12},
        {U"1_000_000", 1'000'000},
        {U"\uFF11\uFF12", 12},                      // full-width
        {U"\u0661\u0662", 12},                      // Arabic-Indic
        {U"1\uFF12\u0663", 123},                    // scripts mixed
        {U"\U0001D7CF\U0001D7CE", 10},              // astral mathematical digits
        {U"\u00A012\u00A0", 12},                    // no-break spaces
        {U"\t\n\v\f\r12\x1C\x1D\x1E\x1F\x85", 12},  // controls that count as whitespace
        {U"\u1680\u2000\u200A\u202F\u205F\u3000 7\u2028\u2029", 7},
        {U"9223372036854775807", LLONG_MAX},
        {U"9223372036854775808", LLONG_MAX},
        {U"-9223372036854775807", -LLONG_MAX},
        {U"-9223372036854775808", LLONG_MIN},
        {U"-9223372036854775809", LLONG_MIN},
        {nines, LLONG_MAX},
        {U"-" + nines, LLONG_MIN},
        {zeros + U"5", 5},
        {U"", std::nullopt},
        {U"   ", std::nullopt},
        {U"\u00A0", std::nullopt},
        {U"12abc", std::nullopt},
        {U"1.0", std::nullopt},
        {U"1,0", std::nullopt},
        {U"1e3", std::nullopt},
        {U"0x10", std::nullopt},
        {U"1 000", std::nullopt},
        {U"1\u00A0000", std::nullopt},
        {U"1__2", std::nullopt},
        {U"_1", std::nullopt},
        {U"1_", std::nullopt},
        {U"_", std::nullopt},
        {U"+_1", std::nullopt},
        {U"++5", std::nullopt},
        {U"+-5", std::nullopt},
        {U"5-", std::nullopt},
        {U"+", std::nullopt},
        {U"-", std::nullopt},
        {U"+ 5", std::nullopt},
        {U"- 5", std::nullopt},
        {U"\u22125", std::nullopt},   // typographic minus
        {U"\u200B12", std::nullopt},  // zero-width space
        {U"12\u200B", std::nullopt},
        {U"\uFEFF12", std::nullopt},  // byte order mark
        {U"\u00B2", std::nullopt},    // superscript two: a number, but no decimal digit
        {U"\u216B", std::nullopt},    // roman numeral twelve
        {nines + U"x", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core::parse_count(c.text), c.expected) << describe(c.text);
    }
}

TEST(DrawRandomString, NoCountDrawsNothing) {
    core::mt19937 engine(7);
    const core::mt19937 before = engine;
    // LLONG_MIN is here because it has no positive counterpart and would turn into a huge length
    // if converted to unsigned.
    for (const long long count : {0LL, -5LL, LLONG_MIN}) {
        EXPECT_EQ(core::draw_random_string(core::only_number, count, engine), U"") << count;
    }
    // Even an empty result must leave the engine untouched, or later text from the same seed would
    // shift.
    EXPECT_EQ(engine, before);
}

TEST(DrawRandomString, DrawsCountCharactersOfTheSetOneDrawEach) {
    for (const auto& [key, characters] : core::character_sets) {
        core::mt19937 engine(11);
        core::mt19937 expected_engine = engine;
        const auto text = core::draw_random_string(characters, 500, engine);
        EXPECT_EQ(text.size(), 500u) << key;
        for (const char32_t c : text) {
            ASSERT_NE(characters.find(c), std::u32string_view::npos) << key;
        }
        // Skipping exactly 500 words must reach the same state, so a draw that threw a word away
        // and took another would fail here, even with the right text length.
        expected_engine.discard(500);
        EXPECT_EQ(engine, expected_engine) << key;
    }
}

// Pins the engine-to-index mapping, so the same seed gives the same text on every library.
TEST(DrawRandomString, GivesTheKnownTextForAFixedSeed) {
    // The C++ standard fixes the 10000th output of a default-seeded mt19937, so this checks the
    // library's engine before the texts below are compared.
    std::mt19937 standard;
    standard.discard(9999);
    EXPECT_EQ(standard(), 4123659995u);

    core::mt19937 engine(20261218);
    EXPECT_EQ(core::draw_random_string(core::characters_en_minus, 40, engine),
              U"fn}%mH4BG02,rx>5c_)\")5y6vU}i2)*jz]F&i12M");
    // Seeding again restarts the stream, so the second text does not depend on how many words the
    // first one took.
    engine.seed(20261218);
    EXPECT_EQ(core::draw_random_string(core::characters_ru_plus, 40, engine),
              U" н}!мГЬэВ5Ъ. ш\"Эв*&,*ЮщЮцТ{иЩ&%къ[В$иШЩИ");
}

// Each character comes up in proportion to the positions it holds: spaces several times as
// often as a letter, the double quote of "ru-" twice as often as the exclamation mark.
TEST(DrawRandomString, IsUniformOverPositions) {
    core::mt19937 engine(424242);
    for (const auto& [key, characters] : core::character_sets) {
        // The number of draws grows with the set, so each position expects 2000 hits whatever the
        // size of the set.
        const long long draws = 2000 * static_cast<long long>(characters.size());
        const auto text = core::draw_random_string(characters, draws, engine);
        const auto result = chi_square_over_positions(characters, text);
        EXPECT_FALSE(result.foreign) << key;
        EXPECT_LT(result.statistic, chi_square_limit(result.degrees)) << key;
    }
}

// A biased mapping, such as a plain modulo of a narrow value, is caught by the same statistic.
TEST(DrawRandomString, ChiSquareLimitRejectsAnOffByOneBias) {
    std::mt19937 engine(5);
    std::map<int, long long> seen;
    for (int i = 0; i < 20000; ++i) {
        // Remainders 0 to 10 are folded onto ten indices, and 10 lands on 0. Of 20000 draws, index
        // 0 gets about 3636 and the others about 1818 each, against 2000 expected, which puts the
        // statistic near 1490. Ten indices leave 9 degrees of freedom.
        ++seen[static_cast<int>(engine() % 11) % 10];  // index 0 twice as likely
    }
    double chi_square = 0;
    for (const auto& [index, count] : seen) {
        const double difference = static_cast<double>(count) - 2000.0;
        chi_square += difference * difference / 2000.0;
    }
    EXPECT_GT(chi_square, chi_square_limit(9));
}

// The reference has to be the same object on each call, since callers share one stream. The state
// is copied before the engine is advanced; the last check then sees the change through a new call.
TEST(RandomSource, IsOneEngineSeededFromEntropy) {
    core::mt19937& engine = core::random_source();
    EXPECT_EQ(&core::random_source(), &engine);
    core::mt19937 default_seeded;
    const core::mt19937 state = engine;
    EXPECT_NE(state, default_seeded);
    engine();
    EXPECT_NE(core::random_source(), state) << "successive draws continue the stream";
}

}  // namespace

namespace {

// The window's draw into a caller's buffer is the same stream as the text it makes.
TEST(DrawIndices, AreThePositionsOfTheDrawnText) {
    for (const auto& [key, characters] : core::character_sets) {
        core::mt19937 engine(20261218);
        core::mt19937 same = engine;
        // One byte per index limits this form to sets of at most 256 characters.
        std::array<std::uint8_t, 300> indices{};
        core::draw_indices(std::span(indices.data(), indices.size()),
                           static_cast<std::uint32_t>(characters.size()), engine);
        std::u32string text;
        for (const auto index : indices) {
            // Checked before the lookup, because indexing a string view past its end is undefined.
            ASSERT_LT(index, characters.size()) << key;
            text += characters[index];
        }
        EXPECT_EQ(text, core::draw_random_string(characters, 300, same)) << key;
        EXPECT_EQ(engine, same) << key;
    }
}

// The expected k is the largest with n to the power k no more than 2^32. For 90, the fourth power
// is 65,610,000 and the fifth about 5.9 billion, so 4 fit; 256 and 65536 reach 2^32 exactly and
// still count. For 1 any power would fit, and the answer is set to 1.
TEST(DrawPackedIndices, TakesAsManyIndicesFromAWordAsFit) {
    const std::pair<std::uint32_t, int> cases[] = {
        {1, 1},
        {2, 32},
        {3, 20},
        {10, 9},
        {52, 5},
        {66, 5},
        {90, 4},
        {113, 4},
        {256, 4},
        {257, 3},
        {65536, 2},
        {65537, 1},
        {4'294'967'295u, 1},
    };
    for (const auto& [n, k] : cases) {
        EXPECT_EQ(core::indices_per_word(n), k) << n;
    }
}

// Any length, including the tail shorter than one word's worth, fills with indices below n from
// as few words as the packing allows.
TEST(DrawPackedIndices, FillsAnyLengthFromFewWords) {
    for (const std::uint32_t n : {1u, 2u, 10u, 66u, 90u, 113u, 256u}) {
        const auto k = static_cast<std::size_t>(core::indices_per_word(n));
        // The lengths lie on both sides of one word's worth, and the last leaves a tail after many
        // full words. For n = 1, k - 1 is 0 and simply repeats the empty case.
        for (const std::size_t length :
             {std::size_t{0}, std::size_t{1}, k - 1, k, k + 1, 1000 * k + 3}) {
            std::mt19937 engine(99);
            // The filler is above every n tried, so a slot left unwritten fails the range check
            // below.
            std::vector<std::uint16_t> indices(length, 0xFFFF);
            core::draw_packed_indices(std::span(indices), n, engine);
            for (const auto index : indices) {
                ASSERT_LT(index, n) << n << " " << length;
            }
            std::mt19937 words(99);
            std::size_t taken = 0;
            // Replays the same seed word by word until the states meet, which counts the words the
            // fill took. For length 0 they are equal at once and the count stays 0.
            while (words != engine) {
                words();
                ++taken;
            }
            // Length divided by k, rounded up. With n = 66, k is 5 and length 5003 needs 1001
            // words; the limit below then allows 1001 + 250 + 2 = 1253.
            const std::size_t needed = (length + k - 1) / k;
            EXPECT_GE(taken, needed) << n << " " << length;
            EXPECT_LE(taken, needed + needed / 4 + 2) << n << " " << length;  // few rejections
        }
    }
}

TEST(SystemRandom, GivesFreshWordsOverEveryBit) {
    static_assert(core::word_engine<core::system_random>);
    core::system_random first;
    core::system_random second;
    // A bit stuck at 0 would stay clear in any, and a bit stuck at 1 would stay set in all; hence
    // the starting values of no bits and all bits.
    std::uint32_t any = 0;
    std::uint32_t all = UINT32_MAX;
    bool differ = false;
    for (int i = 0; i < 10'000; ++i) {  // more than one block of words
        const std::uint32_t word = first();
        any |= word;
        all &= word;
        // Once a pair of words has differed, the second source is no longer asked, because ||
        // stops at the first true operand.
        differ = differ || word != second();
    }
    EXPECT_EQ(any, UINT32_MAX);
    EXPECT_EQ(all, 0u);
    EXPECT_TRUE(differ);
}

}  // namespace
