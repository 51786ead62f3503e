// The output area as a screen reader sees it through Qt's text interfaces, whose offsets are
// UTF-16 units: Qt's own QPlainTextEdit and QTextBoundaryFinder over the whole text are the
// oracles.
#include "window/text_area.h"

#include <QAccessible>
#include <QAccessibleTextInsertEvent>
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using window::TextArea;

// Qt keeps the interface object in its own cache and deletes it with the widget, so the reference
// is borrowed. The tests here declare the widget first and take the reference after it.
QAccessibleTextInterface& text_interface(QWidget& widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&widget);
    EXPECT_NE(face, nullptr);
    EXPECT_NE(face->textInterface(), nullptr);
    return *face->textInterface();
}

// One answer of the interface: a piece of text and the half-open range it was reported for, in
// UTF-16 units. Equality compares all three members, so the right text at a wrong offset still
// fails.
struct Item {
    QString text;
    int start;
    int end;
    bool operator==(const Item&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Item& item) {
    return out << '"' << item.text.toStdString() << "\" [" << item.start << ", " << item.end << ')';
}

using Query = QString (QAccessibleTextInterface::*)(int, QAccessible::TextBoundaryType, int*,
                                                    int*) const;

// The query is a pointer to member, so a table of steps can name the at, before and after forms as
// data. The item starts zeroed, so outputs a call leaves untouched read as 0, 0 and not as
// garbage.
Item ask(QAccessibleTextInterface& face, Query query, int offset,
         QAccessible::TextBoundaryType boundary) {
    Item item{};
    item.text = (face.*query)(offset, boundary, &item.start, &item.end);
    return item;
}

// The samples make units, code points and visible characters differ: emoji of two units each, a
// combining accent, a flag built of two pairs (four units), an empty line between others, and
// U+FEFF at the start, in the middle and at the end.
const std::vector<QString> texts = {
    QStringLiteral("Привет, мир! ok"),        QStringLiteral("a😀b 😀😀 cd"),
    QStringLiteral("e\u0301té 🇷🇺 x"),         QStringLiteral("😀😀\nвторая строка\n\nконец 😀"),
    QStringLiteral("\uFEFFa😀\uFEFF b\uFEFF"),
};

// Counts, texts, the caret and the selection agree with QPlainTextEdit's interface, unit for unit.
TEST(AccessibleArea, OffsetsAreUtf16UnitsAsInQtsOwnEditor) {
    for (const QString& sample : texts) {
        TextArea area;
        area.set_text(sample.toStdU32String());
        QPlainTextEdit oracle(sample);
        QAccessibleTextInterface& ours = text_interface(area);
        QAccessibleTextInterface& theirs = text_interface(oracle);
        ASSERT_EQ(ours.characterCount(), theirs.characterCount()) << sample.toStdString();
        // Both bounds run up to size() inclusive, since a range may end, and a caret stand, after
        // the last unit. Pairs with from == to check the empty range.
        for (int from = 0; from <= sample.size(); ++from) {
            for (int to = from; to <= sample.size(); ++to) {
                // The size is compared first because there is no unit to look at when an offset
                // equals size(). In "a😀b" the offsets 0, 1, 3 and 4 are tried and 2 is left out.
                if ((from < sample.size() && sample[from].isLowSurrogate()) ||
                    (to < sample.size() && sample[to].isLowSurrogate())) {
                    continue;  // inside a pair: no position of a character
                }
                ASSERT_EQ(ours.text(from, to), theirs.text(from, to))
                    << sample.toStdString() << " " << from << ".." << to;
            }
            if (from < sample.size() && sample[from].isLowSurrogate()) {
                continue;
            }
            // The caret is written and read back through the interface, so the conversion from
            // units to the area's own positions and back must lose nothing.
            ours.setCursorPosition(from);
            EXPECT_EQ(ours.cursorPosition(), from) << sample.toStdString();
            ours.setSelection(0, 0, from);
            // -1 is no valid offset, so a selection() that left its outputs alone would fail the
            // comparison even at offset 0, where the selection is empty.
            int start = -1;
            int end = -1;
            ours.selection(0, &start, &end);
            EXPECT_EQ(end, from) << sample.toStdString();
        }
    }
}

// Words as QTextBoundaryFinder finds them over the whole text, at every offset; lines and
// paragraphs step past the line feed that ends them, in both directions.
TEST(AccessibleArea, BoundariesAreFoundInUtf16Units) {
    for (const QString& sample : texts) {
        TextArea area;
        area.resize(2000, 200);
        area.set_text(sample.toStdU32String());
        QAccessibleTextInterface& face = text_interface(area);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Word, sample);
        for (int offset = 0; offset < sample.size(); ++offset) {
            if (sample[offset].isLowSurrogate()) {
                continue;
            }
            finder.setPosition(offset);
            // toPreviousBoundary() looks strictly before the position, so an offset already on a
            // boundary is its own start. In "ab cd" offset 3 gives 3..5, and offset 4 steps back
            // to the same 3. The search moves the finder, hence the second setPosition before
            // looking forward.
            const int start =
                finder.isAtBoundary() ? offset : static_cast<int>(finder.toPreviousBoundary());
            finder.setPosition(offset);
            const int end = static_cast<int>(finder.toNextBoundary());
            EXPECT_EQ(ask(face, &QAccessibleTextInterface::textAtOffset, offset,
                          QAccessible::WordBoundary),
                      (Item{sample.mid(start, end - start), start, end}))
                << sample.toStdString() << " at " << offset;
        }
    }

    TextArea area;
    // Line and paragraph queries share one table of answers below, which holds only while each
    // line fits in a single row; the width is there for that.
    area.resize(2000, 200);
    const QString lines = QStringLiteral("😀 one\ntwo\n\nfour");
    area.set_text(lines.toStdU32String());
    QAccessibleTextInterface& face = text_interface(area);
    for (const auto boundary : {QAccessible::LineBoundary, QAccessible::ParagraphBoundary}) {
        struct Step {
            Query query;
            int offset;
            Item expected;
        };
        // The emoji takes two units, so "😀 one" is 0..6 with its line feed at 6, "two" is 7..10,
        // the empty line stands at 11 and "four" is 12..16. Asking past either end gives an empty
        // item there: 16, 16 after the last line and 0, 0 before the first.
        const Step steps[] = {
            {&QAccessibleTextInterface::textAtOffset, 1, {QStringLiteral("😀 one"), 0, 6}},
            {&QAccessibleTextInterface::textAtOffset, 6, {QStringLiteral("😀 one"), 0, 6}},
            {&QAccessibleTextInterface::textAfterOffset, 0, {QStringLiteral("two"), 7, 10}},
            {&QAccessibleTextInterface::textAfterOffset, 7, {QString(), 11, 11}},
            {&QAccessibleTextInterface::textAfterOffset, 11, {QStringLiteral("four"), 12, 16}},
            {&QAccessibleTextInterface::textAfterOffset, 12, {QString(), 16, 16}},
            {&QAccessibleTextInterface::textBeforeOffset, 12, {QString(), 11, 11}},
            {&QAccessibleTextInterface::textBeforeOffset, 8, {QStringLiteral("😀 one"), 0, 6}},
            {&QAccessibleTextInterface::textBeforeOffset, 3, {QString(), 0, 0}},
        };
        for (const Step& step : steps) {
            EXPECT_EQ(ask(face, step.query, step.offset, boundary), step.expected)
                << "boundary " << boundary << " offset " << step.offset;
        }
    }
}

// What a screen reader hears of an edit: where, as the interface counts, and what; the text
// then found there is what was announced.
TEST(AccessibleArea, AnnouncesEditsAtTheirUtf16Offsets) {
    // Qt sends accessibility events only while a bridge is on: its AT-SPI bridge on xcb.
    QElapsedTimer waited;
    waited.start();
    // The bridge is switched on from the event loop, so events have to run while waiting. The wait
    // gives up after five seconds; on other platforms the loop is not entered.
    while (QGuiApplication::platformName() == QStringLiteral("xcb") && !QAccessible::isActive() &&
           waited.elapsed() < 5000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    if (!QAccessible::isActive()) {
        GTEST_SKIP() << "needs the accessibility bus; runs again in accessibility_session.sh";
    }
    // installUpdateHandler takes a plain function pointer, so its lambda can capture nothing. A
    // static list is reachable without a capture and passes the events on to listeners that do
    // capture.
    static std::vector<std::function<void(QAccessibleEvent*)>> listeners;
    QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
        for (const auto& listener : listeners) {
            listener(event);
        }
    });
    TextArea area;
    area.set_text(U"a😀b");
    QAccessibleTextInterface& face = text_interface(area);
    std::vector<Item> inserted;
    std::vector<int> carets;
    // The listener holds references to the locals of this test, so it is dropped, and the handler
    // with it, once the last edit has been made.
    listeners.emplace_back([&](QAccessibleEvent* event) {
        if (event->type() == QAccessible::TextInserted) {
            auto* insert = static_cast<QAccessibleTextInsertEvent*>(event);
            inserted.push_back(
                {insert->textInserted(), insert->changePosition(),
                 insert->changePosition() + static_cast<int>(insert->textInserted().size())});
        } else if (event->type() == QAccessible::TextCaretMoved) {
            carets.push_back(static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition());
        }
    });
    // The area's caret counts characters: 2 stands after "a😀", which is offset 3 in units. The
    // inserted emoji is therefore announced as 3..5, the count becomes 1 + 2 + 2 + 1 = 6, and the
    // caret ends at 5.
    area.set_caret(2);
    area.insert_text(U"😀");
    ASSERT_EQ(inserted.size(), 1u);
    EXPECT_EQ(inserted[0], (Item{QStringLiteral("😀"), 3, 5}));
    EXPECT_EQ(face.text(inserted[0].start, inserted[0].end), inserted[0].text);
    EXPECT_EQ(face.characterCount(), 6);
    ASSERT_FALSE(carets.empty());
    EXPECT_EQ(carets.back(), 5);
    EXPECT_EQ(face.cursorPosition(), 5);

    // Of a long paste, every listener on the bus hears the beginning, not all of it.
    const std::u32string long_paste(3'000'000, U'ж');
    area.insert_text(long_paste);
    QAccessible::installUpdateHandler(nullptr);
    listeners.clear();
    // The whole paste makes one more announcement, not one for each piece. It starts at 5, where
    // the previous insertion left the caret.
    ASSERT_EQ(inserted.size(), 2u);
    EXPECT_EQ(inserted[1].start, 5);
    EXPECT_GT(inserted[1].text.size(), 0);
    EXPECT_LE(inserted[1].text.size(), 1 << 16);
    EXPECT_EQ(inserted[1].text, face.text(5, 5 + static_cast<int>(inserted[1].text.size())));
}

// An offset inside a surrogate pair names its character, or, ending a range, goes past it; in a
// long text with one character beyond the plane near its start, every offset counts it.
TEST(AccessibleArea, RoundsOffsetsInsidePairsAndCountsThemAnywhere) {
    TextArea area;
    area.set_text(U"😀x😀y");
    QAccessibleTextInterface& face = text_interface(area);
    // The units are 😀 at 0 and 1, x at 2, 😀 at 3 and 4, y at 5. Start 1 falls inside the first
    // pair and goes back to 0, end 4 falls inside the second and goes on to 5. An empty range
    // stays empty, even inside a pair.
    EXPECT_EQ(face.text(1, 4), QStringLiteral("😀x😀"));
    EXPECT_EQ(face.text(1, 1), QString());
    // A caret is not a range end, so 4 goes back to 3, the start of its character.
    face.setCursorPosition(4);
    EXPECT_EQ(face.cursorPosition(), 3);
    face.setSelection(0, 1, 4);
    int start = -1;
    int end = -1;
    face.selection(0, &start, &end);
    EXPECT_EQ((std::pair{start, end}), (std::pair{0, 5}));

    std::u32string long_text(3'000'000, U'a');
    // Replacing one letter by an emoji keeps the count of characters and adds one unit, so each
    // position past index 10 is one less than its offset.
    long_text[10] = U'😀';
    long_text[2'999'990] = U'b';
    area.set_text(long_text);
    const int units = static_cast<int>(long_text.size()) + 1;
    EXPECT_EQ(face.characterCount(), units);
    // Character position 2,999,991 is offset 2,999,992, which is units - 9. The character before
    // it is the lone "b", so an answer off by one would show an "a".
    area.set_caret(long_text.size() - 9);
    EXPECT_EQ(face.cursorPosition(), units - 9);
    EXPECT_EQ(ask(face, &QAccessibleTextInterface::textBeforeOffset, units - 9,
                  QAccessible::CharBoundary),
              (Item{QStringLiteral("b"), units - 10, units - 9}));
    // The emoji covers offsets 10 and 11, so offset 12 is character position 11.
    face.setCursorPosition(12);
    EXPECT_EQ(area.caret(), 11u);
}

// A long text comes in bounded pieces that, read one after another, give the whole text; a
// request for any range gets its beginning, never more than a piece.
TEST(AccessibleArea, LongTextComesInBoundedPieces) {
    std::u32string long_text;
    for (std::size_t i = 0; i < 3'000'000; ++i) {
        // Steps of 13 modulo 32 run through 32 different letters, and i / 1000 shifts the pattern
        // every thousand, so a piece taken from a wrong place is unlikely to match. The letters
        // take one unit each.
        long_text += static_cast<char32_t>(U'а' + (i * 13 + i / 1000) % 32);
        // Line feeds follow the letters 699,999, 1,399,999, 2,099,999 and 2,799,999: four long
        // paragraphs and a shorter last one, each longer than a piece.
        if (i % 700'000 == 699'999) {
            long_text += U'\n';
        }
    }
    TextArea area;
    area.set_text(long_text);
    QAccessibleTextInterface& face = text_interface(area);
    const QString whole = area.text();
    ASSERT_EQ(face.characterCount(), whole.size());
    const QString first = face.text(0, face.characterCount());
    EXPECT_LT(first.size(), whole.size());
    EXPECT_GT(first.size(), 60'000);
    EXPECT_EQ(first, whole.left(first.size()));
    for (const auto boundary : {QAccessible::NoBoundary, QAccessible::ParagraphBoundary}) {
        QString read;
        int start = 0;
        int end = 0;
        read += face.textAtOffset(0, boundary, &start, &end);
        while (end < face.characterCount()) {
            const int before = end;
            // end - 1 is the last unit already read, so the text after its piece is the next one.
            const QString piece = face.textAfterOffset(end - 1, boundary, &start, &end);
            // Without progress the loop would never reach the end of the text, so this check has
            // to stop the test.
            ASSERT_GT(end, before) << boundary;
            ASSERT_LE(piece.size(), first.size()) << boundary;
            // A paragraph query steps over the line feed, leaving a gap between the last end and
            // the new start; the gap is filled from the whole text. Where the pieces touch, it is
            // empty.
            read += whole.mid(before, start - before) + piece;
        }
        // Compared as a bool, so that a failure does not print two texts of three million
        // characters.
        EXPECT_TRUE(read == whole) << "boundary " << boundary;
    }
}

}  // namespace
