/*
 * Presses the window's Copy and Help buttons and compares the system clipboard with the output
 * area. The tests fill the area through generate, typing or direct edits, then go through one
 * helper that clicks Copy and reads the clipboard back. Copy has to deliver the whole content
 * unchanged, whether that is help, generated text, an error message or the user's own edits.
 */
#include "window_fixture.h"

#include "core/character_sets.h"
#include "core/text_generation.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

class CopyAndHelp : public MainWindow {
protected:
    QString copy() {
        // Overwrites any earlier copy, so a click that copies nothing returns this marker instead
        // of a stale match.
        QGuiApplication::clipboard()->setText(QStringLiteral("held before"));
        QTest::mouseClick(&copy_button, Qt::LeftButton);
        return QGuiApplication::clipboard()->text();
    }
};

TEST_F(CopyAndHelp, CopiesTheHelpTextAtStart) {
    const QString copied = copy();
    EXPECT_EQ(copied, qstring(core::help_text()));
    EXPECT_EQ(copied.size(), 728);
    EXPECT_FALSE(copied.endsWith(u'\n'));
}

TEST_F(CopyAndHelp, CopiesWhatGenerateShowedWithNoLineEndAdded) {
    generate("ru+", "300");
    const QString shown = text_output.text();
    EXPECT_EQ(copy(), shown);
    // Counts code points; QString::size() would count UTF-16 units.
    EXPECT_EQ(shown.toStdU32String().size(), 300u);

    generate("en-", "x");
    EXPECT_EQ(copy(), qstring(core::invalid_count_message));
}

TEST_F(CopyAndHelp, CopiesTheWholeContentAsTheUserLeftIt) {
    // Line ends of any kind are typed in as line feeds, as QPlainTextEdit takes them.
    const struct {
        QString typed;
        QString copied;
    } cases[] = {
        {QString(), QString()},
        {QStringLiteral("typed\n"), QStringLiteral("typed\n")},
        {QStringLiteral("a\n\nb\n\n"), QStringLiteral("a\n\nb\n\n")},
        {QStringLiteral("no\u00A0break\u00A0spaces, tab\tand line\u2028separator"),
         QStringLiteral("no\u00A0break\u00A0spaces, tab\tand line\nseparator")},
        {QStringLiteral("cr\r\nlf"), QStringLiteral("cr\nlf")},
    };
    // In the empty case Copy must still replace the marker, giving an empty text.
    for (const auto& c : cases) {
        type_over(c.typed);
        EXPECT_EQ(copy(), c.copied);
    }
}

TEST_F(CopyAndHelp, IgnoresTheSelectionAndLeavesTheAreaAlone) {
    generate("num", "40");
    const QString shown = text_output.text();
    text_output.set_caret(5);
    // The anchor stays at 5, so 4 of the 40 characters are selected.
    text_output.set_caret(9, /*keep_anchor=*/true);

    EXPECT_EQ(copy(), shown);
    EXPECT_EQ(text_output.text(), shown);
    EXPECT_EQ(text_output.selection_start(), 5u);
    EXPECT_EQ(text_output.selection_end(), 9u);
    EXPECT_EQ(num_chars_entry.text(), QStringLiteral("40"));
}

TEST_F(CopyAndHelp, HelpBringsBackTheHelpTextOverAnything) {
    generate("rulit", "70");
    text_output.set_caret(text_output.model().size());
    text_output.insert_text(U"\nedited");
    QTest::mouseClick(&help_button, Qt::LeftButton);
    EXPECT_EQ(text_output.text(), qstring(core::help_text()));
    EXPECT_EQ(copy(), qstring(core::help_text()));
}

}  // namespace
