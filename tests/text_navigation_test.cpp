// Cluster moves over a bounded stretch of text against QTextBoundaryFinder over the whole text,
// and the word under a double click against QTextCursor.
#include "window/text_navigation.h"
#include "window/text_model.h"
#include "window/text_unicode.h"
#include "window/text_units.h"

#include <QString>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using window::TextModel;

// `text` in UTF-16, char by char: QString::fromStdU32String drops a leading U+FEFF.
QString utf16(const std::u32string& text) {
    QString units;
    for (const char32_t c : text) {
        units += QChar::fromUcs4(c);
    }
    return units;
}

// The cluster boundaries of the whole of `text`, in code points, and the cuts of a cluster
// longer than `cluster_cut` at each multiple of it. Qt 6.4 finds boundaries inside surrogate
// pairs after U+094D, which no position of a character can stand for: left out.
std::vector<std::size_t> boundaries(const std::u32string& text) {
    const QString units = utf16(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, units);
    std::vector<std::size_t> found{0};
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        if (!units[at - 1].isHighSurrogate() || at == units.size() || !units[at].isLowSurrogate()) {
            found.push_back(static_cast<std::size_t>(
                std::count_if(units.begin(), units.begin() + at,
                              [](QChar unit) { return !unit.isLowSurrogate(); })));
        }
    }
    std::vector<std::size_t> cut{0};
    for (std::size_t i = 1; i < found.size(); ++i) {
        if (found[i] - found[i - 1] > window::cluster_cut) {
            for (std::size_t at = (found[i - 1] / window::cluster_cut + 1) * window::cluster_cut;
                 at < found[i]; at += window::cluster_cut) {
                cut.push_back(at);
            }
        }
        cut.push_back(found[i]);
    }
    return cut;
}

// The code points of `text` in hex, for a failure's message.
std::string hex(const std::u32string& text) {
    std::string out;
    for (const char32_t c : text) {
        out += QString::number(static_cast<uint>(c), 16).toStdString() + ' ';
    }
    return out;
}

void expect_moves_as_the_finder(const std::u32string& text) {
    TextModel model;
    model.assign(text);
    const std::vector<std::size_t> expected = boundaries(text);
    for (std::size_t i = 0; i + 1 < expected.size(); ++i) {
        ASSERT_EQ(window::next_cluster(model, expected[i]), expected[i + 1])
            << "from " << expected[i] << " in " << hex(text);
        ASSERT_EQ(window::previous_cluster(model, expected[i + 1]), expected[i])
            << "from " << expected[i + 1] << " in " << hex(text);
    }
}

TEST(TextNavigation, MovesByWholeClustersWhateverComesBefore) {
    const std::u32string marks(300, U'\u0301');
    const std::u32string letters(80, U'a');
    const std::u32string flags =
        U"🇷🇺🇺🇸🇫🇷🇩🇪🇯🇵🇬🇧🇮🇹🇪🇸🇨🇦🇧🇷🇮🇳🇨🇳🇰🇷🇲🇽🇸🇪🇳🇴🇫🇮🇩🇰🇵🇱🇺🇦🇨🇿🇦🇹🇨🇭🇧🇪🇳🇱🇵🇹🇬🇷🇹🇷🇮🇱🇪🇬🇿🇦🇳🇬🇰🇪🇦🇷🇨🇱🇵🇪🇨🇴🇻🇪";
    const std::u32string family = U"👩\u200d👩\u200d👧\u200d👦";
    std::u32string syllables;
    for (char32_t c = 0xAC00; c < 0xAC00 + 300; ++c) {
        syllables += c;  // LV and LVT syllables, each a cluster of its own
    }
    const std::u32string texts[] = {
        U"a" + marks + U"b",
        U"x" + flags + U"y",
        U"x🇷" + flags,  // an odd regional indicator first: every pair shifts
        std::u32string(40, U'e') + U"\u0301" + family + family + family + U"\u0301z",
        U"abc\r\ndef\r\n" + std::u32string(100, U'x') + U"\r\n",
        U"한국어 텍스트 " + std::u32string(70, U'\u1100') + U"\u1161\u11A8가",
        syllables + U"\u1100\u1161\u11A8\u11A8가\u11A8각\u11A8\u1161" + syllables,
        U"\u0600" + letters + U"\u0915\u094D\u0937z",
        U"👍🏻👍🏿🏽🏽🏽x" + std::u32string(100, U'\U0001F3FB') + U"y",
        U"\u094D😀😀",  // Qt finds a boundary inside the emoji: every key still moves
        U"\u0915\u094D😀\u094D😀a",
        U"\uFEFF\uFEFFa\uFEFF",
        U"\n\u0301\t\u0301\u2028\u0301\r\u0301\r\n\u0301\u0085\u200d😀",
    };
    for (const std::u32string& text : texts) {
        expect_moves_as_the_finder(text);
    }
}

// Random texts of what joins and what does not, in every mix. Qt tailors runs of Thai and Indic
// scripts on its own (per unit in a Thai run, per its rules after a virama), which depends on
// where the run starts: the cases above hold those.
TEST(TextNavigation, MovesAsTheFinderInRandomTexts) {
    const std::u32string pieces[] = {
        U"a",      U" ",      U"\r", U"\n",     U"\u0301", U"\u200d", U"😀",  U"👩",
        U"🏻",   U"🇷",      U"🇺",  U"\u1100", U"\u1161", U"\u11A8", U"가", U"각",
        U"\u0600", U"\uFEFF", U"ﾞ",  U"\t",     U"я",      U"\u2028",
    };
    std::mt19937 engine(5);
    for (int round = 0; round < 2000; ++round) {
        std::u32string text;
        for (int i = 0, n = 1 + static_cast<int>(engine() % 40); i < n; ++i) {
            text += pieces[engine() % std::size(pieces)];
        }
        expect_moves_as_the_finder(text);
    }
}

// A cluster longer than the cut (a base with 10,000 marks, a chain of 10,000 leading jamo, a run
// of joiners) is crossed in steps to each multiple of the cut, and back by the same; between
// Hangul syllables, which the jamo rules alone separate, every move is one syllable, even deep in
// a long run of them.
TEST(TextNavigation, CrossesAClusterLongerThanTheCutInSteps) {
    for (const char32_t joining : {U'\u0301', U'\u1100', U'\u200d'}) {
        const std::u32string run(10'000, joining);
        const std::u32string text = U"a" + run + U"가b";
        TextModel model;
        model.assign(text);
        const std::size_t end = joining == U'\u1100' ? text.size() - 1 : text.size() - 2;
        std::size_t at = joining == U'\u1100' ? 1 : 0;  // "a" is a cluster before the jamo
        while (at < end) {
            const std::size_t next = window::next_cluster(model, at);
            ASSERT_EQ(next, std::min(end, (at / window::cluster_cut + 1) * window::cluster_cut));
            ASSERT_EQ(window::previous_cluster(model, next), at);
            at = next;
        }
    }

    std::u32string syllables(1'000'000, U'\0');
    for (std::size_t i = 0; i < syllables.size(); ++i) {
        syllables[i] = static_cast<char32_t>(0xAC00 + i * 7 % 11172);
    }
    TextModel model;
    model.assign(syllables);
    for (const std::size_t at : {std::size_t{1}, std::size_t{500'000}, syllables.size() - 1}) {
        EXPECT_EQ(window::next_cluster(model, at), at + 1);
        EXPECT_EQ(window::previous_cluster(model, at), at - 1);
    }
}

// A word move looks only so far: in a line of one long word it stops there, never inside a
// cluster, and a double click's word is bounded alike.
TEST(TextNavigation, WordMovesStopWithinABoundedStretch) {
    std::u32string text(200'000, U'a');
    const std::size_t limit = std::size_t{1} << 16;
    text.insert(limit - 1, U"e\u0301\u0301");
    TextModel model;
    model.assign(text);
    EXPECT_EQ(window::next_word(model, 0), limit + 2);
    EXPECT_EQ(window::previous_word(model, text.size()), text.size() - limit);
    EXPECT_EQ(window::end_of_word(model, 0), limit + 2);
}

// The word a double click selects is QTextCursor's WordUnderCursor, clusters that start with
// punctuation or a space and go on with a mark or a joiner included.
TEST(TextNavigation, SelectsTheWordUnderTheCursorAsQTextCursor) {
    const std::u32string texts[] = {
        U"ab ,\u0301cd",        U"x .\u200d y",     U"a \u0301b", U"word, \u0301\u0301 next",
        U"(\u0301)\u0301x",     U"one\n.\u0301two", U"\u0301 a",  U"a.b-c  d\u200de!\u0308?",
        U"я\u0301з ,, \u20DDq",
    };
    for (const std::u32string& text : texts) {
        TextModel model;
        model.assign(text);
        QTextDocument document(utf16(text));
        for (std::size_t at = 0; at <= text.size(); ++at) {
            QTextCursor cursor(&document);
            cursor.setPosition(static_cast<int>(at));
            cursor.select(QTextCursor::WordUnderCursor);
            const window::TextSpan word = window::word_at(model, at);
            EXPECT_EQ(word.start, static_cast<std::size_t>(cursor.selectionStart()))
                << QString::fromStdU32String(text).toStdString() << " at " << at;
            EXPECT_EQ(word.end, static_cast<std::size_t>(cursor.selectionEnd()))
                << QString::fromStdU32String(text).toStdString() << " at " << at;
        }
    }
}

// U+FEFF is a character like any other, at a slice's start too, both ways.
TEST(TextUnits, KeepsAZeroWidthNoBreakSpaceEverywhere) {
    const std::u32string texts[] = {U"\uFEFF", U"\uFEFFa", U"\uFEFF\uFEFF😀\uFEFF", U"a\uFEFF"};
    for (const std::u32string& text : texts) {
        const QString units = window::to_qstring(text);
        EXPECT_EQ(units, utf16(text));
        EXPECT_EQ(window::to_u32(units), text);
        TextModel model;
        model.assign(text);
        for (std::size_t from = 0; from <= text.size(); ++from) {
            EXPECT_EQ(window::text_of(model, from, text.size()).toStdU32String(),
                      text.substr(from));
        }
    }
}

// Past 2^31 UTF-16 units an offset reads as the largest int that Qt's API takes, never as a
// negative one; the largest content stays within it.
TEST(TextUnits, ClampsOffsetsToQtsInt) {
    EXPECT_EQ(window::qt_int(5), 5);
    EXPECT_EQ(window::qt_int(qsizetype{1} << 31), std::numeric_limits<int>::max());
    EXPECT_EQ(window::qt_int(qsizetype{5} << 32), std::numeric_limits<int>::max());
    EXPECT_LE(2 * window::largest_content, std::size_t{std::numeric_limits<int>::max()});
}

}  // namespace
