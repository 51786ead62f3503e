// Cluster moves over a bounded stretch of text against QTextBoundaryFinder over the whole text.
#include "window/text_navigation.h"
#include "window/text_model.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using window::TextModel;

// The cluster boundaries of the whole of `text`, in code points.
std::vector<std::size_t> boundaries(const std::u32string& text) {
    const QString units = QString::fromStdU32String(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, units);
    std::vector<std::size_t> found{0};
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        found.push_back(units.left(at).toStdU32String().size());
    }
    return found;
}

TEST(TextNavigation, MovesByWholeClustersHoweverLongAndWhateverComesBefore) {
    const std::u32string marks(300, U'\u0301');
    const std::u32string flags =
        U"🇷🇺🇺🇸🇫🇷🇩🇪🇯🇵🇬🇧🇮🇹🇪🇸🇨🇦🇧🇷🇮🇳🇨🇳🇰🇷🇲🇽🇸🇪🇳🇴🇫🇮🇩🇰🇵🇱🇺🇦🇨🇿🇦🇹🇨🇭🇧🇪🇳🇱🇵🇹🇬🇷🇹🇷🇮🇱🇪🇬🇿🇦🇳🇬🇰🇪🇦🇷🇨🇱🇵🇪🇨🇴🇻🇪";
    const std::u32string family = U"👩\u200d👩\u200d👧\u200d👦";
    const std::u32string texts[] = {
        U"a" + marks + U"b",
        U"x" + flags + U"y",
        U"x🇷" + flags,  // an odd regional indicator first: every pair shifts
        std::u32string(40, U'e') + U"\u0301" + family + family + family + U"\u0301z",
        U"abc\r\ndef\r\n" + std::u32string(100, U'x') + U"\r\n",
        U"한국어 텍스트 " + std::u32string(70, U'\u1100') + U"\u1161\u11A8가",
        U"\u0600" + std::u32string(80, U'a') + U"\u0915\u094D\u0937z",
    };
    for (const std::u32string& text : texts) {
        TextModel model;
        model.assign(text);
        const std::vector<std::size_t> expected = boundaries(text);
        for (std::size_t i = 0; i + 1 < expected.size(); ++i) {
            ASSERT_EQ(window::next_cluster(model, expected[i]), expected[i + 1])
                << "from " << expected[i];
            ASSERT_EQ(window::previous_cluster(model, expected[i + 1]), expected[i])
                << "from " << expected[i + 1];
        }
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

}  // namespace
