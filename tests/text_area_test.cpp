// The output area on its own: rows against QTextLayout, and editing by keys and the mouse as
// QPlainTextEdit does it.
#include "window/text_area.h"

#include "allocation_faults.h"
#include "core/character_sets.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleHints>
#include <QTest>
#include <QTextLayout>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using window::TextArea;
using namespace Qt::StringLiterals;

class Area : public testing::Test {
protected:
    TextArea area;

    Area() {
        area.setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 10));
        area.resize(400, 200);
        area.show();
        area.setFocus();
        QApplication::processEvents();
    }

    void set(std::u32string_view text, std::size_t caret = 0) {
        area.set_text(text);
        area.set_caret(caret);
    }

    // The row starts as QTextLayout wraps each line of the text anywhere at the area's width.
    std::vector<std::size_t> layout_row_starts(const QString& text) const {
        std::vector<std::size_t> starts;
        std::size_t paragraph_start = 0;  // in code points
        const qreal width = area.viewport()->width() - 8;
        for (const QString& paragraph : text.split(u'\n')) {
            QTextLayout layout(paragraph, area.font());
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAnywhere);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                starts.push_back(paragraph_start +
                                 QStringView(paragraph).left(line.textStart()).toUcs4().size());
            }
            layout.endLayout();
            paragraph_start += static_cast<std::size_t>(paragraph.toUcs4().size()) + 1;
        }
        return starts;
    }

    // An image of the viewport with nothing on it, and how a selection is drawn.
    QImage blank_viewport() const {
        QImage blank(area.viewport()->size() * area.devicePixelRatio(), QImage::Format_RGB32);
        blank.setDevicePixelRatio(area.devicePixelRatio());
        blank.fill(area.palette().color(QPalette::Base));
        return blank;
    }
    QTextCharFormat selection_format() const {
        QTextCharFormat selected;
        selected.setBackground(area.palette().brush(QPalette::Highlight));
        selected.setForeground(area.palette().brush(QPalette::HighlightedText));
        return selected;
    }

    // The viewport as each row laid out alone with QTextLayout in the area's font shows it, the
    // selection from `from` to `to` included.
    QImage painted_by_layouts(std::size_t from, std::size_t to) const {
        QImage expected = blank_viewport();
        QPainter painter(&expected);
        painter.setPen(area.palette().color(QPalette::Text));
        const QTextCharFormat selected = selection_format();
        const int row_height = area.view().row_height();
        for (std::size_t row = 0; area.row_exists(row); ++row) {
            const std::size_t start = area.row_start(row);
            const std::size_t end = area.row_end(row);
            QTextLayout layout(area.text_of(start, end), area.font());
            QTextOption option;
            option.setWrapMode(QTextOption::NoWrap);
            option.setTabStopDistance(area.rows().tab_stop());
            layout.setTextOption(option);
            layout.beginLayout();
            layout.createLine().setLineWidth(1e6);
            layout.endLayout();
            QList<QTextLayout::FormatRange> ranges;
            const std::size_t first = std::clamp(from, start, end);
            const std::size_t last = std::clamp(to, start, end);
            if (first < last) {
                ranges.append({static_cast<int>(area.text_of(start, first).size()),
                               static_cast<int>(area.text_of(first, last).size()), selected});
            }
            layout.draw(&painter, QPointF(4, 4 + static_cast<int>(row) * row_height), ranges);
        }
        painter.end();
        return expected;
    }

    // Which of the rows starting at `starts`, as the area's text is laid out, holds `position`:
    // at a wrap a position starts the next row; at the end of the text it stays on the row it
    // ends.
    std::size_t row_holding(const std::vector<std::size_t>& starts, std::size_t position) const {
        const window::TextModel& text = area.model();
        const auto at = std::ranges::upper_bound(starts, position) - 1;
        const bool wrap_at_end = position == text.size() && position > 0 && *at == position &&
                                 text.at(text.size() - 1) != U'\n';
        return static_cast<std::size_t>(at - starts.begin()) - (wrap_at_end ? 1 : 0);
    }

    // From the first row, whatever its number: after a far jump rows are not numbered from 0.
    std::vector<std::size_t> area_row_starts() const {
        std::vector<std::size_t> starts;
        for (std::size_t row = area.row_of(0); area.row_exists(row); ++row) {
            starts.push_back(area.row_start(row));
        }
        return starts;
    }
};

std::u32string repeated(std::u32string_view text, int times) {
    std::u32string all;
    for (int i = 0; i < times; ++i) {
        all += text;
    }
    return all;
}

// Texts of one-cell characters are wrapped by arithmetic, others through the row index; both
// break where QTextLayout would, and never inside a grapheme cluster.
TEST_F(Area, BreaksRowsWhereQTextLayoutDoes) {
    // Rows come from each character's own advance: a font that kerns (as a fallback font for
    // Hebrew may) can move QTextLayout's breaks, so Hebrew is given a font of its own.
    const struct {
        const char* what;
        std::u32string text;
        std::optional<bool> monospaced;  // unknown where the machine's fonts decide
        const char* family = "DejaVu Sans Mono";
    } cases[] = {
        {"ru-", repeated(core::characters_ru_minus, 5), true},
        {"num", repeated(core::only_number, 30), true},
        {"a pasted line feed",
         repeated(core::characters_en_minus, 2) + U"\n" + repeated(core::characters_en_minus, 3),
         false},
        {"line feeds at the ends", U"\nab\n\n" + repeated(U"xyz", 40) + U"\n", false},
        {"tabs", repeated(U"ab\tcdefghijk\t", 20), false},
        {"combining marks", repeated(U"е\u0301ж\u0308", 60), false},
        {"emoji", repeated(U"😀a👍🏽b", 40), false},
        {"CJK", repeated(U"漢字かな", 40), std::nullopt},
        {"Hebrew", repeated(U"שלוםעולם", 40), false, "Liberation Mono"},
        {"ru+, spaces hanging at wraps", repeated(core::characters_ru_plus, 6), false},
        {"en+", repeated(core::characters_en_plus, 6), false},
        {"runs of spaces", repeated(U"abc" + std::u32string(70, U' ') + U"d", 4), false},
        {"spaces starting a line", U"x\n" + std::u32string(130, U' ') + U"abc", false},
        {"spaces before a line feed", repeated(U"abcdefghij      \n", 20), false},
        {"a tab hanging before a line feed",
         repeated(std::u32string(46, U'x') + U"\t\n" + std::u32string(45, U'y') + U" \t\n", 5),
         false},
        {"a zero-width first character",
         repeated(U"\u200B", 1) + repeated(core::characters_en_minus, 3), false},
    };
    for (const auto& c : cases) {
        area.setFont(QFont(QString::fromLatin1(c.family), 10));
        set(c.text);
        if (c.monospaced) {
            EXPECT_EQ(area.is_monospaced(), *c.monospaced) << c.what;
        }
        EXPECT_EQ(area_row_starts(), layout_row_starts(area.text())) << c.what;
        // Edits re-index only from where they are; the rows must come out as if laid out anew.
        area.set_caret(area.model().size() / 2);
        area.insert_text(U"\nxx");
        EXPECT_EQ(area_row_starts(), layout_row_starts(area.text())) << c.what << ", inserted";
        area.remove_text(3, 10);
        EXPECT_EQ(area_row_starts(), layout_row_starts(area.text())) << c.what << ", removed";
    }
}

// After an edit the rows after it are taken back from before once the new rows meet them: they
// must come out as a fresh layout of the edited text would have them.
TEST_F(Area, KeepsRowsAsQTextLayoutAcrossEdits) {
    set(repeated(core::characters_ru_plus, 12));
    std::mt19937 engine(7);
    const std::u32string inserts[] = {U" ", U"  ", U"ж", U"\n", U"\t", U"😀", U"abc def"};
    for (int step = 0; step < 200; ++step) {
        area_row_starts();  // the whole index, so that the edit has rows after it to keep
        const std::size_t at = engine() % (area.model().size() + 1);
        if (engine() % 3 == 0) {
            area.remove_text(at, at + engine() % 5);
        } else {
            area.set_caret(at);
            area.insert_text(inserts[engine() % std::size(inserts)]);
        }
        ASSERT_EQ(area_row_starts(), layout_row_starts(area.text()))
            << "step " << step << " at " << at;
    }
}

TEST_F(Area, RowsOfOneCellCharactersAreFullColumns) {
    set(repeated(core::characters_ru_minus, 9));
    const QFontMetricsF metrics(area.font());
    const auto columns =
        static_cast<std::size_t>((area.viewport()->width() - 8) / metrics.horizontalAdvance(u'а'));
    EXPECT_TRUE(area.is_monospaced());
    EXPECT_EQ(area.row_count(), (area.model().size() + columns - 1) / columns);
    EXPECT_EQ(area.row_start(3), 3 * columns);
    EXPECT_EQ(area.row_end(3), 4 * columns);
}

// At a wrap a position ends one row and starts the next: it is the next row's first character,
// wherever the caret happens to be shown.
// Far into a text of many short rows (runs of line feeds, one line repeated, lines that vary),
// rows looked at out of order and the caret's row after Ctrl+End are where QTextLayout puts
// them, and stay so after edits in the middle of those runs.
TEST_F(Area, FindsRowsFarIntoManyShortRowsAsQTextLayout) {
    std::mt19937 engine(11);
    const std::u32string lines[] = {
        U"",      U"a",
        U"ab\tc", U"😀е\u0301",
        U"漢字",  std::u32string(150, U'x') + U" yz",
        U"  ",    U"abc def ghi jkl mno pqr stu vwx yz abc def ghi jkl mno pqr"};
    std::u32string varied;
    for (int chunk = 0; chunk < 400; ++chunk) {
        const std::u32string& line = lines[engine() % std::size(lines)];
        const std::size_t times = engine() % 4 == 0 ? 1 + engine() % 200 : 1;
        for (std::size_t i = 0; i < times; ++i) {
            varied += line + U"\n";
        }
    }
    const struct {
        const char* what;
        std::u32string text;
    } cases[] = {
        {"line feeds", std::u32string(30'000, U'\n') + std::u32string(5000, U'a') +
                           std::u32string(30'000, U'\n')},
        {"one short line repeated", repeated(U"ab\n", 20'000)},
        {"varied short lines", varied},
        {"one character repeated", std::u32string(20'000, U'漢') + U"ab" +
                                       std::u32string(20'000, U'\t') + U"x" +
                                       std::u32string(20'000, U'😀') + U"\nж"},
        // Each line repeats a short text, and rows a whole number of repeats long repeat with
        // it: the marks make clusters longer than a cut, the last lines are one-cell characters,
        // and each stretch ends in the middle of a repeat. Regional indicators pair from the
        // first after a pictograph (fewer than 2,048: past 4,096 UTF-16 units into a run that
        // starts into its paragraph, QTextLayout's widths for them change).
        {"a short text repeated", repeated(U"e\u0301", 15'000) + U"e" + repeated(U"😀 ", 15'000) +
                                      U"😀\n😀" + std::u32string(2'001, U'\U0001F1E6') + U"\n" +
                                      repeated(U"e" + std::u32string(40, U'\u0301'), 500) + U"\n" +
                                      repeated(U"ab\tc", 5000) + U"a" + repeated(U"中文\n", 5000) +
                                      repeated(U"a\n", 5000) + U"a"},
    };
    const std::u32string inserts[] = {U"x", U"\n", U"😀\n\n", U"abc\tdef", U"\n\n\n"};
    for (const auto& c : cases) {
        set(c.text);
        const auto check = [&](const std::string& when) {
            const std::vector<std::size_t> expected = layout_row_starts(area.text());
            const std::size_t size = area.model().size();
            // As a scroll bar dragged far down and back, and clicks here and there, look them up.
            const std::size_t first = area.row_of(0);
            for (int i = 0; i < 300; ++i) {
                const std::size_t row = engine() % expected.size();
                ASSERT_EQ(area.row_start(first + row), expected[row])
                    << c.what << when << ", row " << row;
                const std::size_t position = engine() % (size + 1);
                ASSERT_EQ(area.row_of(position) - first, row_holding(expected, position))
                    << c.what << when << ", position " << position;
            }
            QTest::keyClick(&area, Qt::Key_End, Qt::ControlModifier);
            ASSERT_EQ(area.caret(), size) << c.what << when;
            ASSERT_EQ(area.row_of(size) - area.row_of(0), row_holding(expected, size))
                << c.what << when;
            ASSERT_EQ(area.row_count() - area.row_of(0), expected.size()) << c.what << when;
            ASSERT_EQ(area_row_starts(), expected) << c.what << when;
        };
        check("");
        // Two characters typed at the start of the first line after a line feed: its first row
        // ends at a position between where rows started before.
        std::size_t line = 1;
        while (line < c.text.size() && (c.text[line - 1] != U'\n' || c.text[line] == U'\n')) {
            ++line;
        }
        area.set_caret(line);
        area.insert_text(U"bb");
        check(", typed at " + std::to_string(line));
        for (int edit = 0; edit < 6; ++edit) {
            const std::size_t at = engine() % area.model().size();
            if (edit % 3 == 2) {
                area.remove_text(at, std::min(area.model().size(), at + 1 + engine() % 50));
            } else {
                area.set_caret(at);
                area.insert_text(inserts[engine() % std::size(inserts)]);
            }
            check(", edit " + std::to_string(edit) + " at " + std::to_string(at));
        }
    }
}

// A jump far into a text of many paragraphs indexes rows from near where it lands. The rows
// there, those above as the view goes up a page at a time, and those after edits before them,
// a resize and a jump back are QTextLayout's, numbered one after another, with the caret in view.
TEST_F(Area, JumpsFarIntoManyParagraphsWithTheRowsOfQTextLayout) {
    std::mt19937 engine(5);
    const std::u32string lines[] = {
        U"",
        U"a",
        U"ab\tc de",
        U"😀е\u0301 漢字",
        std::u32string(130, U'x') + U" yz",
        U"abc def ghi jkl mno pqr stu vwx yz abc def ghi jkl mno pqr stu vwx"};
    std::u32string text;
    while (text.size() < 400'000) {
        text += lines[engine() % std::size(lines)] + U"\n";
    }
    text += U"the end";
    set(text);
    const auto shown = static_cast<std::size_t>(area.view().visible_rows());
    const auto check = [&](const std::string& when, bool caret_shown = true) {
        const std::vector<std::size_t> expected = layout_row_starts(area.text());
        const std::size_t caret = area.caret();
        const std::size_t index = row_holding(expected, caret);
        const std::size_t row = area.row_of(caret);
        ASSERT_GE(row, index) << when << ": numbered below the rows before it";
        const std::size_t top = area.top_row();
        ASSERT_TRUE(std::ranges::binary_search(expected, area.row_start(top))) << when;
        if (caret_shown) {
            ASSERT_GE(row, top) << when;
            ASSERT_LT(row - top, shown) << when << ": the caret out of view";
        }
        for (std::size_t back = 0; back <= std::min<std::size_t>(index, 60); ++back) {
            ASSERT_EQ(area.row_start(row - back), expected[index - back])
                << when << ", " << back << " rows above the caret's";
        }
        for (std::size_t ahead = 1; ahead <= 60; ++ahead) {
            ASSERT_EQ(area.row_exists(row + ahead), index + ahead < expected.size()) << when;
            if (index + ahead < expected.size()) {
                ASSERT_EQ(area.row_start(row + ahead), expected[index + ahead])
                    << when << ", " << ahead << " rows below the caret's";
            }
        }
        if (index <= 60 && index < row) {
            ASSERT_FALSE(area.row_exists(row - index - 1)) << when << ": a row before the first";
        }
    };
    QTest::keyClick(&area, Qt::Key_End, Qt::ControlModifier);
    check("after ctrl+end");
    EXPECT_EQ(area.row_of(area.caret()) - area.top_row(), shown - 1)
        << "the last row at the bottom, as QPlainTextEdit shows it";
    for (int page = 1; page <= 80; ++page) {
        QTest::keyClick(&area, Qt::Key_PageUp);
        if (page % 10 == 0) {
            check("after " + std::to_string(page) + " pages up");
        }
    }
    for (int up = 1; up <= 40; ++up) {
        QTest::keyClick(&area, Qt::Key_Up);
    }
    check("after rows up");
    // Edits before the rows indexed: one that keeps the line feed before them, one at it.
    const std::size_t caret = area.caret();
    std::size_t paragraph = caret;
    while (area.model().at(paragraph - 1) != U'\n') {
        --paragraph;
    }
    area.set_caret(caret);
    area.remove_text(paragraph - 3, paragraph - 2);
    check("after an edit before the paragraph");
    area.set_caret(area.model().size() / 2);
    check("after a jump to the middle");
    area.set_caret(area.caret() + 3);
    area.insert_text(U"new\n\n");
    check("after typing");
    area.resize(area.width() - 37, area.height());
    check("after a resize");
    QFont larger = area.font();
    larger.setPointSize(larger.pointSize() + 2);
    area.setFont(larger);
    check("after a font change", false);
    const std::size_t middle = area.caret();
    std::size_t feed = middle;
    while (area.model().at(feed) != U'\n') {
        --feed;
    }
    area.remove_text(feed - 1, feed + 1);
    check("after an edit across a line feed before the caret");
    area.set_caret(middle - 200'000);
    check("after a jump back");
    QTest::keyClick(&area, Qt::Key_Home, Qt::ControlModifier);
    check("after ctrl+home");
    EXPECT_EQ(area.row_of(0), 0u) << "numbered from the start again";
}

TEST_F(Area, PlacesTheFirstCharacterOfARowOnThatRow) {
    set(repeated(core::characters_en_minus, 3));
    QTest::keyClick(&area, Qt::Key_End);  // the caret now shows at the end of the first row
    const std::size_t wrap = area.row_start(1);
    ASSERT_EQ(area.caret(), wrap);
    EXPECT_EQ(area.row_of(wrap), 1u);
    const QRect first = area.character_rect(wrap);
    EXPECT_EQ(first.x(), 4);
    EXPECT_EQ(first.y(), 4 + area.view().row_height());
    EXPECT_EQ(area.row_of(area.model().size()), area.row_count() - 1) << "the end of the text";
}

TEST_F(Area, MakesEveryLineEndALineFeed) {
    const struct {
        std::u32string inserted;
        std::u32string expected;
    } cases[] = {
        {U"one\r\ntwo", U"one\ntwo"},
        {U"one\rtwo\r", U"one\ntwo\n"},
        {U"a\u2028b\u2029c", U"a\nb\nc"},
        {U"\r\r\n\n", U"\n\n\n"},
    };
    for (const auto& c : cases) {
        set(U"[]", 1);
        area.insert_text(c.inserted);
        const std::u32string framed = U'[' + c.expected + U']';
        EXPECT_EQ(area.model().slice(0, area.model().size()), framed);
        EXPECT_EQ(area.caret(), 1 + c.expected.size());
        EXPECT_EQ(area.row_count(), 1 + std::ranges::count(c.expected, U'\n'));
    }
    set(U"", 0);
    QGuiApplication::clipboard()->setText(QStringLiteral("x\r\ny"));
    QTest::keyClick(&area, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(area.text(), QStringLiteral("x\ny"));
    QTest::keyClick(&area, Qt::Key_Home);
    EXPECT_EQ(area.caret(), 2u);
}

// Out of memory, a paste or a typed key changes nothing and the area goes on; an empty area
// says why nothing came.
TEST_F(Area, KeepsItsContentWhenMemoryRunsOut) {
    const QString before = QString(1'000'000, u'ж');  // stored with no room to grow
    QGuiApplication::clipboard()->setText(QString(2'000'000, u'x'));
    for (const bool empty : {false, true}) {
        set(empty ? U"" : before.toStdU32String(), empty ? 0 : 500'000);
        {
            AllocationFaults faults(1 << 20);
            QTest::keyClick(&area, Qt::Key_V, Qt::ControlModifier);
            if (!empty) {
                QTest::keyClick(&area, Qt::Key_Q);
            }
            EXPECT_TRUE(faults.failed());
        }
        if (empty) {
            EXPECT_EQ(area.text().toStdU32String(), TextArea::memory_fault_message);
        } else {
            EXPECT_EQ(area.text(), before);
            EXPECT_EQ(area.caret(), 500'000u);
        }
        QTest::keyClick(&area, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(&area, Qt::Key_Q);
        EXPECT_TRUE(area.text().endsWith(u'q')) << "and goes on once memory is back";
    }
}

struct KeyCase {
    const char* what;
    std::u32string text;
    std::size_t caret;
    std::vector<QKeyCombination> keys;
    std::u32string expected;
    std::size_t caret_after;
    std::size_t anchor_after;
};

TEST_F(Area, EditsByKeysAsPlainTextEditDoes) {
    const auto ctrl = Qt::ControlModifier;
    const auto shift = Qt::ShiftModifier;
    const KeyCase cases[] = {
        {"typing", U"ac", 1, {Qt::Key_B}, U"abc", 2, 2},
        {"right over a combining mark", U"е\u0301ж", 0, {Qt::Key_Right}, U"е\u0301ж", 2, 2},
        {"left over an emoji", U"a😀", 2, {Qt::Key_Left}, U"a😀", 1, 1},
        {"backspace removes a code point", U"xе\u0301", 3, {Qt::Key_Backspace}, U"xе", 2, 2},
        {"delete", U"abc", 1, {Qt::Key_Delete}, U"ac", 1, 1},
        {"ctrl+right by word", U"one two", 0, {ctrl | Qt::Key_Right}, U"one two", 4, 4},
        {"ctrl+left by word", U"one two", 7, {ctrl | Qt::Key_Left}, U"one two", 4, 4},
        {"ctrl+backspace", U"one two", 7, {ctrl | Qt::Key_Backspace}, U"one ", 4, 4},
        {"ctrl+delete", U"one two", 0, {ctrl | Qt::Key_Delete}, U"two", 0, 0},
        {"tab inserts a tab", U"ab", 1, {Qt::Key_Tab}, U"a\tb", 2, 2},
        {"enter inserts a line feed", U"ab", 1, {Qt::Key_Return}, U"a\nb", 2, 2},
        {"ctrl+end, ctrl+home", U"ab\ncd", 1, {ctrl | Qt::Key_End}, U"ab\ncd", 5, 5},
        {"ctrl+home", U"ab\ncd", 4, {ctrl | Qt::Key_Home}, U"ab\ncd", 0, 0},
        {"end of the row", U"ab\ncd", 0, {Qt::Key_End}, U"ab\ncd", 2, 2},
        {"home of the row", U"ab\ncd", 5, {Qt::Key_Home}, U"ab\ncd", 3, 3},
        {"down keeps the column", U"abc\ndef", 1, {Qt::Key_Down}, U"abc\ndef", 5, 5},
        {"up", U"abc\ndef", 6, {Qt::Key_Up}, U"abc\ndef", 2, 2},
        {"shift+right selects",
         U"abc",
         0,
         {shift | Qt::Key_Right, shift | Qt::Key_Right},
         U"abc",
         2,
         0},
        {"shift+ctrl+left selects a word",
         U"one two",
         7,
         {shift | ctrl | Qt::Key_Left},
         U"one two",
         4,
         7},
        {"shift+end selects to the row's end", U"abc", 1, {shift | Qt::Key_End}, U"abc", 3, 1},
        {"typing replaces the selection",
         U"abcd",
         1,
         {shift | Qt::Key_Right, shift | Qt::Key_Right, Qt::Key_X},
         U"axd",
         2,
         2},
        {"ctrl+a", U"abc", 1, {ctrl | Qt::Key_A}, U"abc", 3, 0},
        {"no undo", U"ab", 2, {Qt::Key_C, ctrl | Qt::Key_Z}, U"abc", 3, 3},
    };
    for (const auto& c : cases) {
        set(c.text, c.caret);
        for (const auto key : c.keys) {
            QTest::keyClick(&area, key.key(), key.keyboardModifiers());
        }
        EXPECT_EQ(area.model().slice(0, area.model().size()), c.expected) << c.what;
        EXPECT_EQ(area.caret(), c.caret_after) << c.what;
        EXPECT_EQ(area.anchor(), c.anchor_after) << c.what;
    }
}

TEST_F(Area, PagesAndScrollsKeepingTheCaretInView) {
    set(repeated(core::characters_en_minus, 100));
    const std::size_t rows = area.row_count();
    QTest::keyClick(&area, Qt::Key_PageDown);
    EXPECT_GT(area.top_row(), 0u);
    EXPECT_GE(area.row_of(area.caret()), area.top_row());
    QTest::keyClick(&area, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(area.caret(), area.model().size());
    EXPECT_GE(area.top_row() + 20, rows);
    QTest::keyClick(&area, Qt::Key_PageUp);
    EXPECT_LT(area.top_row() + 20, rows);

    const std::size_t top = area.top_row();
    QWheelEvent wheel(QPointF(10, 10), area.mapToGlobal(QPointF(10, 10)), QPoint(0, 0),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(area.viewport(), &wheel);
    const auto lines = static_cast<std::size_t>(QApplication::wheelScrollLines());
    EXPECT_EQ(area.top_row(), top - lines) << "a wheel notch scrolls wheelScrollLines() rows";
    const int row = area.view().row_height();
    QWheelEvent touchpad(QPointF(10, 10), area.mapToGlobal(QPointF(10, 10)), QPoint(0, -row),
                         QPoint(0, -240), Qt::NoButton, Qt::NoModifier, Qt::ScrollUpdate, false);
    QApplication::sendEvent(area.viewport(), &touchpad);
    EXPECT_EQ(area.top_row(), top + lines) << "a touchpad scrolls by its angle, as QPlainTextEdit";
}

TEST_F(Area, SelectsWithTheMouse) {
    set(U"one two three");
    const int cell = QFontMetrics(area.font()).horizontalAdvance(u'x');
    const auto at = [&](int column) { return QPoint(4 + column * cell + cell / 4, 8); };
    QTest::mouseClick(area.viewport(), Qt::LeftButton, {}, at(5));
    EXPECT_EQ(area.caret(), 5u);
    QTest::mousePress(area.viewport(), Qt::LeftButton, {}, at(1));
    QTest::mouseMove(area.viewport(), at(6));
    QMouseEvent move(QEvent::MouseMove, at(6), area.viewport()->mapToGlobal(at(6)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area.viewport(), &move);
    QTest::mouseRelease(area.viewport(), Qt::LeftButton, {}, at(6));
    EXPECT_EQ(area.selection_start(), 1u);
    EXPECT_EQ(area.selection_end(), 6u);
    QTest::mouseDClick(area.viewport(), Qt::LeftButton, {}, at(9));
    EXPECT_EQ(area.text_of(area.selection_start(), area.selection_end()), QStringLiteral("three"));
    QTest::mouseClick(area.viewport(), Qt::LeftButton, {}, at(9));  // the third click
    EXPECT_EQ(area.selection_start(), 0u);
    EXPECT_EQ(area.selection_end(), area.model().size());
}

TEST_F(Area, CopiesCutsAndPastesThroughTheClipboard) {
    set(U"alpha beta", 0);
    QTest::keyClick(&area, Qt::Key_Right, Qt::ShiftModifier | Qt::ControlModifier);
    QTest::keyClick(&area, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("alpha "));
    QTest::keyClick(&area, Qt::Key_End);
    QTest::keyClick(&area, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(area.text(), QStringLiteral("alpha betaalpha "));
    QTest::keyClick(&area, Qt::Key_Home);
    QTest::keyClick(&area, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&area, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(area.text(), QStringLiteral("lpha betaalpha "));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("a"));
    QTest::keyClick(&area, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(&area, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&area, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("l"));
    EXPECT_EQ(area.text(), QStringLiteral("alpha betaalpha "));
}

// The menu's entries, and which of them can act.
QStringList menu_entries(TextArea& area) {
    QStringList entries;
    QTimer::singleShot(0, [&entries] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* menu = qobject_cast<QMenu*>(widget); menu != nullptr && menu->isVisible()) {
                for (const QAction* action : menu->actions()) {
                    if (!action->isSeparator()) {
                        entries << action->text().section(u'\t', 0, 0).remove(u'&') +
                                       (action->isEnabled() ? "" : " (greyed)");
                    }
                }
                menu->close();
            }
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), area.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(area.viewport(), &event);
    QApplication::processEvents();
    return entries;
}

TEST_F(Area, ContextMenuGreysWhatCannotAct) {
    QGuiApplication::clipboard()->clear();
    set(U"text");
    EXPECT_EQ(menu_entries(area).join(u'|').toStdString(),
              "Отменить действие (greyed)|Повторить действие (greyed)|Вырезать (greyed)|"
              "Копировать (greyed)|Вставить (greyed)|Удалить (greyed)|Выделить всё");
    QGuiApplication::clipboard()->setText(QStringLiteral("x"));
    area.select_all();
    EXPECT_EQ(menu_entries(area).join(u'|').toStdString(),
              "Отменить действие (greyed)|Повторить действие (greyed)|Вырезать|Копировать|"
              "Вставить|Удалить|Выделить всё");
}

TEST_F(Area, TakesInputMethodTextAndShowsItsPreedit) {
    set(U"ab", 1);
    QInputMethodEvent preedit(QStringLiteral("ни"), {});
    QApplication::sendEvent(&area, &preedit);
    EXPECT_EQ(area.text(), QStringLiteral("ab")) << "preedit is shown, not stored";
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("нихао"));
    QApplication::sendEvent(&area, &commit);
    EXPECT_EQ(area.text(), QStringLiteral("aнихаоb"));
    EXPECT_EQ(area.caret(), 6u);

    // Only a window of text around the caret goes to the input method.
    set(repeated(core::only_number, 10'000), 50'000);
    const QString around = area.inputMethodQuery(Qt::ImSurroundingText).toString();
    EXPECT_LE(around.size(), 1024);
    EXPECT_EQ(around.mid(area.inputMethodQuery(Qt::ImCursorPosition).toInt(), 10),
              area.text_of(50'000, 50'010));
}

// Copy of the main window takes the whole content as edited; here the area's own data.
TEST_F(Area, HandsTheClipboardTheWholeContentByteForByte) {
    set(repeated(core::characters_ru_plus, 3), 5);
    QTest::keyClick(&area, Qt::Key_Return);
    QTest::keyClick(&area, Qt::Key_Tab);
    QTest::keyClick(&area, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(&area, Qt::Key_Return);
    QGuiApplication::clipboard()->setMimeData(area.content_as_mime());
    std::u32string expected = repeated(core::characters_ru_plus, 3);
    expected.insert(5, U"\n\t");
    expected += U"\n";
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdU32String(), expected);
}

}  // namespace

namespace {

// Thousands of keys at random, over texts that switch between arithmetic and the row index:
// the area never fails, and caret, selection and rows stay consistent with the text.
TEST_F(Area, HoldsUnderAnyKeys) {
    const QKeyCombination keys[] = {Qt::Key_Left,
                                    Qt::Key_Right,
                                    Qt::Key_Up,
                                    Qt::Key_Down,
                                    Qt::Key_Home,
                                    Qt::Key_End,
                                    Qt::Key_PageUp,
                                    Qt::Key_PageDown,
                                    Qt::Key_Backspace,
                                    Qt::Key_Delete,
                                    Qt::Key_Tab,
                                    Qt::Key_Return,
                                    Qt::Key_A,
                                    Qt::Key_Space,
                                    Qt::ControlModifier | Qt::Key_Left,
                                    Qt::ControlModifier | Qt::Key_Right,
                                    Qt::ControlModifier | Qt::Key_Home,
                                    Qt::ControlModifier | Qt::Key_End,
                                    Qt::ControlModifier | Qt::Key_Backspace,
                                    Qt::ControlModifier | Qt::Key_Delete,
                                    Qt::ControlModifier | Qt::Key_A,
                                    Qt::ControlModifier | Qt::Key_X,
                                    Qt::ControlModifier | Qt::Key_V,
                                    Qt::ShiftModifier | Qt::Key_Left,
                                    Qt::ShiftModifier | Qt::Key_Down,
                                    Qt::ShiftModifier | Qt::Key_End,
                                    Qt::ShiftModifier | Qt::Key_PageDown};
    const std::u32string pastes[] = {U"😀", U"е\u0301", U"\n", U"שלום", U"漢", U"\t", U"xyz"};
    std::mt19937 engine(12);
    set(repeated(core::characters_ru_plus, 20));
    for (int step = 0; step < 4000; ++step) {
        if (engine() % 10 == 0) {
            area.insert_text(pastes[engine() % std::size(pastes)]);
        } else {
            const auto key = keys[engine() % std::size(keys)];
            QTest::keyClick(&area, key.key(), key.keyboardModifiers());
        }
        const std::size_t size = area.model().size();
        ASSERT_LE(area.caret(), size) << step;
        ASSERT_LE(area.anchor(), size) << step;
        const std::size_t row = area.row_of(area.caret());
        ASSERT_TRUE(area.row_exists(row)) << step;
        ASSERT_LE(area.row_start(row), area.caret()) << step;
        ASSERT_GE(area.row_end(row), area.caret()) << step;
        if (step % 500 == 0) {
            area.repaint();
        }
    }
    EXPECT_EQ(area.text().toStdU32String(), area.model().slice(0, area.model().size()));
}

}  // namespace

namespace {

// The input method hears of every caret move, where the caret now is.
TEST_F(Area, TellsTheInputMethodWhereTheCaretWent) {
    area.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
    set(U"one two\nthree", 0);
    QInputMethod* input = QGuiApplication::inputMethod();
    int told = 0;
    QObject::connect(input, &QInputMethod::cursorRectangleChanged, &area, [&] { ++told; });
    const auto ctrl = Qt::ControlModifier;
    for (const QKeyCombination key : {QKeyCombination(Qt::Key_End), QKeyCombination(Qt::Key_Down),
                                      ctrl | Qt::Key_Left, QKeyCombination(Qt::Key_X)}) {
        const int before = told;
        const QRect was = input->cursorRectangle().toRect();
        QTest::keyClick(&area, key.key(), key.keyboardModifiers());
        EXPECT_GT(told, before) << QKeySequence(key).toString().toStdString();
        EXPECT_NE(input->cursorRectangle().toRect(), was)
            << QKeySequence(key).toString().toStdString();
        EXPECT_EQ(input->cursorRectangle().toRect().topLeft(),
                  area.mapToGlobal(
                      area.viewport()->mapTo(&area, area.character_rect(area.caret()).topLeft())) -
                      area.window()->mapToGlobal(QPoint(0, 0)))
            << QKeySequence(key).toString().toStdString();
    }
}

// Input methods count their ranges in UTF-16 units, as the surrounding text they are given.
TEST_F(Area, ReplacesWhatTheInputMethodCountsInUtf16Units) {
    struct Replacement {
        std::u32string text;
        std::size_t caret;
        int start;
        int length;
        std::u32string expected;
    };
    const Replacement cases[] = {
        {U"a😀", 2, -2, 2, U"ax"},
        {U"😀😀b", 2, -4, 2, U"x😀b"},
        {U"a😀b", 1, 0, 2, U"axb"},
        {U"ab", 1, -1, 1, U"xb"},
    };
    for (const auto& c : cases) {
        set(c.text, c.caret);
        QInputMethodEvent event;
        event.setCommitString(QStringLiteral("x"), c.start, c.length);
        QApplication::sendEvent(&area, &event);
        EXPECT_EQ(area.model().slice(0, area.model().size()), c.expected)
            << QString::fromStdU32String(c.text).toStdString();
    }
}

// Text being composed at the end of a full row goes on below it, in view, as QPlainTextEdit
// shows it.
TEST_F(Area, ShowsComposedTextThatDoesNotFitTheRow) {
    set(std::u32string(1000, U'x'));
    const std::size_t columns = area.row_end(0);
    set(std::u32string(columns, U'x'), columns);
    const int row = area.view().row_height();
    const QRect below(0, 4 + row, area.viewport()->width(), row);
    const QImage without = area.viewport()->grab(below).toImage();
    QInputMethodEvent preedit(QStringLiteral("WWWW"), {});
    QApplication::sendEvent(&area, &preedit);
    const QImage with = area.viewport()->grab(below).toImage();
    EXPECT_NE(with, without) << "the composed text is drawn on the row below";
    const QRect caret = area.inputMethodQuery(Qt::ImCursorRectangle).toRect();
    EXPECT_EQ(caret.y() - area.viewport()->y(), 4 + row) << "the input method is told it is there";
    EXPECT_EQ(caret.x() - area.viewport()->x(),
              4 + static_cast<int>(QFontMetricsF(area.font()).horizontalAdvance(u"WWWW"_s)));
    EXPECT_EQ(area.text().size(), static_cast<qsizetype>(columns)) << "and not stored";
}

}  // namespace

namespace {

// Held below the view, a drag scrolls the text up and the caret stays in view, on its last row.
TEST_F(Area, DragPastTheBottomScrollsWithTheCaretInView) {
    set(repeated(core::characters_en_minus, 100));
    const QPoint start = area.character_rect(3).center();
    const QPoint below(start.x(), area.viewport()->height() + 40);
    QTest::mousePress(area.viewport(), Qt::LeftButton, {}, start);
    QTest::mouseMove(area.viewport(), below);
    QTest::qWait(300);
    const std::size_t shown =
        static_cast<std::size_t>((area.viewport()->height() - 8) / area.view().row_height());
    EXPECT_GT(area.top_row(), 0u) << "the drag scrolled";
    EXPECT_EQ(area.row_of(area.caret()), area.top_row() + shown - 1);
    QTest::mouseRelease(area.viewport(), Qt::LeftButton, {}, below);
    EXPECT_EQ(area.anchor(), 3u);
    EXPECT_EQ(area.row_of(area.caret()), area.top_row() + shown - 1);
}

}  // namespace

namespace {

// The rectangles the viewport is asked to paint, each part of each paint's region.
class PaintRecorder : public QObject {
public:
    std::vector<QRect> rects;

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            for (const QRect& rect : static_cast<QPaintEvent*>(event)->region()) {
                rects.push_back(rect);
            }
        }
        return false;
    }
};

// The caret blinks: how fast, for the length of one test.
class CaretFlash {
public:
    explicit CaretFlash(int period) { QGuiApplication::styleHints()->setCursorFlashTime(period); }
    ~CaretFlash() { QGuiApplication::styleHints()->setCursorFlashTime(was_); }

private:
    int was_ = QGuiApplication::styleHints()->cursorFlashTime();
};

TEST_F(Area, RepaintsOnlyTheCaretWhenItBlinksOrMoves) {
    const CaretFlash flash(100);
    area.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
    set(repeated(U"слово ", 100) + U"\nещё", 3);
    QApplication::processEvents();
    PaintRecorder recorder;
    area.viewport()->installEventFilter(&recorder);
    const auto caret = [&] {
        return area.inputMethodQuery(Qt::ImCursorRectangle)
            .toRect()
            .translated(-area.viewport()->pos());
    };
    const int row_height = area.view().row_height();
    // As QPlainTextEdit repaints its caret: a few pixels either side, one row high.
    const auto small = [&](const QRect& rect) {
        return rect.width() <= 16 && rect.height() <= row_height + 2;
    };

    const QRect blinking = caret();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.rects.empty(); }, 5000)) << "no blink";
    for (const QRect& rect : recorder.rects) {
        EXPECT_TRUE(small(rect)) << rect.x() << ',' << rect.y() << ' ' << rect.width() << 'x'
                                 << rect.height();
        EXPECT_TRUE(rect.contains(blinking));
    }

    // The caret steady now, so that it shows where it was before each move.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
    area.set_caret(area.caret());
    QApplication::processEvents();
    for (const QKeyCombination key :
         {QKeyCombination(Qt::Key_Right), QKeyCombination(Qt::Key_End),
          QKeyCombination(Qt::Key_Down), Qt::ControlModifier | Qt::Key_Left}) {
        const QRect was = caret();
        recorder.rects.clear();
        QTest::keyClick(&area, key.key(), key.keyboardModifiers());
        QApplication::processEvents();
        const QRect now = caret();
        const std::string name = QKeySequence(key).toString().toStdString();
        ASSERT_NE(now, was) << name;
        QRegion painted;
        for (const QRect& rect : recorder.rects) {
            painted += rect;
        }
        EXPECT_TRUE(painted.contains(was) && painted.contains(now)) << name;
        // Where the caret went to the next row, the two rectangles may be one region's.
        EXPECT_TRUE(painted.subtracted(QRegion(was.adjusted(-8, 0, 8, 2)))
                        .subtracted(QRegion(now.adjusted(-8, 0, 8, 2)))
                        .isEmpty())
            << name << ": " << painted.boundingRect().width() << 'x'
            << painted.boundingRect().height();
    }
}

// The caret's and the selection's repaints, however they add up, leave on the screen what a
// paint of the whole viewport shows.
TEST_F(Area, RepaintsLeaveWhatAWholePaintShows) {
    const CaretFlash flash(0);
    area.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
    set(repeated(U"слово ", 40) + U"\n\tещё" + std::u32string(500, U' ') + U"x", 7);
    const auto ctrl = Qt::ControlModifier;
    const auto shift = Qt::ShiftModifier;
    for (const QKeyCombination key :
         {QKeyCombination(Qt::Key_Right), QKeyCombination(Qt::Key_Down),
          QKeyCombination(Qt::Key_End), shift | Qt::Key_Left, shift | Qt::Key_Up,
          QKeyCombination(Qt::Key_Left), ctrl | Qt::Key_End, QKeyCombination(Qt::Key_Up),
          QKeyCombination(Qt::Key_End), QKeyCombination(Qt::Key_Left), ctrl | Qt::Key_Right,
          QKeyCombination(Qt::Key_Backspace), QKeyCombination(Qt::Key_A)}) {
        QTest::keyClick(&area, key.key(), key.keyboardModifiers());
        QApplication::processEvents();
        const QPoint at = area.viewport()->mapTo(&area, QPoint(0, 0));
        const QImage screen = area.screen()
                                  ->grabWindow(area.winId(), at.x(), at.y(),
                                               area.viewport()->width(), area.viewport()->height())
                                  .toImage()
                                  .convertToFormat(QImage::Format_RGB32);
        const QImage whole =
            area.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(screen, whole) << QKeySequence(key).toString().toStdString();
    }
}

// A row of many spaces lays out only what shows of it, and shows what the whole row laid out
// with QTextLayout shows, its selection included.
// Long rows of what shows nothing past the edge or nowhere (spaces hanging at the wrap, joiners,
// U+FEFF, marks on one base), of which only a part is laid out.
TEST_F(Area, PaintsALongRowAsTheWholeRowShowsIt) {
    area.clearFocus();
    const std::u32string tail = U"\n\tef  gh";
    const struct {
        std::u32string text;
        std::size_t from;
        std::size_t to;
    } cases[] = {
        {U"ab" + std::u32string(20'000, U' ') + U"cd" + tail, 0, 0},
        {U"ab" + std::u32string(20'000, U' ') + U"cd" + tail, 1, 15'000},
        {U"ab" + std::u32string(20'000, U' ') + U"cd" + tail, 10, 22'003},
        {U"ab" + std::u32string(20'000, U' ') + U"cd" + tail, 15'000, 16'000},
        {U"ab" + std::u32string(20'000, U'\u200D') + tail, 1, 15'000},
        {U"ab" + std::u32string(20'000, U'\uFEFF') + tail, 15'000, 20'005},
        {U"xe" + std::u32string(300, U'\u0301') + U"cd" + tail, 1, 200},
    };
    for (const auto& [text, from, to] : cases) {
        set(text, from);
        area.set_caret(to, true);
        QApplication::processEvents();
        const QImage shown =
            area.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);

        EXPECT_EQ(shown, painted_by_layouts(from, to)) << "selected from " << from << " to " << to;
    }
}

// Rows that go on after a long run of characters of no width (marks on one base, joiners,
// U+200B, U+FEFF), of which the area lays out only a part: what follows the run is drawn, found
// by a click and holds the caret, selected or being composed, where QTextLayout puts the same
// rows without their runs.
TEST_F(Area, ShowsWhatFollowsALongRunOfNoWidth) {
    area.clearFocus();
    struct Part {
        std::u32string text;
        bool shown = true;
    };
    const auto run = [](std::u32string text) { return Part{std::move(text), false}; };
    const struct {
        const char* what;
        std::vector<Part> parts;
    } cases[] = {
        {"marks on one base", {{U"e"}, run(std::u32string(100'000, U'\u0301')), {U"visible text"}}},
        {"joiners from the start", {run(std::u32string(1'000'000, U'\u200D')), {U"abc"}}},
        {"zero-width spaces", {{U"x"}, run(std::u32string(50'000, U'\u200B')), {U"tail"}}},
        {"a run of two characters", {{U"ab"}, run(repeated(U"\u200B\u200C", 20'000)), {U"cd"}}},
        {"a second run after the first",
         {{U"a"},
          run(std::u32string(5'000, U'\u200D')),
          {U"bc"},
          run(std::u32string(3'000, U'\uFEFF')),
          {U"def"}}},
        {"signs spanning digits after the run",
         {{U"a"}, run(std::u32string(5'000, U'\u200D')), {U"\u0600\u0600\u0661\u0662"}}},
        {"tabs after the run", {{U"ab"}, run(std::u32string(50'000, U'\u200B')), {U"c\td\te"}}},
        {"text that wraps after the run",
         {{U"x"}, run(std::u32string(50'000, U'\u200B')), {repeated(U"yz", 60) + U"\nnext"}}},
    };
    const int row_height = area.view().row_height();
    for (const auto& [what, parts] : cases) {
        std::u32string text;
        std::vector<std::pair<std::size_t, std::size_t>> runs;
        for (const Part& part : parts) {
            if (!part.shown) {
                runs.emplace_back(text.size(), text.size() + part.text.size());
            }
            text += part.text;
        }
        const auto in_run = [&](std::size_t position) {
            return std::any_of(runs.begin(), runs.end(), [&](const auto& run) {
                return position >= run.first && position <= run.second;
            });
        };
        // A row without its runs as QTextLayout shows it, drawn with `formats`.
        struct Visible {
            std::size_t start = 0;
            std::size_t end = 0;
            std::size_t first_run = 0;  // where the row's first run starts, or its end
            QString text;
            std::vector<std::pair<std::size_t, std::size_t>> runs;
            // Where `position` of the row is in `text`.
            int index(std::size_t position) const {
                std::size_t hidden = 0;
                for (const auto& [run_start, run_end] : runs) {
                    hidden += std::clamp(position, run_start, run_end) - run_start;
                }
                return static_cast<int>(position - start - hidden);
            }
        };
        const auto visible = [&](std::size_t row) {
            Visible row_text{area.row_start(row), area.row_end(row), area.row_end(row), {}, {}};
            std::size_t from = row_text.start;
            for (const auto& [run_start, run_end] : runs) {
                if (run_start < row_text.end && run_end > row_text.start) {
                    const std::size_t hidden_from = std::max(from, run_start);
                    row_text.text += area.text_of(from, hidden_from);
                    row_text.first_run = std::min(row_text.first_run, hidden_from);
                    from = std::min(row_text.end, run_end);
                    row_text.runs.emplace_back(hidden_from, from);
                }
            }
            row_text.text += area.text_of(from, row_text.end);
            return row_text;
        };
        // On one line, or wrapped at the area's width as composed text is.
        const auto lay_out = [&](QTextLayout& layout, const Visible& row, bool wrapped) {
            layout.setText(row.text);
            layout.setFont(area.font());
            QTextOption option;
            option.setWrapMode(wrapped ? QTextOption::WrapAnywhere : QTextOption::NoWrap);
            option.setTabStopDistance(area.rows().tab_stop());
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(wrapped ? area.viewport()->width() - 8 : 1e6);
                line.setPosition(QPointF(0, (layout.lineCount() - 1) * row_height));
            }
            layout.endLayout();
        };
        // Right of the pixel that `position` of the row is at, into which the text on either
        // side of it may draw (the marks of a run show over their base).
        const auto right_of = [&](const QImage& shown, std::size_t row, const QTextLayout& layout,
                                  const Visible& row_text, std::size_t position) {
            const int left =
                position < row_text.end
                    ? 5 + static_cast<int>(layout.lineAt(0).cursorToX(row_text.index(position)))
                    : 0;
            const int top = 4 + static_cast<int>(row) * row_height;
            return shown.copy(QRect(left, top, shown.width() - left, row_height));
        };

        const std::size_t last_shown = text.size() - parts.back().text.size();
        const std::size_t selected_from = (runs[0].first + runs[0].second) / 2;
        const std::size_t selected_to = last_shown + 2;
        set(text, selected_from);
        area.set_caret(selected_to, true);
        QApplication::processEvents();
        const QImage shown =
            area.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (std::size_t row = 0; area.row_exists(row); ++row) {
            const Visible row_text = visible(row);
            QTextLayout layout;
            lay_out(layout, row_text, false);
            const QTextLine line = layout.lineAt(0);
            const int top = 4 + static_cast<int>(row) * row_height;

            // Drawn, the selection included.
            QImage expected = blank_viewport();
            QPainter painter(&expected);
            painter.setPen(area.palette().color(QPalette::Text));
            const int first =
                row_text.index(std::clamp(selected_from, row_text.start, row_text.end));
            const int last = row_text.index(std::clamp(selected_to, row_text.start, row_text.end));
            layout.draw(&painter, QPointF(4, top), {{first, last - first, selection_format()}});
            painter.end();
            EXPECT_EQ(right_of(shown, row, layout, row_text, row_text.first_run),
                      right_of(expected, row, layout, row_text, row_text.first_run))
                << what << ", row " << row;

            // Clicked: a click at the end of a run lands anywhere in it, as all of it is there.
            for (int x = 0; x < line.naturalTextWidth(); ++x) {
                const int at = line.xToCursor(x);
                const std::size_t position = area.position_at(QPoint(4 + x, top + row_height / 2));
                const QString where = QStringLiteral("%1, row %2, x %3").arg(what).arg(row).arg(x);
                EXPECT_EQ(row_text.index(position), at) << where.toStdString();
                if (position < row_text.end && !in_run(position)) {
                    EXPECT_EQ(area.character_rect(position).left(),
                              4 + static_cast<int>(line.cursorToX(at)))
                        << where.toStdString() << " at " << position;
                }
            }
            // Each position after a run is where the text without it has it.
            for (std::size_t position = row_text.first_run; position < row_text.end; ++position) {
                if (!in_run(position) || position == row_text.first_run) {
                    EXPECT_EQ(area.character_rect(position).left(),
                              4 + static_cast<int>(line.cursorToX(row_text.index(position))))
                        << what << ", row " << row << ", at " << position;
                }
            }
        }

        // Composed after the run: drawn there, underlined, wrapped where it does not fit, with
        // the caret after it.
        const std::size_t caret = last_shown + 1;
        area.set_caret(caret);
        const QString composing = QStringLiteral("ни");
        QInputMethodEvent preedit(composing, {});
        QApplication::sendEvent(&area, &preedit);
        QApplication::processEvents();
        const QImage composed =
            area.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const std::size_t row = area.rows().row_of(caret, false);
        const Visible row_text = visible(row);
        QTextLayout layout;
        layout.setPreeditArea(row_text.index(caret), composing);
        lay_out(layout, row_text, true);
        QImage expected = blank_viewport();
        QPainter painter(&expected);
        painter.setPen(area.palette().color(QPalette::Text));
        QTextCharFormat underlined;
        underlined.setFontUnderline(true);
        layout.draw(&painter, QPointF(4, 4 + static_cast<int>(row) * row_height),
                    {{row_text.index(caret), static_cast<int>(composing.size()), underlined}});
        painter.end();
        EXPECT_EQ(right_of(composed, row, layout, row_text, caret),
                  right_of(expected, row, layout, row_text, caret))
            << what << ", composing";
        const QRect caret_at = area.inputMethodQuery(Qt::ImCursorRectangle).toRect();
        EXPECT_EQ(caret_at.x() - area.viewport()->x(),
                  4 + static_cast<int>(layout.lineAt(0).cursorToX(
                          row_text.index(caret) + static_cast<int>(composing.size()))))
            << what << ", composing";
        QInputMethodEvent done;
        QApplication::sendEvent(&area, &done);
    }
}

// Rows of characters that the area's font lacks are laid out without searching the fallback
// fonts per character where that gives the same glyphs: each shows as the whole row laid out in
// the area's font does, whichever fonts the machine has for them or none.
TEST_F(Area, PaintsCharactersFromFallbackFontsAsQTextLayoutDoes) {
    area.clearFocus();
    for (const std::u32string& text : {
             repeated(U"\U0001F1E6", 60),            // regional indicators, alone and paired
             repeated(U"\U0001F1FA\U0001F1E6", 30),  // a flag
             repeated(U"中文", 40), repeated(U"한국어", 30),
             repeated(U"\u1100\u1161", 30),               // jamo making syllables
             repeated(U"\u0001\u0002\u001F", 30),         // controls
             repeated(U"\u0001a\u00E9\u2603\u0001", 20),  // with Latin and a symbol
             repeated(U"한국어 中文 abc ", 12),           // scripts, spaces and Latin mixed
             repeated(U"\u05E9\u05DC\u05D5\u05DD \u0628\u064A\u062A ", 10),
             repeated(U"😀\u200D👍🏽x\u0301\u0001", 15),
             repeated(U"\uE000\U000F0000\U0010FFFD\u0378", 20),  // private use, unassigned
         }) {
        set(text, 3);
        area.set_caret(40, true);
        QApplication::processEvents();
        const QImage shown =
            area.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(shown, painted_by_layouts(3, 40))
            << QString::fromStdU32String(text).toStdString();
    }
}

}  // namespace
