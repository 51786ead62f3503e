// The count field holds at most 1000 characters: a longer edit, by any way a user has, is refused
// whole with a note under the field, and a fitting one does just what QLineEdit does.
#include "window_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>

#include <limits>
#include <new>
#include <string>

namespace {

const QString refusal = QStringLiteral("Не принято: в поле помещается не больше 1000 символов.");

enum class Route {
    paste_keys,
    paste_menu,
    middle_button,
    drop,
    input_method,
    screen_reader,
    typed
};

const char* name_of(Route route) {
    switch (route) {
        case Route::paste_keys:
            return "Ctrl+V";
        case Route::paste_menu:
            return "menu";
        case Route::middle_button:
            return "middle button";
        case Route::drop:
            return "drop";
        case Route::input_method:
            return "input method";
        case Route::screen_reader:
            return "screen reader";
        case Route::typed:
            return "typed";
    }
    return "";
}

// Triggers "Вставить" in the context menu that `field` opens at its centre.
void paste_from_menu(QLineEdit& field) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, field.rect().center(),
                            field.mapToGlobal(field.rect().center()));
    QApplication::sendEvent(&field, &event);
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* menu = qobject_cast<QMenu*>(widget);
        if (menu == nullptr || !menu->isVisible()) {
            continue;
        }
        for (QAction* action : menu->actions()) {
            if (action->text().section(u'\t', 0, 0).remove(u'&') == QStringLiteral("Вставить")) {
                action->trigger();
            }
        }
        menu->close();
    }
}

// Puts `text` into `field` by `route`, as a user does; returns whether the field took the event,
// which for a drop tells a source that moves its text whether to delete it.
bool insert_by(Route route, QLineEdit& field, const QString& text) {
    QClipboard& clipboard = *QGuiApplication::clipboard();
    switch (route) {
        case Route::paste_keys:
            clipboard.setText(text);
            QTest::keySequence(&field, QKeySequence::Paste);
            return true;
        case Route::paste_menu:
            clipboard.setText(text);
            paste_from_menu(field);
            return true;
        case Route::middle_button:
            clipboard.setText(text, QClipboard::Selection);
            QTest::mouseClick(&field, Qt::MiddleButton);
            return true;
        case Route::drop: {
            QMimeData data;
            data.setText(text);
            const QPoint end(field.width() - 3, field.height() / 2);
            QDragEnterEvent enter(end, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
            QApplication::sendEvent(&field, &enter);
            QDropEvent drop(end, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
            QApplication::sendEvent(&field, &drop);
            return drop.isAccepted() && drop.dropAction() != Qt::IgnoreAction;
        }
        case Route::input_method: {
            QInputMethodEvent commit;
            commit.setCommitString(text);
            QApplication::sendEvent(&field, &commit);
            return true;
        }
        case Route::screen_reader:
            QAccessible::queryAccessibleInterface(&field)->editableTextInterface()->insertText(
                field.cursorPosition(), text);
            return true;
        case Route::typed:
            QTest::keyClicks(&field, text);
            return true;
    }
    return false;
}

struct Start {
    QString text;
    int selection_start;  // -1: no selection, the caret at the end
    int selection_length;
};

void start_from(QLineEdit& field, const Start& start) {
    field.setText(start.text);
    if (start.selection_start >= 0) {
        field.setSelection(start.selection_start, start.selection_length);
    }
}

QString repeated(char32_t c, int times) {
    QString text;
    for (int i = 0; i < times; ++i) {
        text += QString::fromUcs4(&c, 1);
    }
    return text;
}

class CountField : public MainWindow {
protected:
    QLabel& note = child<QLabel>("num_chars_note");
    // What QLineEdit itself makes of each edit, with no bound on its length.
    QLineEdit oracle;

    void SetUp() override {
        root->show();
        num_chars_entry.setFocus();
        oracle.setMaxLength(std::numeric_limits<int>::max());
        oracle.setFont(num_chars_entry.font());
        oracle.resize(num_chars_entry.size());
        oracle.show();
    }

    // Inserts `inserted` into the count field and into the oracle, both from `start` by
    // `route`, and checks the field against the oracle: the same text where it holds at most
    // 1000 code points, else the starting text and the note.
    void check(Route route, const Start& start, const QString& inserted) {
        const std::string where = std::string(name_of(route)) + ", " +
                                  std::to_string(start.text.size()) + " + " +
                                  std::to_string(inserted.size()) + " units";
        start_from(oracle, start);
        insert_by(route, oracle, inserted);
        const bool fits = oracle.text().toUcs4().size() <= 1000;

        QTest::mouseClick(root.get(), Qt::LeftButton, {}, QPoint(1, 1));  // clears the note
        ASSERT_FALSE(note.isVisible()) << where;
        start_from(num_chars_entry, start);
        num_chars_entry.setFocus();
        const bool taken = insert_by(route, num_chars_entry, inserted);
        if (fits) {
            EXPECT_EQ(num_chars_entry.text(), oracle.text()) << where;
            EXPECT_EQ(num_chars_entry.cursorPosition(), oracle.cursorPosition()) << where;
            EXPECT_FALSE(note.isVisible()) << where;
            return;
        }
        EXPECT_EQ(num_chars_entry.text(), start.text) << where;
        EXPECT_TRUE(note.isVisible()) << where;
        EXPECT_EQ(note.text(), refusal);
        if (route == Route::drop) {
            EXPECT_FALSE(taken) << "a source that moves its text would delete it";
        }
        // Just under the field, and whole in the window.
        const QRect field = num_chars_entry.geometry();
        EXPECT_GE(note.y(), field.bottom()) << where;
        EXPECT_LE(note.y(), field.bottom() + 6) << where;
        EXPECT_LT(note.x(), field.right()) << where;
        EXPECT_TRUE(root->rect().contains(note.geometry())) << where;
    }
};

TEST_F(CountField, RefusesWholeWhatWouldMakeItLongerThan1000Characters) {
    const struct {
        Start start;
        QString inserted;
    } cases[] = {
        {{"12", -1, 0}, QString(998, u'0')},
        {{"12", -1, 0}, QString(999, u'0')},
        // In place of "234": fits, where the route replaces the selection.
        {{"12345", 1, 3}, QString(996, u'0')},
        // Mathematical digits: two UTF-16 units, one character each.
        {{"", -1, 0}, repeated(U'\U0001D7D7', 1000)},
        {{"7", -1, 0}, repeated(U'\U0001D7D7', 1000)},
        {{"12", -1, 0}, QString(100'000, u'5')},
    };
    for (const Route route : {Route::paste_keys, Route::paste_menu, Route::middle_button,
                              Route::drop, Route::input_method, Route::screen_reader}) {
        if (route == Route::middle_button && !QGuiApplication::clipboard()->supportsSelection()) {
            continue;  // no X selection on this platform
        }
        for (const auto& c : cases) {
            check(route, c.start, c.inserted);
        }
    }
    // A key at the limit, also over a selection.
    const QString full(1000, u'0');
    for (const Start& start :
         {Start{full.left(999), -1, 0}, Start{full, -1, 0}, Start{full, 0, 1}}) {
        check(Route::typed, start, QStringLiteral("5"));
    }
}

TEST_F(CountField, NoteStaysUntilTheNextKeyClickOrEdit) {
    QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(&note);
    ASSERT_NE(heard, nullptr);
    EXPECT_EQ(heard->role(), QAccessible::Notification);
    EXPECT_EQ(heard->text(QAccessible::Name), refusal);
    EXPECT_TRUE(heard->state().invisible);

    const QString too_long(1001, u'1');
    const auto refuse = [&] {
        insert_by(Route::paste_keys, num_chars_entry, too_long);
        return note.isVisible();
    };
    ASSERT_TRUE(refuse());
    EXPECT_FALSE(heard->state().invisible);
    QTest::keyClick(&num_chars_entry, Qt::Key_Shift);  // as before Shift+Tab, say
    EXPECT_TRUE(note.isVisible()) << "a modifier alone";
    QTest::keyClick(&num_chars_entry, Qt::Key_Left);
    EXPECT_FALSE(note.isVisible()) << "a key";

    ASSERT_TRUE(refuse());
    QTest::mouseClick(text_output.viewport(), Qt::LeftButton);
    EXPECT_FALSE(note.isVisible()) << "a click elsewhere";

    ASSERT_TRUE(refuse());
    insert_by(Route::drop, num_chars_entry, QStringLiteral("5"));
    EXPECT_FALSE(note.isVisible()) << "an edit";

    ASSERT_TRUE(refuse());
    EXPECT_TRUE(refuse()) << "a second refusal shows it again";
}

TEST_F(CountField, TakesAnyTypedTextUnfiltered) {
    const QString typed = QStringLiteral(" -1_0x.,!e ");
    QTest::keyClicks(&num_chars_entry, typed);
    EXPECT_EQ(num_chars_entry.text(), typed);
    EXPECT_FALSE(note.isVisible());
}

// Generate reads the field's whole text, at its longest too, and a refused key changes nothing.
TEST_F(CountField, GenerateReadsTheWholeFullField) {
    const QString count = u'\u00A0' + QString(996, u'\u0660') + QStringLiteral("42 ");
    ASSERT_EQ(count.size(), 1000);
    insert_by(Route::paste_keys, num_chars_entry, count);
    EXPECT_EQ(num_chars_entry.text(), count);
    QTest::keyClick(&num_chars_entry, Qt::Key_9);
    EXPECT_TRUE(note.isVisible());
    QTest::mouseClick(&generate_button, Qt::LeftButton);
    EXPECT_EQ(text_output.text().size(), 42);
}

// Copy's data from the output area is measured without converting it, which at 100,000,000
// characters took seconds: as long as the field holds, it fits; one more, and it is refused.
TEST_F(CountField, MeasuresTheOutputAreasOwnCopy) {
    for (const std::size_t length : {std::size_t{1000}, std::size_t{1001}}) {
        text_output.set_text(std::u32string(length, U'7'));
        QTest::mouseClick(&copy_button, Qt::LeftButton);
        num_chars_entry.clear();
        num_chars_entry.setFocus();
        QTest::keySequence(&num_chars_entry, QKeySequence::Paste);
        EXPECT_EQ(num_chars_entry.text().size(), length == 1000 ? 1000 : 0) << length;
        EXPECT_EQ(note.isVisible(), length == 1001) << length;
    }
}

// Another program's text, offered as UTF-8 and as text, that counts how often it was read; it
// cannot be read at all when `readable` is false, as when memory has run out.
class OfferedText : public QMimeData {
public:
    OfferedText(QByteArray utf8, bool readable) : utf8_(std::move(utf8)), readable_(readable) {}
    QStringList formats() const override { return {plain, plain_utf8}; }
    bool hasFormat(const QString& type) const override {
        return type == plain || type == plain_utf8;
    }
    mutable int reads = 0;

protected:
    QVariant retrieveData(const QString& type, QMetaType) const override {
        ++reads;
        if (!readable_) {
            throw std::bad_alloc();
        }
        return hasFormat(type) ? QVariant(utf8_) : QVariant();
    }

private:
    inline static const QString plain = QStringLiteral("text/plain");
    inline static const QString plain_utf8 = QStringLiteral("text/plain;charset=utf-8");
    QByteArray utf8_;
    bool readable_;
};

// A long paste from another program is measured in its UTF-8 and refused without its text being
// made (read once, to measure); one that cannot be read for lack of memory is refused too, and
// the field goes on.
TEST_F(CountField, RefusesALongPasteWithoutConvertingIt) {
    const struct {
        QByteArray utf8;
        bool readable;
        bool fits;
    } cases[] = {
        {QByteArray(2'000'000, '7'), true, false},
        // Two bytes a character: 999 characters fit, 1001 do not.
        {QString(999, u'ж').toUtf8(), true, true},
        {QString(1001, u'ж').toUtf8(), true, false},
        {QByteArray("12"), false, false},
    };
    for (const auto& c : cases) {
        const std::string where = std::to_string(c.utf8.size()) + " bytes";
        auto* offered = new OfferedText(c.utf8, c.readable);
        QGuiApplication::clipboard()->setMimeData(offered);
        QTest::mouseClick(root.get(), Qt::LeftButton, {}, QPoint(1, 1));  // clears the note
        num_chars_entry.clear();
        num_chars_entry.setFocus();
        QTest::keySequence(&num_chars_entry, QKeySequence::Paste);
        EXPECT_EQ(num_chars_entry.text(), c.fits ? QString::fromUtf8(c.utf8) : QString()) << where;
        EXPECT_EQ(note.isVisible(), !c.fits) << where;
        if (!c.fits) {
            EXPECT_EQ(offered->reads, 1) << where;
        }
        QTest::keyClick(&num_chars_entry, Qt::Key_5);
        EXPECT_TRUE(num_chars_entry.text().endsWith(u'5')) << where << ": the field goes on";
    }
    QGuiApplication::clipboard()->clear();
}

}  // namespace
