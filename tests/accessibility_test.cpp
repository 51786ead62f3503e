/*
 * Checks what assistive technology learns about the main window by querying Qt's accessibility
 * interfaces and comparing the answers with the widgets' own state. The tests share the MainWindow
 * fixture, which provides the controls and the generate helper. They go from static names and
 * labels, through the list's entries and its changing description, to reading, editing and
 * locating text in the output area.
 */
#include "window_fixture.h"

#include <QAccessible>

namespace {

// A missing interface becomes a text that no expected value equals, so the comparison fails
// readably instead of dereferencing null.
QString accessible(QObject& object, QAccessible::Text text) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&object);
    return face == nullptr ? QStringLiteral("<no interface>") : face->text(text);
}

TEST_F(MainWindow, EveryControlHasAnAccessibleName) {
    const std::pair<QWidget*, QString> expected[] = {
        {&child<QLabel>("alphabet_label"), QStringLiteral("Набор символов:")},
        {&child<QLabel>("num_chars_label"), QStringLiteral("Количество символов:")},
        {&num_chars_entry, QStringLiteral("Количество символов")},
        {&generate_button, QStringLiteral("Сгенерировать")},
        {&copy_button, QStringLiteral("Копировать в буфер")},
        {&help_button, QStringLiteral("Справка")},
        {&text_output, QStringLiteral("Текст")},
    };
    // The object name is added to the failure message, since the accessible texts alone would not
    // tell which control was wrong.
    for (const auto& [control, name] : expected) {
        EXPECT_EQ(accessible(*control, QAccessible::Name), name)
            << control->objectName().toStdString();
    }
    // Qt names a list on Linux by its current entry and labels it by relation, as the ATs expect.
    EXPECT_EQ(alphabet_menu.accessibleName(), QStringLiteral("Набор символов"));
    QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(&alphabet_menu);
    ASSERT_NE(menu, nullptr);
    // Each relation is a pair of an interface and its kind. The size is asserted before front() is
    // used, and the object must be the very label the user sees beside the list.
    const auto labels = menu->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front().first->object(), &child<QLabel>("alphabet_label"));
}

TEST_F(MainWindow, ListEntriesAreDescribedByTheirHelpLines) {
    QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(&alphabet_menu);
    ASSERT_NE(menu, nullptr);
    // The combo box exposes one child here, and the entries are one level further down. Both
    // counts are asserted before indexing, so a different tree ends the test early.
    ASSERT_EQ(menu->childCount(), 1);
    QAccessibleInterface* list = menu->child(0);  // the drop-down's list
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->childCount(), 9);
    const struct {
        const char* key;
        const char* description;
    } expected[] = {
        {"en-", "заглавные и строчные буквы латинского алфавита, цифры и спецсимволы без пробелов"},
        {"en+",
         "заглавные и строчные буквы латинского алфавита, пробелы, цифры и основные спецсимволы"},
        {"en", "заглавные и строчные буквы латинского алфавита, пробелы и эти [;:\"?,.] символы"},
        {"enlit", "только заглавные и строчные буквы латинского алфавита без пробелов"},
        {"ru-", "заглавные и строчные буквы русского алфавита, цифры и спецсимволы без пробелов"},
        {"ru+",
         "заглавные и строчные буквы русского алфавита,пробелы, цифры и основные спецсимволы"},
        {"ru", "заглавные и строчные буквы русского алфавита, пробелы и эти [;:\"?,.] символы"},
        {"rulit", "только заглавные и строчные буквы русского алфавита без пробелов"},
        {"num", "только цифры без пробелов"},
    };
    // The table follows the menu order, so entry i is compared with row i; adding a set means
    // changing the table, this bound and the child count together.
    for (int i = 0; i < 9; ++i) {
        QAccessibleInterface* entry = list->child(i);
        ASSERT_NE(entry, nullptr) << i;
        EXPECT_EQ(entry->text(QAccessible::Name), QString::fromUtf8(expected[i].key));
        EXPECT_EQ(entry->text(QAccessible::Description),
                  QString::fromUtf8(expected[i].description));
        // The description must reach only the accessibility side: the visible item text stays the
        // bare key, such as "en-".
        EXPECT_EQ(alphabet_menu.itemText(i), QString::fromUtf8(expected[i].key))
            << "shows the key alone";
    }
}

}  // namespace

namespace {

// A screen reader hears what the current key means, and hears it change with the selection.
TEST_F(MainWindow, ListIsDescribedByItsCurrentSet) {
    // Nothing has been selected yet, so this also fixes the starting choice as "en-", the first
    // entry.
    EXPECT_EQ(accessible(alphabet_menu, QAccessible::Description),
              QStringLiteral("заглавные и строчные буквы латинского алфавита, цифры и "
                             "спецсимволы без пробелов"));
    // The End key jumps to the last entry, "num", which covers a change made from the keyboard;
    // the next step covers one made by code.
    QTest::keyClick(&alphabet_menu, Qt::Key_End);
    EXPECT_EQ(accessible(alphabet_menu, QAccessible::Description),
              QStringLiteral("только цифры без пробелов"));
    // Selection goes by the whole text, so "ru" picks neither "ru-" nor "ru+".
    alphabet_menu.setCurrentText(QStringLiteral("ru"));
    EXPECT_EQ(accessible(alphabet_menu, QAccessible::Description),
              QStringLiteral("заглавные и строчные буквы русского алфавита, пробелы и эти "
                             "[;:\"?,.] символы"));
}

}  // namespace

namespace {

// A screen reader reads the area and edits it through Qt's text interfaces.
TEST_F(MainWindow, OutputAreaSpeaksThroughTheTextInterfaces) {
    QAccessibleInterface* area = QAccessible::queryAccessibleInterface(&text_output);
    // These three checks are assertions because the code below dereferences the pointers without
    // testing them again.
    ASSERT_NE(area, nullptr);
    ASSERT_NE(area->textInterface(), nullptr);
    ASSERT_NE(area->editableTextInterface(), nullptr);
    EXPECT_EQ(area->role(), QAccessible::EditableText);
    EXPECT_EQ(area->text(QAccessible::Name), QStringLiteral("Текст"));

    // Twelve digits contain no space, so the only word break after the insertion below is the one
    // that the inserted text brings.
    generate("num", "12");
    QAccessibleTextInterface& text = *area->textInterface();
    EXPECT_EQ(text.characterCount(), 12);
    EXPECT_EQ(text.text(0, 12), text_output.text());
    // The inserted text is six letters and a space, so seven characters, and the cursor is
    // expected to stand right after them.
    area->editableTextInterface()->insertText(0, QStringLiteral("Привет "));
    EXPECT_EQ(text_output.text().left(7), QStringLiteral("Привет "));
    EXPECT_EQ(text.cursorPosition(), 7);
    int start = 0;
    int end = 0;
    // Offset 2 lies inside the word; the range found is 0 to 6, with the end exclusive and the
    // space left out.
    EXPECT_EQ(text.textAtOffset(2, QAccessible::WordBoundary, &start, &end),
              QStringLiteral("Привет"));
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 6);
    // The first argument is the selection's number, the others its start and exclusive end. The
    // result is read from the widget to show that the interface drives the real selection.
    text.setSelection(0, 1, 3);
    EXPECT_EQ(text_output.selection_start(), 1u);
    EXPECT_EQ(text_output.selection_end(), 3u);
    // Removes exactly the inserted seven characters, 19 - 7 = 12, and checks the model rather than
    // the interface.
    area->editableTextInterface()->deleteText(0, 7);
    EXPECT_EQ(text_output.model().size(), 12u);

    // A magnifier finds where each character is shown, and which character is at a point.
    root->show();
    const QRect third = text.characterRect(2);
    const QRect fourth = text.characterRect(3);
    EXPECT_GT(third.width(), 0);
    // QRect::right() is left + width - 1, so adjacent characters differ by one.
    EXPECT_EQ(fourth.left(), third.right() + 1);
    EXPECT_EQ(fourth.top(), third.top());
    // The point lies about a quarter of the way into the character at offset 3, so the answer is 3
    // whether the area picks the character under the point or the nearest gap.
    EXPECT_EQ(text.offsetAtPoint(fourth.center() - QPoint(fourth.width() / 4, 0)), 3);
}

}  // namespace
