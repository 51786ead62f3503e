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
        qsizetype paragraph_start = 0;
        const qreal width = area.viewport()->width() - 8;
        for (const QString& paragraph : text.split(u'\n')) {
            QTextLayout layout(paragraph, area.font());
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAnywhere);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                const QString before = text.left(paragraph_start + line.textStart());
                starts.push_back(before.toStdU32String().size());
            }
            layout.endLayout();
            paragraph_start += paragraph.size() + 1;
        }
        return starts;
    }

    std::vector<std::size_t> area_row_starts() const {
        std::vector<std::size_t> starts;
        for (std::size_t row = 0; area.row_exists(row); ++row) {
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
TEST_F(Area, PlacesTheFirstCharacterOfARowOnThatRow) {
    set(repeated(core::characters_en_minus, 3));
    QTest::keyClick(&area, Qt::Key_End);  // the caret now shows at the end of the first row
    const std::size_t wrap = area.row_start(1);
    ASSERT_EQ(area.caret(), wrap);
    EXPECT_EQ(area.row_of(wrap), 1u);
    const QRect first = area.character_rect(wrap);
    EXPECT_EQ(first.x(), 4);
    EXPECT_EQ(first.y(), 4 + QFontMetrics(area.font()).lineSpacing());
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
        {"backspace removes a cluster", U"xе\u0301", 3, {Qt::Key_Backspace}, U"x", 1, 1},
        {"delete", U"abc", 1, {Qt::Key_Delete}, U"ac", 1, 1},
        {"ctrl+right by word", U"one two", 0, {ctrl | Qt::Key_Right}, U"one two", 3, 3},
        {"ctrl+left by word", U"one two", 7, {ctrl | Qt::Key_Left}, U"one two", 4, 4},
        {"ctrl+backspace", U"one two", 7, {ctrl | Qt::Key_Backspace}, U"one ", 4, 4},
        {"ctrl+delete", U"one two", 0, {ctrl | Qt::Key_Delete}, U" two", 0, 0},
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
    EXPECT_EQ(area.top_row(), top - 3) << "a wheel notch scrolls three rows";
    const int row = QFontMetrics(area.font()).lineSpacing();
    QWheelEvent touchpad(QPointF(10, 10), area.mapToGlobal(QPointF(10, 10)), QPoint(0, -row * 2),
                         QPoint(0, -240), Qt::NoButton, Qt::NoModifier, Qt::ScrollUpdate, false);
    QApplication::sendEvent(area.viewport(), &touchpad);
    EXPECT_EQ(area.top_row(), top - 1) << "touchpad pixels scroll by rows' worth";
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
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("alpha"));
    QTest::keyClick(&area, Qt::Key_End);
    QTest::keyClick(&area, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(area.text(), QStringLiteral("alpha betaalpha"));
    QTest::keyClick(&area, Qt::Key_Home);
    QTest::keyClick(&area, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&area, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(area.text(), QStringLiteral("lpha betaalpha"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("a"));
    QTest::keyClick(&area, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(&area, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&area, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("l"));
    EXPECT_EQ(area.text(), QStringLiteral("alpha betaalpha"));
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
              "Вырезать (greyed)|Копировать (greyed)|Вставить (greyed)|Удалить (greyed)|"
              "Выделить всё");
    QGuiApplication::clipboard()->setText(QStringLiteral("x"));
    area.select_all();
    EXPECT_EQ(menu_entries(area).join(u'|').toStdString(),
              "Вырезать|Копировать|Вставить|Удалить|Выделить всё");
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
