// The output area against Qt's own QPlainTextEdit, configured as the area is: the same key and
// mouse sequences go to both, and text, caret, anchor, the caret's row and the first row shown
// must come out the same.
#include "window/text_area.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using window::TextArea;
using namespace Qt::StringLiterals;

// What a user sees of either editor, positions in UTF-16 units of the text.
struct State {
    QString text;
    // Without a selection the anchor equals the caret; with one, it is the end that stays put, so
    // comparing both also checks the selection's direction.
    qsizetype caret = 0;
    qsizetype anchor = 0;
    // Rows are counted from the start of the text with wrapped rows included. At a wrap, one text
    // offset can belong to the end of one row or the start of the next, and this number tells the
    // two apart.
    int row = 0;
    int top = 0;  // the first row shown

    bool operator==(const State&) const = default;
};

// Line feeds and tabs are spelt out, so that a failing state prints on one line and can be
// compared by eye with the other.
std::ostream& operator<<(std::ostream& out, const State& state) {
    QString shown = state.text;
    shown.replace(u'\n', QStringLiteral("\\n")).replace(u'\t', QStringLiteral("\\t"));
    return out << '"' << shown.toStdString() << "\" caret " << state.caret << " anchor "
               << state.anchor << " row " << state.row << " top " << state.top;
}

// One of the two editors, driven the same way.
class Editor {
public:
    // Keys and input method events go to widget(), mouse, wheel and drop events to viewport(), as
    // Qt itself delivers them to a scroll area. Offsets passed in and out are UTF-16 units for
    // both implementations, whatever each editor counts in.
    virtual ~Editor() = default;
    virtual QWidget* widget() = 0;
    virtual QWidget* viewport() = 0;
    virtual void set(const QString& text, qsizetype caret) = 0;
    virtual State state() = 0;
    // Where the character at UTF-16 offset `at` is shown, in viewport coordinates.
    virtual QRect character(qsizetype at) = 0;

    // A point `fraction` of the way across the character at `at`.
    QPoint point(qsizetype at, qreal fraction) {
        // The fraction may lie beyond 1. With a character 8 px wide at x = 20, 0.25 gives 22, 0.75
        // gives 26, and 2.5 gives 40, well to the right of it, which is how the cases click past
        // the end of a row.
        const QRect rect = character(at);
        return {rect.left() + static_cast<int>(fraction * rect.width()), rect.center().y()};
    }
};

// A size in pixels does not depend on the screen's resolution. The cases place carets around wraps
// by counting cells, so a font of another width would move the wraps away from them.
QFont test_font() {
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(13);
    return font;
}

// At this height both show 9 whole rows of 16 px.
constexpr QSize area_size(240, 156);

// Adapts the area to the common form. The area's positions count code points while the cases count
// UTF-16 units, so each offset is converted on its way in and out.
class AreaEditor : public Editor {
public:
    AreaEditor() {
        area_.setFont(test_font());
        area_.resize(area_size);
        area_.show();
    }
    QWidget* widget() override { return &area_; }
    QWidget* viewport() override { return area_.viewport(); }
    void set(const QString& text, qsizetype caret) override {
        area_.set_text(text.toStdU32String());
        // The prefix is converted to UTF-32 and counted: in "a😀b" the caret at unit 3 becomes
        // position 2. The text has to be set first, as the position refers to it.
        area_.set_caret(text.left(caret).toStdU32String().size());
    }
    State state() override {
        // The row the caret is drawn on, from where the input method is told it is.
        const QRect caret = area_.inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const auto top = static_cast<int>(area_.top_row());
        // Out of view the caret is drawn nowhere, and said to be just past the viewport.
        const int y = caret.y() - area_.viewport()->y();
        // A visible caret's row is worked out from where it is drawn, so the test sees which side
        // of a wrap it is on. The first row starts 4 px down: with rows of 16 px and y = 36, (36 -
        // 4) / 16 = 2 rows below the top one. Outside the viewport the drawn place says nothing,
        // and the cursor's own row is taken.
        const int row = y < 0 || y >= area_.viewport()->height()
                            ? static_cast<int>(area_.cursor().row())
                            : top + (y - 4) / area_.view().row_height();
        return {area_.text(), units(area_.caret()), units(area_.anchor()), row, top};
    }
    QRect character(qsizetype at) override {
        return area_.character_rect(area_.text().left(at).toStdU32String().size());
    }

private:
    // Converts a position back by measuring the text before it in UTF-16: position 2 in "a😀b" has
    // "a😀" before it, which is 3 units.
    qsizetype units(std::size_t position) const { return area_.text_of(0, position).size(); }

    TextArea area_;
};

// The oracle. Its settings have to match the area's behaviour, since a difference in configuration
// would show up as a difference in each case it touches.
class PlainEditor : public Editor {
public:
    PlainEditor() {
        edit_.setFont(test_font());
        // Rows break at any character, at the viewport's width. Both scroll bars stay off, because
        // a bar that appeared would narrow the viewport and move the wraps.
        edit_.setLineWrapMode(QPlainTextEdit::WidgetWidth);
        edit_.setWordWrapMode(QTextOption::WrapAnywhere);
        // Without a history, Ctrl+Z and Ctrl+Shift+Z leave the text alone; the primary selection
        // test uses those two keys for exactly that.
        edit_.setUndoRedoEnabled(false);
        edit_.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        edit_.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        edit_.resize(area_size);
        edit_.show();
    }
    QWidget* widget() override { return &edit_; }
    QWidget* viewport() override { return edit_.viewport(); }
    void set(const QString& text, qsizetype caret) override {
        edit_.setPlainText(text);
        // textCursor() hands out a copy, so moving it does nothing until it is set back.
        // QTextCursor counts UTF-16 units already and needs no conversion.
        QTextCursor cursor = edit_.textCursor();
        cursor.setPosition(static_cast<int>(caret));
        edit_.setTextCursor(cursor);
    }
    State state() override {
        const QTextCursor cursor = edit_.textCursor();
        // The text as Copy gives it: every line end a line feed.
        QString text = edit_.document()->toRawText();
        // A raw text separates blocks with U+2029 and may hold U+2028 within one. Each is replaced
        // by a single line feed, so the length stays the same and the cursor's positions still fit
        // the text.
        text.replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
        // The row is the number of laid-out lines in the blocks before the caret's, plus the line
        // within its own block. After blocks of 2 rows and 1 row, a caret on the second line of
        // its block is on row 2 + 1 + 1 = 4.
        int row = 0;
        for (QTextBlock block = edit_.document()->begin(); block != cursor.block();
             block = block.next()) {
            edit_.document()->documentLayout()->blockBoundingRect(block);  // lays it out
            row += block.layout()->lineCount();
        }
        // The caret's own block needs its layout as well before a line can be looked up in it, and
        // the loop stops short of that block.
        edit_.document()->documentLayout()->blockBoundingRect(cursor.block());
        const QTextLine line =
            cursor.block().layout()->lineForTextPosition(cursor.positionInBlock());
        row += line.isValid() ? line.lineNumber() : 0;
        // The vertical scroll bar of a QPlainTextEdit counts rows, not pixels, so its value is
        // directly the first row shown.
        return {text, cursor.position(), cursor.anchor(), row, edit_.verticalScrollBar()->value()};
    }
    QRect character(qsizetype at) override {
        QTextCursor cursor(edit_.document());
        cursor.setPosition(static_cast<int>(at));
        // cursorRect gives the thin caret before the character, so only its place and height are
        // used and the width is measured from the font. At the end of the text there is no
        // character and the width would be 0; it is kept at 1 or more.
        const QRect rect = edit_.cursorRect(cursor);
        const QString text = edit_.document()->toRawText();
        const int width = QFontMetrics(edit_.font()).horizontalAdvance(text.mid(at, 1));
        return {rect.left(), rect.top(), std::max(1, width), rect.height()};
    }

private:
    QPlainTextEdit edit_;
};

using Step = std::function<void(Editor&)>;

// A step is a function of the editor, so one case can be played on both. The makers of steps
// capture their arguments by value, because the steps run long after the maker has returned.
Step key(QKeyCombination combination) {
    return [combination](Editor& editor) {
        QTest::keyClick(editor.widget(), combination.key(), combination.keyboardModifiers());
    };
}

// A key event carrying `text`, as a keyboard layout or a compose sequence sends it.
Step typed(const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // The key code is Key_unknown, so an editor can go only by the text and the modifiers of the
    // event.
    return [text, modifiers](Editor& editor) {
        QTest::sendKeyEvent(QTest::Click, editor.widget(), Qt::Key_unknown, text, modifiers);
    };
}

// The clipboard is filled when the step is played, not when the case is built: a table builds its
// steps at once, and a later one would otherwise overwrite the text of an earlier one. The text
// goes in with its line ends as given, so turning them into lines is left to the editor.
Step paste(const QString& text) {
    return [text](Editor& editor) {
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(editor.widget(), Qt::Key_V, Qt::ControlModifier);
    };
}

// Mouse presses at a character: `fraction` of the way across the one at UTF-16 offset `at`.
Step click(qsizetype at, qreal fraction, int clicks = 1) {
    return [=](Editor& editor) {
        // The point is taken once, before the first press. A press can move the view, and the
        // later clicks must still hit the same pixel to count as a double or triple click.
        const QPoint point = editor.point(at, fraction);
        QTest::mouseClick(editor.viewport(), Qt::LeftButton, {}, point);
        // A widget sees a double click as press, release, double-click event, release. The single
        // click above is the first half; the release completes the second.
        if (clicks >= 2) {
            QTest::mouseDClick(editor.viewport(), Qt::LeftButton, {}, point);
            QTest::mouseRelease(editor.viewport(), Qt::LeftButton, {}, point);
        }
        // A further press at the same place, soon after the double click, is what makes a triple
        // click. Nothing waits between them, so it falls within the interval.
        if (clicks >= 3) {
            QTest::mouseClick(editor.viewport(), Qt::LeftButton, {}, point);
        }
    };
}

// A press (a double click's second one when `double_click`), a drag to `to` and a release.
Step drag(qsizetype from, qreal from_fraction, std::function<QPoint(Editor&)> to,
          bool double_click = false) {
    return [=](Editor& editor) {
        const QPoint start = editor.point(from, from_fraction);
        // After the double click's second press the button stays down, so the moves that follow
        // are a drag that began with a double click.
        if (double_click) {
            QTest::mouseClick(editor.viewport(), Qt::LeftButton, {}, start);
            QTest::mouseDClick(editor.viewport(), Qt::LeftButton, {}, start);
        } else {
            QTest::mousePress(editor.viewport(), Qt::LeftButton, {}, start);
        }
        // The target is worked out after the press, so it fits the view as the press left it.
        const QPoint end = to(editor);
        QTest::mouseMove(editor.viewport(), (start + end) / 2);
        QTest::mouseMove(editor.viewport(), end);
        QTest::mouseRelease(editor.viewport(), Qt::LeftButton, {}, end);
    };
}

// Text from another program dragged over the editor and dropped at a character.
Step drop(const QString& text, qsizetype at, qreal fraction) {
    return [=](Editor& editor) {
        // The mime data lives through the enter, move and drop events, which merely point to it.
        // Only a copy is offered, so a drop has nothing to remove elsewhere, and no drag is
        // running in this process that could be taken for the editor's own.
        QMimeData data;
        data.setText(text);
        const QPoint point = editor.point(at, fraction);
        QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(editor.viewport(), &enter);
        QDragMoveEvent move(point, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(editor.viewport(), &move);
        QDropEvent dropped(point, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(editor.viewport(), &dropped);
    };
}

// What an input method sends: `commit` in place of `length` UTF-16 units `start` units from the
// caret, and `preedit` composed at the caret.
Step input_method(const QString& commit, int start = 0, int length = 0,
                  const QString& preedit = {}) {
    return [=](Editor& editor) {
        // The offsets of a commit count from the caret: with the caret at the end of "hello
        // world", start -1 and length 1 replace the "d". The event goes to the widget, which holds
        // the focus.
        QInputMethodEvent event(preedit, {});
        event.setCommitString(commit, start, length);
        QApplication::sendEvent(editor.widget(), &event);
    };
}

// A turn of the wheel over the text by `angle` eighths of a degree (a notch is 120).
Step wheel(int angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Negative angles turn towards the user and scroll down. The pixel delta is left null and no
    // scroll phase is given, as for a plain mouse wheel, so an editor has just the angle to go by:
    // -120 is one notch and -60 half of one.
    return [=](Editor& editor) {
        const QPointF point(20, 20);
        QWheelEvent event(point, editor.viewport()->mapToGlobal(point), QPoint(), QPoint(0, angle),
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(editor.viewport(), &event);
    };
}

// A press at a character, a move to `to` held there for `hold` ms (past the edge, the editors
// scroll meanwhile) and a release.
Step hold_drag(qsizetype from, std::function<QPoint(Editor&)> to, int hold) {
    return [=](Editor& editor) {
        QTest::mousePress(editor.viewport(), Qt::LeftButton, {}, editor.point(from, 0.25));
        const QPoint end = to(editor);
        QTest::mouseMove(editor.viewport(), end);
        // qWait keeps the event loop running, so the timers behind automatic scrolling fire while
        // the pointer stands still. A plain sleep would hold them back.
        QTest::qWait(hold);
        QTest::mouseRelease(editor.viewport(), Qt::LeftButton, {}, end);
    };
}

// For points that are not a fraction of a character, such as the margin. The point is worked out
// against the editor the step is played on.
Step click_at(std::function<QPoint(Editor&)> point) {
    return [=](Editor& editor) {
        QTest::mouseClick(editor.viewport(), Qt::LeftButton, {}, point(editor));
    };
}

std::function<QPoint(Editor&)> at(qsizetype position, qreal fraction) {
    return [=](Editor& editor) { return editor.point(position, fraction); };
}

// Keeps the x of the character's middle and goes 30 px below the viewport, so a drag there is past
// the edge but still has a column.
std::function<QPoint(Editor&)> below_bottom(qsizetype position) {
    return [=](Editor& editor) {
        return QPoint(editor.point(position, 0.5).x(), editor.viewport()->height() + 30);
    };
}

// The mirror image of below_bottom: the same column, 30 px above the viewport.
std::function<QPoint(Editor&)> above_top(qsizetype position) {
    return [=](Editor& editor) { return QPoint(editor.point(position, 0.5).x(), -30); };
}

// Chooses the context menu's entry that Qt's translation calls `entry`.
Step menu_entry(const char* entry) {
    return [entry](Editor& editor) {
        const QString text = QCoreApplication::translate("QWidgetTextControl", entry);
        // The timer is set before the event is sent. It then fires either inside the menu's own
        // event loop or, if the menu is just popped up, in the processEvents that follows each
        // step. The text is captured by value, since this function may have returned by then.
        QTimer::singleShot(0, [text] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* menu = qobject_cast<QMenu*>(widget);
                    menu != nullptr && menu->isVisible()) {
                    for (QAction* action : menu->actions()) {
                        // Comparing the beginning lets the action's text go on after the entry's
                        // words, as it does when a shortcut is appended.
                        if (action->text().startsWith(text)) {
                            action->trigger();
                        }
                    }
                    // Closed whether or not an entry matched, so that no menu stays open to
                    // swallow the events of the next step.
                    menu->close();
                }
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                editor.viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(editor.viewport(), &event);
    };
}

// In the margin above the first row, over the character at `position`.
std::function<QPoint(Editor&)> in_top_margin(qsizetype position) {
    return [=](Editor& editor) { return QPoint(editor.point(position, 0.5).x(), 1); };
}

// One scenario: the text and caret both editors start from and the steps played on both. It holds
// no expected result, because what QPlainTextEdit does is the expectation. A case without steps
// compares the state right after setting the caret.
struct Case {
    const char* what;
    QString text;
    qsizetype caret;  // UTF-16 units
    std::vector<Step> steps;
    // Why the two differ, where they do on purpose; the case then checks that they still do.
    const char* kept_difference = nullptr;
};

QString wide(int times, const QString& text) {
    return text.repeated(times);
}

// "line 0" to "line `count - 1`", each ended by a line feed.
QString numbered_lines(int count) {
    QString lines;
    for (int i = 0; i < count; ++i) {
        lines += QStringLiteral("line %1\n").arg(i);
    }
    return lines;
}

// Each test gets two fresh editors, both shown on construction. Within a test they are reused from
// case to case, and each case replaces text and caret before its steps.
class Differential : public testing::Test {
protected:
    AreaEditor area;
    PlainEditor plain;

    // Shows `editor` alone on screen, focused, holding `text` with the caret at `caret`.
    void show_alone(Editor& editor, const QString& text, qsizetype caret) {
        (&editor == &area ? static_cast<Editor&>(plain) : area).widget()->hide();
        // Real pointer events go to whatever is on screen at that point, so the other editor is
        // hidden and this one waited for until it is exposed. The text and caret are set last, on
        // the shown and focused widget.
        editor.widget()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.widget()));
        editor.widget()->activateWindow();
        editor.widget()->setFocus();
        editor.set(text, caret);
    }

    // `settle`: how long to wait after each case, past the triple-click interval after clicks.
    void run(const std::vector<Case>& cases, int settle = 0) {
        // Lets the windows shown by the constructors finish their first events before a case
        // relies on focus or geometry.
        QApplication::processEvents();
        for (const Case& c : cases) {
            // The case is played from start to end on one editor and then on the other, never
            // alternating step by step. Focus and the clipboard are shared, so alternating would
            // let the two disturb each other.
            const State area_state = play(area, c, settle);
            const State plain_state = play(plain, c, settle);
            // A difference kept on purpose is checked the other way round: if the editors come to
            // agree, the case fails, and the note in it is known to be out of date.
            if (c.kept_difference != nullptr) {
                EXPECT_NE(area_state, plain_state)
                    << c.what << ": the two now agree; the difference kept for \""
                    << c.kept_difference << "\" is gone";
            } else {
                EXPECT_EQ(area_state, plain_state) << c.what;
            }
        }
    }

private:
    static State play(Editor& editor, const Case& c, int settle) {
        // The editors take turns, so the focus left on the other one has to be brought back before
        // the keys are sent.
        editor.widget()->activateWindow();
        editor.widget()->setFocus();
        editor.set(c.text, c.caret);
        QApplication::processEvents();
        for (const Step& step : c.steps) {
            step(editor);
            // Work that an editor puts off to the event loop is done before the next step, which
            // may depend on the new layout or scroll position.
            QApplication::processEvents();
        }
        // The state is read before the wait, so the wait affects the next case and not this one.
        const State state = editor.state();
        QTest::qWait(settle);
        return state;
    }
};

TEST_F(Differential, LineEnds) {
    // 240 px at 13 px DejaVu Sans Mono holds 28 cells a row.
    const QString long_line = wide(4, QStringLiteral("abcdefghij"));
    // The paste cases start from an empty text, so they show what each kind of line end turns
    // into; following them with Home or Up shows whether it made a real line. On wrapped rows, End
    // alone is judged by the row the caret is on, and typing after it by where the letter lands.
    // The cases with two Downs need the column to be remembered across the short line.
    run({
        {"pasted CR LF", "", 0, {paste("one\r\ntwo")}},
        {"pasted CR", "", 0, {paste("one\rtwo")}},
        {"pasted U+2028", "", 0, {paste(u"one\u2028two"_s)}},
        {"pasted U+2029", "", 0, {paste(u"one\u2029two"_s)}},
        {"home after a pasted CR LF", "", 0, {paste("one\r\ntwo"), key(Qt::Key_Home)}},
        {"up after a pasted CR", "", 0, {paste("one\rtwo"), key(Qt::Key_Up)}},
        {"down from the first of pasted lines",
         "",
         0,
         {paste(u"one\u2028two"_s), key(Qt::Key_Home | Qt::ControlModifier), key(Qt::Key_Down)}},
        {"end then down at a line feed", "abc\ndefgh", 1, {key(Qt::Key_End), key(Qt::Key_Down)}},
        {"right over a line feed", "ab\ncd", 2, {key(Qt::Key_Right)}},
        {"end on a wrapped row", long_line, 3, {key(Qt::Key_End)}},
        {"end on a wrapped row, then typing", long_line, 3, {key(Qt::Key_End), typed("X")}},
        {"home on the second of wrapped rows", long_line, 30, {key(Qt::Key_Home)}},
        {"down keeps the column over wrapped rows", long_line, 5, {key(Qt::Key_Down)}},
        {"delete at a line's end joins the lines", "ab\ncd", 2, {key(Qt::Key_Delete)}},
        {"backspace at a line's start", "ab\ncd", 3, {key(Qt::Key_Backspace)}},
        {"shift+home after end on a wrapped row",
         long_line,
         3,
         {key(Qt::Key_End), key(Qt::Key_Home | Qt::ShiftModifier)}},
        {"up from the start of a wrapped row", long_line, 28, {key(Qt::Key_Up)}},
        {"down to a shorter line", "abcdef\nab", 5, {key(Qt::Key_Down)}},
        {"down, down keeps the column past a short line",
         "abcdef\nab\nabcdef",
         5,
         {key(Qt::Key_Down), key(Qt::Key_Down)}},
        {"left collapses a selection",
         "abcdef",
         1,
         {key(Qt::Key_Right | Qt::ShiftModifier), key(Qt::Key_Right | Qt::ShiftModifier),
          key(Qt::Key_Left)}},
        {"right collapses a selection",
         "abcdef",
         3,
         {key(Qt::Key_Left | Qt::ShiftModifier), key(Qt::Key_Right)}},
        {"backspace removes a selection",
         "abcdef",
         1,
         {key(Qt::Key_End | Qt::ShiftModifier), key(Qt::Key_Backspace)}},
        {"shift+ctrl+end then typing",
         "ab\ncd",
         1,
         {key(Qt::Key_End | (Qt::ShiftModifier | Qt::ControlModifier)), typed("x")}},
        {"shift+up on the first row", "abc def", 4, {key(Qt::Key_Up | Qt::ShiftModifier)}},
        {"shift+down on the last row",
         "abc\ndef",
         1,
         {key(Qt::Key_Down | Qt::ShiftModifier), key(Qt::Key_Down | Qt::ShiftModifier)}},
        {"up on the first row", "abc def", 4, {key(Qt::Key_Up)}},
        {"down on the last row", "abc def", 4, {key(Qt::Key_Down)}},
    });
}

TEST_F(Differential, Words) {
    const auto ctrl = Qt::ControlModifier;
    const auto shift = Qt::ShiftModifier;
    // The punctuation, space and line feed cases fix where a word is taken to begin and end. Two
    // cases use a run of 70,000 letters, 4,464 more than the 65,536 characters the area looks
    // through, so there the carets are expected to differ, once in each direction.
    run({
        {"ctrl+right to the next word's start", "hello world", 0, {key(Qt::Key_Right | ctrl)}},
        {"ctrl+right over punctuation", u"привет, мир"_s, 0, {key(Qt::Key_Right | ctrl)}},
        {"ctrl+right twice over punctuation",
         u"привет, мир"_s,
         0,
         {key(Qt::Key_Right | ctrl), key(Qt::Key_Right | ctrl)}},
        {"ctrl+right onto a run of punctuation", "a...b", 0, {key(Qt::Key_Right | ctrl)}},
        {"ctrl+right stops at a line feed", "ab\ncd", 0, {key(Qt::Key_Right | ctrl)}},
        {"ctrl+right from a line's end", "ab\ncd", 2, {key(Qt::Key_Right | ctrl)}},
        {"ctrl+right over spaces before a line feed", "ab   \ncd", 0, {key(Qt::Key_Right | ctrl)}},
        {"ctrl+left to the word's start", "hello world", 11, {key(Qt::Key_Left | ctrl)}},
        {"ctrl+left over punctuation", u"привет, мир"_s, 8, {key(Qt::Key_Left | ctrl)}},
        {"ctrl+left stops at a line feed", "ab\ncd", 3, {key(Qt::Key_Left | ctrl)}},
        {"ctrl+left inside a word", "hello", 3, {key(Qt::Key_Left | ctrl)}},
        {"ctrl+shift+right selects", "one two", 0, {key(Qt::Key_Right | (ctrl | shift))}},
        {"ctrl+right over an emoji word", u"a😀b c"_s, 0, {key(Qt::Key_Right | ctrl)}},
        {"ctrl+right in a word longer than a move looks",
         QString(70'000, u'a') + QStringLiteral(" b"),
         0,
         {key(Qt::Key_Right | ctrl)},
         "a word move looks 65,536 characters ahead at most, so that no key walks a whole "
         "100,000,000-character line"},
        {"ctrl+left in a word longer than a move looks",
         QStringLiteral("b ") + QString(70'000, u'a'),
         70'002,
         {key(Qt::Key_Left | ctrl)},
         "a word move looks 65,536 characters back at most"},
        {"ctrl+delete", "one two", 0, {key(Qt::Key_Delete | ctrl)}},
        {"ctrl+delete over punctuation", "a, b", 1, {key(Qt::Key_Delete | ctrl)}},
        {"ctrl+delete at a line's end", "ab\ncd", 2, {key(Qt::Key_Delete | ctrl)}},
        {"ctrl+backspace", "one two", 7, {key(Qt::Key_Backspace | ctrl)}},
        {"ctrl+backspace at a line's start", "one two\nthree", 8, {key(Qt::Key_Backspace | ctrl)}},
        {"ctrl+backspace after an emoji", u"ab 😀"_s, 5, {key(Qt::Key_Backspace | ctrl)}},
        {"ctrl+backspace over spaces", "ab   ", 5, {key(Qt::Key_Backspace | ctrl)}},
    });
}

TEST_F(Differential, TypedText) {
    // What counts as typed text is decided by QPlainTextEdit: joiners, marks, private use and
    // control characters are sent to both and just compared. The deletion cases put the caret
    // after one visible character of several units: the flag after "x" is four units, hence the
    // caret at 5. The long clusters are a letter and 31 marks, 32 units in all.
    run({
        {"an emoji as a key event", "ab", 1, {typed(u"😀"_s)}},
        {"zero width joiner", "ab", 1, {typed(u"\u200d"_s)}},
        {"left-to-right mark", "ab", 1, {typed(u"\u200e"_s)}},
        {"private use character", "ab", 1, {typed(u"\ue000"_s)}},
        {"text typed with alt held", "ab", 1, {typed("x", Qt::AltModifier)}},
        {"text typed with ctrl held", "ab", 1, {typed("x", Qt::ControlModifier)}},
        {"text typed with ctrl+alt held (AltGr)",
         "ab",
         1,
         {typed("@", Qt::ControlModifier | Qt::AltModifier)}},
        {"a control character", "ab", 1, {typed("\x01")}},
        {"ctrl+return inserts nothing", "ab", 1, {key(Qt::Key_Return | Qt::ControlModifier)}},
        {"return", "ab", 1, {key(Qt::Key_Return)}},
        {"shift+return", "ab", 1, {key(Qt::Key_Return | Qt::ShiftModifier)}},
        {"keypad enter", "ab", 1, {key(Qt::Key_Enter | Qt::KeypadModifier)}},
        {"tab", "ab", 1, {key(Qt::Key_Tab)}},
        {"backspace after a combining mark", u"xе\u0301"_s, 3, {key(Qt::Key_Backspace)}},
        {"backspace after two combining marks", u"xa\u0301\u0323"_s, 4, {key(Qt::Key_Backspace)}},
        {"backspace after an emoji", u"x😀"_s, 3, {key(Qt::Key_Backspace)}},
        {"backspace after a flag", u"x🇷🇺"_s, 5, {key(Qt::Key_Backspace)}},
        {"delete before a combining mark", u"е\u0301x"_s, 0, {key(Qt::Key_Delete)}},
        {"left over a combining mark", u"xе\u0301"_s, 3, {key(Qt::Key_Left)}},
        // The longest cluster that moves take whole (longer ones step by the cut, as rows
        // break them; the navigation test holds those).
        {"right over a long cluster",
         QStringLiteral("a") + QString(31, QChar(0x301)) + QStringLiteral("b"),
         0,
         {key(Qt::Key_Right)}},
        {"left over a long cluster",
         QStringLiteral("a") + QString(31, QChar(0x301)),
         32,
         {key(Qt::Key_Left)}},
    });
}

TEST_F(Differential, Clicks) {
    // The fractions choose the side of a character: 0.25 is on its left half, 0.75 on its right,
    // and 2.5 beyond it, to the right of the row's text when the character is the last one.
    run(
        {
            {"click on a left half", "hello world", 0, {click(2, 0.25)}},
            {"click on a line's first letter", "hello\nworld", 0, {click(6, 0.25)}},
            {"click on the last letter's right half", "hello\nworld", 0, {click(4, 0.9)}},
            {"click on a right half", "hello world", 0, {click(2, 0.75)}},
            {"double click on a word", "hello world", 0, {click(7, 0.5, 2)}},
            {"double click on a space", "hello world", 0, {click(5, 0.25, 2)}},
            {"double click on a space's right half", "hello world", 0, {click(5, 0.75, 2)}},
            {"double click on a comma", u"привет, мир"_s, 0, {click(6, 0.25, 2)}},
            {"double click on the right half of a last letter",
             "hello world",
             0,
             {click(4, 0.75, 2)}},
            {"triple click selects the line", "one\ntwo three\nfour", 0, {click(6, 0.5, 3)}},
            {"triple click on the last line", "one\ntwo", 0, {click(5, 0.5, 3)}},
            {"shift+click extends", "hello world", 2, {[](Editor& editor) {
                 // Written out here because click() takes no modifiers. With the caret at 2, the
                 // press before character 8 should leave the anchor where the caret was.
                 QTest::mouseClick(editor.viewport(), Qt::LeftButton, Qt::ShiftModifier,
                                   editor.point(8, 0.25));
             }}},
            {"drag selects", "hello world", 0, {drag(1, 0.25, at(8, 0.25))}},
            {"drag back selects", "hello world", 0, {drag(8, 0.25, at(1, 0.25))}},
            {"double click, then drag extends by words",
             "one two three four",
             0,
             {drag(5, 0.5, at(15, 0.25), true)}},
            {"double click, then drag back extends by words",
             "one two three four",
             0,
             {drag(9, 0.5, at(1, 0.75), true)}},
            {"a click on the selection leaves it for the caret",
             "hello world",
             6,
             {key(Qt::Key_End | Qt::ShiftModifier), click(8, 0.25)}},
            {"text dropped from another program", "hello world", 0, {drop("big ", 6, 0.25)}},
            {"text dropped on the selection",
             "hello world",
             6,
             {key(Qt::Key_End | Qt::ShiftModifier), drop("X", 8, 0.25)}},
            {"drag past the bottom edge", "one two\nthree", 0, {drag(1, 0.25, below_bottom(3))}},
            {"drag past the top edge", "one two\nthree", 0, {drag(10, 0.25, above_top(3))}},
            {"drag held past the top edge",
             "one two\nthree",
             0,
             {hold_drag(10, above_top(3), 200)}},
            {"click in the top margin", "hello world", 8, {click_at(in_top_margin(3))}},
            {"click past the end of a wrapping row",
             wide(4, QStringLiteral("abcdefghij")),
             0,
             {click(27, 2.5)}},
            {"click past the end of a row ending in hanging spaces",
             wide(27, "a") + "   bbb",
             0,
             {click(28, 2.5)}},
            {"drag past the end of a wrapping row",
             wide(4, QStringLiteral("abcdefghij")),
             0,
             {drag(1, 0.25, at(27, 2.5))}},
            {"click past the end of a line", "hello\nworld", 0, {click(4, 2.5)}},
        },
        QApplication::doubleClickInterval() + 20);
}

TEST_F(Differential, Rows) {
    // Thirty characters with spaces at 4, 9, 14, 19, 24 and 29, so that a space falls close to the
    // place where the row wraps.
    const QString spaced = wide(6, QStringLiteral("abcd "));
    // Here the rows break near blanks and tabs. Right is pressed twice from offset 27 to cross the
    // blank at the wrap, and spaces are typed one at a time after 27 letters, so that each one
    // meets the row's end in a different state.
    run({
        {"end on a row broken at a space", spaced, 2, {key(Qt::Key_End)}},
        {"down onto a row after a space", spaced, 2, {key(Qt::Key_Down)}},
        {"right over a space at a wrap", spaced, 27, {key(Qt::Key_Right), key(Qt::Key_Right)}},
        {"typing spaces at a wrap", wide(27, "a"), 27, {typed(" "), typed(" "), typed(" ")}},
        {"tab then end", "a\tb", 0, {key(Qt::Key_End)}},
        {"down over tabs", "\t\tx\nabcdefghijklmnopqrst", 2, {key(Qt::Key_Down)}},
        {"click after a tab", "a\tbc", 0, {click(2, 0.25)}},
    });
}

// A tab that does not fit hangs past the row's width, as spaces do: Qt counts it in no text
// width, so a click or Up/Down right of the row's text goes before it. Every length of the text
// before it around the last tab stop, so that it fits at some and hangs at others.
TEST_F(Differential, TabHangingPastTheWidth) {
    // The cases are generated: 14 lengths of leading text with 32 cases each, 448 in all.
    std::vector<Case> cases;
    for (int before = 17; before <= 30; ++before) {
        // The text before the tab is n units long, so the tab itself is at offset n and the caret
        // after it is at n + 1.
        const auto n = static_cast<qsizetype>(before);
        const QString line = wide(before, "a") + "\t";
        // What follows the tab decides what its row ends with: the end of the text, a line feed,
        // further tabs, or spaces before a letter.
        for (const QString& after : {QStringLiteral(""), QStringLiteral("\n"),
                                     QStringLiteral("\t\tb"), QStringLiteral("  b")}) {
            const QString text = line + after;
            cases.push_back({"caret after the tab", text, n + 1, {}});
            cases.push_back({"caret at the end", text, text.size(), {}});
            cases.push_back({"end", text, 0, {key(Qt::Key_End)}});
            cases.push_back({"right over the tab", text, n, {key(Qt::Key_Right)}});
            cases.push_back({"typed after the tab", text, n + 1, {typed("z")}});
        }
        // Here the tab is typed in front of "bc", so the rows change under the caret, where the
        // cases above start with the tab already in place.
        cases.push_back({"tab typed at the row's end", wide(before, "a") + "bc", n, {typed("\t")}});
        // Up and Down with the goal x over the part of the tab past the width, if it hangs.
        const QString longer = line + wide(40, "b") + "\n" + wide(40, "c");
        // A line of 29 letters stands above, so an offset below 29 is also the column on the first
        // row, and Down leads from there into the row with the tab.
        const QString above = wide(29, "c") + "\n" + longer;
        for (const qsizetype column : {22, 26, 28, 29}) {
            // Offset n + 1 + column lies `column` letters after the tab. When the tab ends its
            // row, these letters start the next one, so Up comes back into the tab's row at that
            // column.
            cases.push_back({"up into the tab", longer, n + 1 + column, {key(Qt::Key_Up)}});
            cases.push_back({"down into the tab", above, column, {key(Qt::Key_Down)}});
        }
        cases.push_back({"down from after the tab", longer, n + 1, {key(Qt::Key_Down)}});
        cases.push_back({"end, down and up",
                         longer,
                         0,
                         {key(Qt::Key_End), key(Qt::Key_Down), key(Qt::Key_Up)}});
        // The click is 3 px from the viewport's right edge, at the height of the first row. The
        // point depends on the viewport's width and on no character's place across.
        cases.push_back(
            {"click right of the first row's text", longer, 0, {click_at([](Editor& editor) {
                 return QPoint(editor.viewport()->width() - 3, editor.point(0, 0).y());
             })}});
    }
    run(cases);
}

TEST_F(Differential, InputMethodsOverASelection) {
    // The two steps select the same "world" from opposite ends: this one from 11 back to 6, with
    // the caret at 6 and the anchor at 11, the next from 6 on to 11. Comparing them shows which
    // end of a selection a replacement is counted from.
    const auto select_word_back = key(Qt::Key_Left | (Qt::ShiftModifier | Qt::ControlModifier));
    const auto select_to_end = key(Qt::Key_End | Qt::ShiftModifier);
    // The offsets are in UTF-16 units: in "a😀b" with the caret at 4, start -3 and length 2 cover
    // units 1 and 2, the whole emoji. The two-event case commits after a preedit has already
    // removed the selection, so the commit must not remove anything more.
    run({
        {"a commit replacing before the caret, the selection after it",
         "hello world",
         11,
         {select_word_back, input_method("Y", -1, 1)}},
        {"a commit replacing before the caret, the selection before it",
         "hello world",
         6,
         {select_to_end, input_method("Y", -1, 1)}},
        {"a commit over the selection", "hello world", 6, {select_to_end, input_method("Y")}},
        {"a preedit removes the selection",
         "hello world",
         11,
         {select_word_back, input_method("", 0, 0, "x")}},
        {"a preedit, then its commit",
         "hello world",
         11,
         {select_word_back, input_method("", 0, 0, "x"), input_method("xy")}},
        {"a replacement after the caret leaves the caret", "abcd", 1, {input_method("X", 1, 1)}},
        {"a commit after the caret", "abcd", 1, {input_method("X", 2, 0)}},
        {"a replacement before the caret keeps it after its character",
         "abcdef",
         5,
         {input_method("XY", -3, 1)}},
        {"a replacement over an emoji before the caret", u"a😀b"_s, 4, {input_method("X", -3, 2)}},
    });
}

TEST_F(Differential, KeysAsQtHasThem) {
    const auto ctrl = Qt::ControlModifier;
    const auto shift = Qt::ShiftModifier;
    // A row holds 29 cells: row 0 ends in hanging spaces, and the full rows' ends are where
    // Up and Down keep to their right.
    const QString spaced_row = wide(27, "a") + "   bbb";
    // Forty letters, more than a row holds, so that Ctrl+K and the row keys meet a line whose end
    // is not on the caret's row.
    const QString long_line = wide(4, QStringLiteral("abcdefghij"));
    // Two words of four letters and a space, nine units in all: offset 8 is before the last letter
    // and 9 is the end.
    const QString hebrew = u"שלום עולם"_s;
    // Far more lines than the view shows, so a key that scrolled the view would change the first
    // row shown and fail the comparison.
    const QString lines = numbered_lines(40);
    // In the right-to-left cases the letter order runs against the arrow's direction, and a line's
    // direction has to be found for that line by itself, hence the Hebrew line after a Latin one
    // and the Hebrew word inside a Latin line. Offset 70 in the upward case is the very end of the
    // text: 40 letters, a line feed and 29 letters.
    run({
        {"ctrl+k deletes to the line's end", "abc def\nghi", 2, {key(Qt::Key_K | ctrl)}},
        {"ctrl+k before the line's last character", "abc def\nghi", 6, {key(Qt::Key_K | ctrl)}},
        {"ctrl+k at a line's end", "abc def\nghi", 7, {key(Qt::Key_K | ctrl)}},
        {"ctrl+k over a wrapped line", long_line + "\nx", 3, {key(Qt::Key_K | ctrl)}},
        {"ctrl+k with a selection",
         "abc def\nghi",
         1,
         {key(Qt::Key_Right | shift), key(Qt::Key_Right | shift), key(Qt::Key_K | ctrl)}},
        {"ctrl+k in a right-to-left line before its last letter",
         hebrew + "\nx",
         8,
         {key(Qt::Key_K | ctrl)}},
        {"end on a row ending in hanging spaces", spaced_row, 3, {key(Qt::Key_End)}},
        {"shift+end on a row ending in hanging spaces", spaced_row, 3, {key(Qt::Key_End | shift)}},
        {"end on a row ending in a tab", wide(25, "a") + "\tbbb", 3, {key(Qt::Key_End)}},
        {"down past the end of a wrapping row",
         wide(29, "x") + "\n" + long_line,
         29,
         {key(Qt::Key_Down)}},
        {"up past the end of a wrapping row",
         long_line + "\n" + wide(29, "x"),
         70,
         {key(Qt::Key_Up), key(Qt::Key_Up)}},
        {"shift+down past the end of a wrapping row",
         wide(29, "x") + "\n" + long_line,
         29,
         {key(Qt::Key_Down | shift)}},
        {"left in a right-to-left line", hebrew, 2, {key(Qt::Key_Left)}},
        {"right in a right-to-left line", hebrew, 2, {key(Qt::Key_Right)}},
        {"shift+left in a right-to-left line", hebrew, 2, {key(Qt::Key_Left | shift)}},
        {"left collapses a selection in a right-to-left line",
         hebrew,
         2,
         {key(Qt::Key_Left | shift), key(Qt::Key_Left | shift), key(Qt::Key_Right | shift),
          key(Qt::Key_Left)}},
        {"ctrl+left in a right-to-left line", hebrew, 0, {key(Qt::Key_Left | ctrl)}},
        {"ctrl+right in a right-to-left line", hebrew, 9, {key(Qt::Key_Right | ctrl)}},
        {"left in the right-to-left line after a left-to-right one",
         "abc\n" + hebrew,
         6,
         {key(Qt::Key_Left)}},
        {"left in a left-to-right line with right-to-left words",
         "abc " + hebrew,
         6,
         {key(Qt::Key_Left)}},
        {"ctrl+a leaves the view where it is", lines, 0, {key(Qt::Key_A | ctrl)}},
        {"the menu's select all leaves the view where it is", lines, 0, {menu_entry("Select All")}},
        {"ctrl+a, then shift+left scrolls to the caret",
         lines,
         0,
         {key(Qt::Key_A | ctrl), key(Qt::Key_Left | shift)}},
    });
}

TEST_F(Differential, Pages) {
    const auto shift = Qt::ShiftModifier;
    // Thirty numbered lines and a last one without a line feed, so the text ends in a line with
    // something on it.
    const QString lines = numbered_lines(30) + QStringLiteral("end");
    // Three hundred letters without a line feed: paging has to go by rows here, since there is a
    // single line to count.
    const QString one_long_line = wide(30, QStringLiteral("abcdefghij"));
    const auto down = key(Qt::Key_PageDown);
    const auto up = key(Qt::Key_PageUp);
    // The caret on line 12 shows the view from line 4, with the caret on its last row: the
    // cases start with the view scrolled.
    const qsizetype line_12 = lines.indexOf(QStringLiteral("line 12")) + 2;
    const qsizetype line_25 = lines.indexOf(QStringLiteral("line 25")) + 2;
    // Four rows up take the caret off the view's last row without scrolling. The page keys then
    // start with the caret in the middle of the view, where its distance from the top can be kept
    // or lost.
    const std::vector<Step> four_up(4, key(Qt::Key_Up));
    // Takes the steps by value and returns the longer list, so four_up itself can be used again in
    // the next case.
    const auto after = [](std::vector<Step> steps, std::initializer_list<Step> more) {
        steps.insert(steps.end(), more);
        return steps;
    };
    const char* margin =
        "QPlainTextEdit's top margin scrolls away with the first row, so its caret "
        "lands a row off on screen; the area keeps the margin and the caret's row";
    run({
        {"page down", lines, line_12, {down}},
        {"page down twice", lines, line_12, {down, down}},
        {"page down where less than a page follows", lines, line_25, after(four_up, {down})},
        {"page down on the last page", lines, line_25, after(four_up, {down, down})},
        {"page down at the end, then up", lines, line_12, after(four_up, {down, down, down, up})},
        {"page down, then up", lines, line_12, {down, up}},
        {"page up", lines, line_25, {up}},
        {"page up where less than a page precedes", lines, line_12, {up}, margin},
        {"page up on the first page", lines, line_12, {up, up}},
        {"page up, then down", lines, line_12, {up, up, down}},
        {"a move between page keys", lines, line_12, {down, down, down, key(Qt::Key_Up), up}},
        {"shift+page down", lines, line_12, {key(Qt::Key_PageDown | shift)}},
        {"shift+page down on the last page", lines, line_25,
         after(four_up, {key(Qt::Key_PageDown | shift), key(Qt::Key_PageDown | shift)})},
        {"shift+page up", lines, line_25, {key(Qt::Key_PageUp | shift)}},
        {"page down in one long line", one_long_line, 290, {up, down}},
        {"page down to the end of one long line", one_long_line, 250, {down, down}},
        {"page down in a short text", "one\ntwo\nthree", 1, {down}},
        {"page up in a short text", "one\ntwo\nthree", 9, {up}},
        {"page down from the first page", lines, 10, {down}, margin},
    });
}

// Far into a long text of many lines, where the area indexes rows from near the caret: the
// same caret and selection, the same row shown first, and the caret as far down the view.
TEST_F(Differential, PagesFarIntoALongText) {
    QString text;
    for (int line = 0; text.size() < 300'000; ++line) {
        // One line in seven has 40 letters and wraps, so rows and lines are numbered differently
        // and a mix-up of the two would show.
        text += line % 7 == 3 ? wide(4, QStringLiteral("abcdefghij"))
                              : QStringLiteral("line %1").arg(line);
        text += u'\n';
    }
    text += QStringLiteral("end");
    // State does not serve here: its row numbers count from the start of the text, while the
    // area's index may start elsewhere. These members are offsets in the text or rows relative to
    // the first one shown, which mean the same in both editors.
    struct Seen {
        qsizetype caret = 0;
        qsizetype anchor = 0;
        qsizetype first_shown = 0;  // where the first row shown starts
        int caret_row = 0;          // counted from the first row shown
        bool operator==(const Seen&) const = default;
    };
    const auto seen = [&](Editor& editor) {
        const State state = editor.state();
        Seen out{state.caret, state.anchor, 0, 0};
        if (auto* edit = qobject_cast<QPlainTextEdit*>(editor.widget())) {
            // A point at the left edge, just below the top, falls in the first row shown, so the
            // cursor found there gives that row's start.
            const QTextCursor first = edit->cursorForPosition(QPoint(0, 2));
            out.first_shown = first.position();
            // Both rectangles are in viewport coordinates, so their distance over the row height
            // of 16 px is a count of rows: 48 px apart is 3.
            out.caret_row = (edit->cursorRect().y() - edit->cursorRect(first).y()) / 16;
        } else {
            // The fixture has two editors, and the cast above has ruled out the other, so the
            // widget is the area.
            const auto& area = static_cast<TextArea&>(*editor.widget());
            out.first_shown = area.text_of(0, area.row_start(area.top_row())).size();
            out.caret_row = static_cast<int>(area.cursor().row() - area.top_row());
        }
        return out;
    };
    const auto ctrl = Qt::ControlModifier;
    // The jumps to the end, to the start and back to the end lead far from where the rows were
    // last worked out. The typed letter and the Return then change the text there, and the last
    // page up has to count rows over that edit while selecting.
    const std::vector<Step> steps = {
        key(Qt::Key_End | ctrl), key(Qt::Key_PageUp),
        key(Qt::Key_PageUp),     key(Qt::Key_Up),
        key(Qt::Key_PageDown),   key(Qt::Key_Home | ctrl),
        key(Qt::Key_End | ctrl), typed(QStringLiteral("x")),
        key(Qt::Key_Return),     key(Qt::Key_PageUp | Qt::ShiftModifier)};
    std::vector<Seen> area_seen;
    std::vector<Seen> plain_seen;
    for (auto [editor, out] : {std::pair{static_cast<Editor*>(&area), &area_seen},
                               std::pair{static_cast<Editor*>(&plain), &plain_seen}}) {
        // The text is plain ASCII, so half its size cannot fall inside a surrogate pair.
        show_alone(*editor, text, text.size() / 2);
        QApplication::processEvents();
        for (const Step& step : steps) {
            step(*editor);
            QApplication::processEvents();
            out->push_back(seen(*editor));
        }
    }
    // Each step is compared, not just the last, so that a failure names the step where the editors
    // parted. Later steps start from that difference and may fail because of it.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Seen& a = area_seen[i];
        const Seen& p = plain_seen[i];
        EXPECT_EQ(a, p) << "after step " << i << ": area caret " << a.caret << " anchor "
                        << a.anchor << " first shown " << a.first_shown << " caret row "
                        << a.caret_row << "; QPlainTextEdit " << p.caret << ", " << p.anchor << ", "
                        << p.first_shown << ", " << p.caret_row;
    }
}

TEST_F(Differential, Wheel) {
    const QString lines = numbered_lines(60);
    // The setting belongs to the whole application, so it is kept here and put back at the end;
    // left at 5, it would change the wheel in tests that run later in this process.
    const int default_lines = QApplication::wheelScrollLines();
    for (const int scroll_lines : {1, 3, 5}) {
        QApplication::setWheelScrollLines(scroll_lines);
        SCOPED_TRACE(scroll_lines);
        // With one line a notch, half a notch is half a row: nothing may be seen until a second
        // half completes it. The rest of a turn has to be carried along and dropped when the wheel
        // turns back. Twenty notches at 5 lines ask for 100 rows of a 61-row text.
        run({
            {"a notch down", lines, 0, {wheel(-120)}},
            {"two notches down, one up", lines, 0, {wheel(-120), wheel(-120), wheel(120)}},
            {"half notches add up", lines, 0, {wheel(-60), wheel(-60), wheel(-60)}},
            {"a turn back forgets the half notch", lines, 0, {wheel(-60), wheel(60), wheel(-60)}},
            {"ctrl and a notch down", lines, 0, {wheel(-120, Qt::ControlModifier)}},
            {"shift and a notch down", lines, 0, {wheel(-120, Qt::ShiftModifier)}},
            {"ctrl and half a notch down", lines, 0, {wheel(-60, Qt::ControlModifier)}},
            {"ctrl and a notch up from the end",
             lines,
             static_cast<qsizetype>(lines.size()),
             {wheel(120, Qt::ControlModifier)}},
            {"twenty notches at once", lines, 0, {wheel(-2400)}},
        });
    }
    QApplication::setWheelScrollLines(default_lines);
}

// Each row stands where QPlainTextEdit puts its line, in fonts whose ascent, descent and
// leading round differently, point sizes among them.
TEST_F(Differential, RowsStandWhereQtsLinesDo) {
    const QString text = numbered_lines(4);
    for (const char* family : {"DejaVu Sans Mono", "Noto Mono", "Liberation Mono", "DejaVu Sans"}) {
        // One list holds both kinds of size: a negative number is a size in pixels, a positive one
        // a size in points, which can come to a fraction of a pixel.
        for (const qreal size : {-9.0, -11.0, -13.0, -16.0, -19.0, -24.0, 8.5, 10.0, 14.0}) {
            QFont font(QString::fromLatin1(family));
            if (size < 0) {
                font.setPixelSize(static_cast<int>(-size));
            } else {
                font.setPointSizeF(size);
            }
            // Qt silently puts another font in place of a missing one. The rows might then agree
            // in a font that was not meant, so a missing family stops the test.
            ASSERT_EQ(QFontInfo(font).family(), font.family()) << "font not installed";
            std::vector<int> tops[2];
            Editor* editors[] = {&area, &plain};
            for (int i = 0; i < 2; ++i) {
                // The font is set before the text, and the events are run before measuring, so
                // that the places read are those of the new font.
                editors[i]->widget()->setFont(font);
                editors[i]->set(text, 0);
                QApplication::processEvents();
                // `at` visits the start of each line. With four lines of seven units these are 0,
                // 7, 14, 21 and 28, the last being the empty line at the end of the text.
                for (qsizetype at = 0; at >= 0; at = text.indexOf(u'\n', at) + 1) {
                    tops[i].push_back(editors[i]->character(at).top());
                    // This is what ends the loop. Past the last line feed indexOf returns -1, and
                    // adding 1 would lead back to the start at 0.
                    if (at == text.size()) {
                        break;
                    }
                }
            }
            EXPECT_EQ(tops[0], tops[1]) << family << " at " << size;
        }
    }
}

// Where the input method is told the caret is: in spaces that hang past the row's width, at
// the width, as Qt keeps it, and on the row either side of it as Qt has it.
TEST_F(Differential, CaretInSpacesHangingPastTheWidth) {
    // The spaces take offsets 2 to 61, "cd" 62 and 63, and the line feed 64. The carets go from
    // the first space through the wrap and the hanging part to the last space, then before "c", at
    // the line's end, and into the next line.
    const QString text = "ab" + QString(60, u' ') + "cd\nef";
    for (const qsizetype caret : {2, 20, 27, 28, 29, 45, 61, 62, 64, 66}) {
        QRect rects[2];
        Editor* editors[] = {&area, &plain};
        for (int i = 0; i < 2; ++i) {
            editors[i]->widget()->setFocus();
            editors[i]->set(text, caret);
            QApplication::processEvents();
            // Both widgets are asked the question an input method asks, and both answer in their
            // own widget's coordinates. They have the same size, so the two rectangles can be
            // compared directly.
            rects[i] = editors[i]->widget()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        }
        // Within the pixel that one rounds and the other truncates to.
        EXPECT_LE((rects[0].topLeft() - rects[1].topLeft()).manhattanLength(), 2)
            << "caret at " << caret << ": " << rects[0].x() << ',' << rects[0].y() << " against "
            << rects[1].x() << ',' << rects[1].y();
    }
}

// The context menu's entries, with which of them can act, in the translation's words.
QStringList menu_entries(QWidget* viewport) {
    QStringList entries;
    // The lambda writes into a local by reference, so it has to run before this function returns;
    // the processEvents at the end sees to that when the menu did not run an event loop of its
    // own.
    QTimer::singleShot(0, [&entries] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* menu = qobject_cast<QMenu*>(widget); menu != nullptr && menu->isVisible()) {
                for (const QAction* action : menu->actions()) {
                    // Separators and greyed entries are spelt out in the list, so a missing
                    // divider or an entry enabled at the wrong time counts as a difference, not
                    // just the wording.
                    entries << (action->isSeparator()
                                    ? QStringLiteral("-")
                                    : action->text() + (action->isEnabled() ? "" : " (greyed)"));
                }
                menu->close();
            }
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                            viewport->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(viewport, &event);
    QApplication::processEvents();
    return entries;
}

TEST_F(Differential, ContextMenu) {
    QGuiApplication::clipboard()->clear();
    // The first round has no selection and an empty clipboard, the second has both a selection and
    // something to paste, so the entries that depend on either are seen in both states.
    for (const bool selected : {false, true}) {
        for (Editor* editor : {static_cast<Editor*>(&area), static_cast<Editor*>(&plain)}) {
            // In the second round the caret starts at 4, the end of "text", and Shift+Left below
            // then selects the last letter.
            editor->set(QStringLiteral("text"), selected ? 4 : 0);
        }
        if (selected) {
            QGuiApplication::clipboard()->setText(QStringLiteral("x"));
            for (Editor* editor : {static_cast<Editor*>(&area), static_cast<Editor*>(&plain)}) {
                QTest::keyClick(editor->widget(), Qt::Key_Left, Qt::ShiftModifier);
            }
        }
        // The oracle is asked first and must give something: two empty lists would agree without a
        // menu having been seen.
        const QStringList expected = menu_entries(plain.viewport());
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(menu_entries(area.viewport()).join(u'|').toStdString(),
                  expected.join(u'|').toStdString())
            << (selected ? "with a selection" : "without one");
    }
    // An empty text on the clipboard is nothing to paste.
    QGuiApplication::clipboard()->setText(QString());
    EXPECT_EQ(menu_entries(area.viewport()).join(u'|').toStdString(),
              menu_entries(plain.viewport()).join(u'|').toStdString())
        << "with an empty text on the clipboard";
}

// The primary selection, which only the X server has: what the middle button and
// Ctrl+Shift+Insert paste, and who offers it after another program took it.
TEST_F(Differential, PrimarySelectionOnTheXServer) {
    if (!QGuiApplication::clipboard()->supportsSelection()) {
        GTEST_SKIP() << "needs the X server's primary selection";
    }
    QClipboard& clipboard = *QGuiApplication::clipboard();
    // Stands in for another program's selection. The step ignores the editor, which knows nothing
    // of the change except through the clipboard.
    const auto primary = [](const QString& text) {
        return
            [text](Editor&) { QGuiApplication::clipboard()->setText(text, QClipboard::Selection); };
    };
    // Pressing and releasing at different characters shows which of the two places the paste goes
    // to.
    const auto middle = [](qsizetype pressed, qsizetype released) {
        return [=](Editor& editor) {
            QTest::mousePress(editor.viewport(), Qt::MiddleButton, {}, editor.point(pressed, 0.25));
            QTest::mouseMove(editor.viewport(), editor.point(released, 0.25));
            QTest::mouseRelease(editor.viewport(), Qt::MiddleButton, {},
                                editor.point(released, 0.25));
        };
    };
    // The clipboard and the primary selection hold different texts, so the pasted text tells which
    // of them was used.
    clipboard.setText(QStringLiteral("clipboard"));
    // The primary text is set after the selection is made with the keyboard, because selecting
    // offers the selected text as the primary selection and would replace "XY".
    run({
        {"the middle button pastes where it is released",
         "hello world",
         0,
         {primary("XY"), middle(2, 8)}},
        {"the middle button over a selection",
         "hello world",
         0,
         {key(Qt::Key_End | Qt::ShiftModifier), primary("XY"), middle(2, 2)}},
        {"ctrl+shift+insert pastes the primary selection",
         "hello world",
         5,
         {primary("XY"), key(Qt::Key_Insert | (Qt::ControlModifier | Qt::ShiftModifier))}},
        {"shift+insert pastes the clipboard",
         "hello world",
         5,
         {primary("XY"), key(Qt::Key_Insert | Qt::ShiftModifier)}},
    });
    // Another program takes the primary selection; a key that leaves the selection as it is
    // offers it again.
    for (const QKeyCombination taken :
         {Qt::ControlModifier | Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Z}) {
        QString offered[2];
        Editor* editors[] = {&area, &plain};
        for (int i = 0; i < 2; ++i) {
            Editor& editor = *editors[i];
            editor.widget()->activateWindow();
            editor.widget()->setFocus();
            editor.set(QStringLiteral("hello world"), 11);
            QTest::keyClick(editor.widget(), Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier);
            // Ownership passes through the X server, so each change is waited for. Should xclip
            // run before the editor's own claim has arrived, the loss waited for below might never
            // be seen.
            ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard.ownsSelection(); }));
            ASSERT_EQ(std::system("printf other | xclip -selection primary -i"), 0);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !clipboard.ownsSelection(); }));
            QTest::keyClick(editor.widget(), taken.key(), taken.keyboardModifiers());
            QApplication::processEvents();
            // The text read is either "other", when the key left xclip as the owner, or the
            // selected "world", when the editor offered its selection again.
            offered[i] = clipboard.text(QClipboard::Selection);
        }
        EXPECT_EQ(offered[0].toStdString(), offered[1].toStdString())
            << QKeySequence(taken).toString().toStdString();
    }
}

// A real drag on the X server, the pointer moved by xdotool while Qt's drag runs, to the end of
// the text: the selection moves, or is copied with Ctrl held. The editors take turns on screen.
TEST_F(Differential, DragsTheSelectionOnTheXServer) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        GTEST_SKIP() << "needs the X server's drag and drop";
    }
    for (const char* held : {"", "ctrl"}) {
        State states[2];
        Editor* editors[] = {&area, &plain};
        for (int i = 0; i < 2; ++i) {
            Editor& editor = *editors[i];
            show_alone(editor, QStringLiteral("one two three"), 4);
            // From offset 4 this selects "two " with its space, units 4 to 8.
            QTest::keyClick(editor.widget(), Qt::Key_Right,
                            Qt::ShiftModifier | Qt::ControlModifier);
            // xdotool moves the real pointer, which needs screen coordinates. They are taken anew
            // for each editor, as the windows may stand in different places.
            const auto global = [&](qsizetype at, qreal fraction) {
                return editor.viewport()->mapToGlobal(editor.point(at, fraction));
            };
            // Character 5 lies inside the selection, so the press there starts a drag of it and
            // not a new selection. The target is the right side of the last letter, so the drop
            // goes to the end of the text.
            const QPoint from = global(5, 0.5);
            const QPoint to = global(12, 0.9);
            const std::string down = *held ? std::string(" keydown ") + held : "";
            const std::string up = *held ? std::string(" keyup ") + held : "";
            const auto move = [](QPoint point) {
                return " mousemove " + std::to_string(point.x()) + " " + std::to_string(point.y()) +
                       " sleep 0.2";
            };
            // The command runs in the background and sleeps first, so that std::system returns and
            // the event loop below is running when the pointer moves. The first move of 20 px goes
            // past the distance at which Qt starts a drag. Ctrl goes down after the button and up
            // after its release, so it is held at the moment of the drop.
            const std::string command = "(sleep 0.3; xdotool" + move(from) + " mousedown 1" + down +
                                        move(from + QPoint(20, 0)) + move(to) +
                                        move(to + QPoint(1, 0)) + " mouseup 1" + up + ") &";
            // Read before the command starts, so that no change can slip in between.
            const QString before = editor.state().text;
            ASSERT_EQ(std::system(command.c_str()), 0);
            EXPECT_TRUE(QTest::qWaitFor([&] { return editor.state().text != before; }, 5000));
            // The first change seen need not be the last one, since a move both inserts the text
            // and removes it from its old place. The extra time also lets the release of the
            // button and of Ctrl come through.
            QTest::qWait(300);
            states[i] = editor.state();
        }
        EXPECT_EQ(states[0], states[1]) << (*held ? "copy" : "move");
        // Two drags that both did nothing would leave equal states, so the text must also have
        // changed.
        EXPECT_NE(states[1].text, QStringLiteral("one two three"));
    }
    // The last editor shown alone was the plain one, which hid the area; this brings it back.
    area.widget()->show();
}

// The wheel of the X server's pointer, turned by xdotool over each editor in turn: two notches
// down, then one with Ctrl and one with Shift held.
TEST_F(Differential, WheelOnTheXServer) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        GTEST_SKIP() << "needs the X server's pointer";
    }
    for (const char* held : {"", "ctrl", "shift"}) {
        State states[2];
        Editor* editors[] = {&area, &plain};
        for (int i = 0; i < 2; ++i) {
            Editor& editor = *editors[i];
            show_alone(editor, numbered_lines(60), 0);
            // The wheel goes to the window under the pointer, so the pointer is first put well
            // inside the viewport of the editor on screen.
            const QPoint over = editor.viewport()->mapToGlobal(QPoint(40, 40));
            const std::string down = *held ? std::string(" keydown ") + held : "";
            const std::string up = *held ? std::string(" keyup ") + held : "";
            // Button 5 is the wheel turned down in X. The command runs in the foreground here: its
            // events wait in the connection until the loop below takes them.
            const std::string command = "xdotool mousemove " + std::to_string(over.x()) + " " +
                                        std::to_string(over.y()) + " sleep 0.2" + down +
                                        " click 5 sleep 0.1 click 5 sleep 0.1" + up;
            ASSERT_EQ(std::system(command.c_str()), 0);
            // The caret starts at 0 and the view at row 0, so any scrolling makes the first row
            // differ from 0. The second notch may still be on its way, hence the wait after it.
            EXPECT_TRUE(QTest::qWaitFor([&] { return editor.state().top != 0; }, 3000));
            QTest::qWait(200);
            states[i] = editor.state();
        }
        EXPECT_EQ(states[0], states[1]) << (*held ? held : "no key") << " held";
    }
    area.widget()->show();
}

}  // namespace
