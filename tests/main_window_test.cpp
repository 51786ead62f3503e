#include "window_fixture.h"

#include "core/character_sets.h"
#include "core/text_generation.h"

#include <QFontInfo>
#include <QScrollBar>
#include <QTextDocument>

#include <vector>

namespace {

TEST_F(MainWindow, StartsWithFirstKeyEmptyCountAndHelpText) {
    EXPECT_EQ(root->windowTitle(), QStringLiteral("Генератор случайного текста"));
    EXPECT_EQ(child<QLabel>("alphabet_label").text(), QStringLiteral("Набор символов:"));
    EXPECT_EQ(child<QLabel>("num_chars_label").text(), QStringLiteral("Количество символов:"));
    EXPECT_EQ(generate_button.text(), QStringLiteral("Сгенерировать"));
    EXPECT_EQ(copy_button.text(), QStringLiteral("Копировать в буфер"));
    EXPECT_EQ(help_button.text(), QStringLiteral("Справка"));

    EXPECT_EQ(alphabet_menu.currentText(), QStringLiteral("en-"));
    EXPECT_FALSE(alphabet_menu.isEditable());
    ASSERT_EQ(alphabet_menu.count(), 9);
    for (int i = 0; i < 9; ++i) {
        const auto key = core::alphabet_choices[static_cast<std::size_t>(i)];
        EXPECT_EQ(alphabet_menu.itemText(i).toStdString(), key);
    }
    EXPECT_TRUE(num_chars_entry.text().isEmpty());
    EXPECT_EQ(num_chars_entry.validator(), nullptr);
    EXPECT_TRUE(num_chars_entry.inputMask().isEmpty());
    EXPECT_EQ(text_output.toPlainText(), qstring(core::help_text()));
    EXPECT_EQ(text_output.document()->blockCount(), 13);
}

TEST_F(MainWindow, OutputAreaWrapsAnywhereWithoutScrollBarsOrUndo) {
    EXPECT_EQ(text_output.wordWrapMode(), QTextOption::WrapAnywhere);
    EXPECT_EQ(text_output.lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(text_output.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(text_output.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_FALSE(text_output.isUndoRedoEnabled());
    EXPECT_FALSE(text_output.isReadOnly());
    EXPECT_TRUE(QFontInfo(text_output.font()).fixedPitch());
}

TEST_F(MainWindow, HasFixedSize) {
    EXPECT_EQ(root->size(), QSize(762, 510));
    EXPECT_EQ(root->minimumSize(), QSize(762, 510));
    EXPECT_EQ(root->maximumSize(), QSize(762, 510));
    root->resize(1000, 800);
    EXPECT_EQ(root->size(), QSize(762, 510));
    root->resize(100, 100);
    EXPECT_EQ(root->size(), QSize(762, 510));
}

TEST_F(MainWindow, ControlsSitInOneRowWithoutOverlapAtNaturalSize) {
    const std::vector<QWidget*> row = {&child<QLabel>("alphabet_label"),
                                       &alphabet_menu,
                                       &child<QLabel>("num_chars_label"),
                                       &num_chars_entry,
                                       &generate_button,
                                       &copy_button,
                                       &help_button};
    const QRect window_rect(QPoint(0, 0), root->size());
    for (std::size_t i = 0; i < row.size(); ++i) {
        const QRect box = row[i]->geometry();
        EXPECT_TRUE(window_rect.contains(box)) << i;
        EXPECT_GE(box.height(), row[i]->sizeHint().height()) << i;
        if (row[i] != &num_chars_entry) {
            EXPECT_GE(box.width(), row[i]->sizeHint().width()) << i;
        }
        if (i > 0) {
            EXPECT_GE(box.left() - row[i - 1]->geometry().right() - 1, 4) << i;
        }
    }
    const QFontMetrics metrics = num_chars_entry.fontMetrics();
    const int frame = num_chars_entry.sizeHint().width() - 17 * metrics.horizontalAdvance(u'x');
    EXPECT_GE(num_chars_entry.width() - frame,
              metrics.horizontalAdvance(QStringLiteral("9999999999")));

    // The Help button docks 7 px from the top right; the output area fills what is below its strip.
    EXPECT_EQ(help_button.geometry().topRight(), QPoint(762 - 7 - 1, 7));
    EXPECT_EQ(text_output.geometry(),
              QRect(0, help_button.height() + 14, 762, 510 - help_button.height() - 14));
}

TEST_F(MainWindow, FocusStartsOnTheListAndTabFollowsCreationOrder) {
    EXPECT_EQ(root->focusWidget(), &alphabet_menu);
    EXPECT_EQ(child<QLabel>("alphabet_label").buddy(), &alphabet_menu);
    EXPECT_EQ(child<QLabel>("num_chars_label").buddy(), &num_chars_entry);

    std::vector<QWidget*> order;
    for (QWidget* w = alphabet_menu.nextInFocusChain(); w != &alphabet_menu;
         w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->parentWidget() == root.get()) {
            order.push_back(w);
        }
    }
    EXPECT_EQ(order, (std::vector<QWidget*>{&num_chars_entry, &generate_button, &copy_button,
                                            &help_button, &text_output}));
}

struct GenerateCase {
    const char* count;
    std::u32string_view expected;  // the output area's whole content
};

TEST_F(MainWindow, GenerateShowsMessageOrEmptyText) {
    const GenerateCase cases[] = {
        {"", core::invalid_count_message},
        {"   ", core::invalid_count_message},
        {"12abc", core::invalid_count_message},
        {"1.5", core::invalid_count_message},
        {"0", U""},
        {"-5", U""},
        {"1000001", core::too_large_count_message},
        {"99999999999999999999999", core::too_large_count_message},
    };
    for (const auto& c : cases) {
        text_output.setPlainText(QStringLiteral("typed by the user"));
        EXPECT_EQ(generate("en-", QString::fromUtf8(c.count)), qstring(c.expected)) << c.count;
    }
}

TEST_F(MainWindow, GenerateDrawsTheCountFromTheCurrentSet) {
    for (const auto key : core::alphabet_choices) {
        const QString qkey = QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size()));
        const std::u32string text = generate(qkey, QStringLiteral(" 3_00 ")).toStdU32String();
        ASSERT_EQ(text.size(), 300u) << key;
        const auto characters = core::find_character_set(key);
        for (const char32_t c : text) {
            ASSERT_NE(characters.find(c), std::u32string_view::npos) << key;
        }
    }
    EXPECT_EQ(generate("ru", QStringLiteral("1000000")).size(), 1'000'000);
}

TEST_F(MainWindow, FailedGenerateLeavesOnlyTheMessage) {
    generate("ru+", "50");
    EXPECT_EQ(generate("ru+", "пятьдесят"), qstring(core::invalid_count_message));
}

TEST_F(MainWindow, ChoosingAKeyOrPressingEnterChangesNothing) {
    num_chars_entry.setText("20");
    QTest::keyClick(&alphabet_menu, Qt::Key_Down);
    EXPECT_EQ(alphabet_menu.currentText(), QStringLiteral("en+"));
    QTest::keyClick(&num_chars_entry, Qt::Key_Return);
    QTest::keyClick(&num_chars_entry, Qt::Key_Enter);
    EXPECT_EQ(text_output.toPlainText(), qstring(core::help_text()));
    EXPECT_EQ(num_chars_entry.text(), QStringLiteral("20"));
}

TEST_F(MainWindow, NewContentIsShownFromItsBeginning) {
    root->show();
    generate("num", "100000");
    text_output.verticalScrollBar()->setValue(text_output.verticalScrollBar()->maximum());
    text_output.moveCursor(QTextCursor::End);
    ASSERT_GT(text_output.verticalScrollBar()->value(), 0);
    generate("num", "100000");
    EXPECT_EQ(text_output.verticalScrollBar()->value(), 0);
    EXPECT_EQ(text_output.textCursor().position(), 0);
}

}  // namespace
