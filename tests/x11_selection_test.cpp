// The area's clipboard and primary selection as another X program reads them, through xclip.
#include "window/text_area.h"

#include "allocation_faults.h"
#include "core/character_sets.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using window::TextArea;

// What xclip prints for `arguments`, with this program's event loop running meanwhile so that
// it can answer; empty when xclip fails or takes longer than a few seconds.
QByteArray xclip(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xclip"), QStringList{QStringLiteral("-o")} + arguments);
    if (!process.waitForStarted()) {
        return {};
    }
    QElapsedTimer waited;
    waited.start();
    while (process.state() != QProcess::NotRunning && waited.elapsed() < 20'000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return process.exitCode() == 0 ? process.readAllStandardOutput() : QByteArray();
}

QByteArray primary() {
    return xclip({QStringLiteral("-selection"), QStringLiteral("primary")});
}

QByteArray utf8(std::u32string_view text) {
    return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size())).toUtf8();
}

// 300,000 characters of `set`, in a jumbled order that `step` and `skew` choose.
std::u32string long_text(std::u32string_view set, std::size_t step, std::size_t skew) {
    std::u32string text;
    for (std::size_t i = 0; i < 300'000; ++i) {
        text += set[(i * step + i / skew) % set.size()];
    }
    return text;
}

class OnX11 : public testing::Test {
protected:
    TextArea area;

    void SetUp() override {
        if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
            GTEST_SKIP() << "reads the X selections; runs again on the xcb platform";
        }
        area.resize(400, 200);
        area.show();
        area.activateWindow();
        area.setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
        // What another program left in the primary selection, so that a stale read shows.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"), QClipboard::Selection);
    }

    void choose_from_menu(const QString& entry) {
        QTimer::singleShot(0, [entry] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->isVisible()) {
                    for (QAction* action : menu->actions()) {
                        if (action->text().section(u'\t', 0, 0).remove(u'&') == entry) {
                            action->trigger();
                        }
                    }
                    menu->close();
                }
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                area.viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(area.viewport(), &event);
        QApplication::processEvents();
    }
};

// Other programs read the selection as it was made, in each text type they ask for, and keep
// reading it after the text is typed over, as with the toolkit's own editor; Select All from
// the menu leaves the primary selection alone, as the toolkit's does.
TEST_F(OnX11, PrimarySelectionFollowsTheSelectionAsMade) {
    const std::u32string text = U"Привет, мир! 😀 abc";
    area.set_text(text);
    choose_from_menu(QStringLiteral("Выделить всё"));
    ASSERT_EQ(area.selection_end(), text.size()) << "the menu's Select All selected nothing";
    EXPECT_EQ(primary(), QByteArray("before"));

    QTest::keyClick(&area, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(primary(), utf8(text));
    QTest::keyClick(&area, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(&area, Qt::Key_Left, Qt::ShiftModifier);
    const QByteArray selected = utf8(text.substr(0, text.size() - 2));
    for (const char* type : {"UTF8_STRING", "text/plain", "text/plain;charset=utf-8"}) {
        EXPECT_EQ(xclip({QStringLiteral("-selection"), QStringLiteral("primary"),
                         QStringLiteral("-t"), QString::fromLatin1(type)}),
                  selected)
            << type;
    }
    QTest::keyClicks(&area, QStringLiteral("x"));
    EXPECT_EQ(area.text(), QStringLiteral("xbc"));
    EXPECT_EQ(primary(), selected);
}

// The same after a long selection, which the data reads only when asked: a selection step,
// then the content replaced, and the area gone.
TEST_F(OnX11, LongPrimarySelectionKeepsItsTextWhenTheContentGoes) {
    const std::u32string text = long_text(core::characters_ru_plus, 31, 7);
    area.set_text(text);
    area.set_caret(1000);
    area.set_caret(250'000, true);
    area.set_text(U"new");
    EXPECT_EQ(primary(), utf8(text.substr(1000, 249'000)));
}

// The primary selection's own copy, made before a change, is part of it: when it finds no
// memory the change is refused and the selection still reads the text; once memory is back,
// the change happens and the selection keeps the text as it was selected.
TEST_F(OnX11, PrimaryCopyBeforeAChangeIsAllOrNothing) {
    const std::u32string text = long_text(core::characters_en, 13, 5);
    area.set_text(text);
    area.set_caret(10);
    QTest::keyClick(&area, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    const QByteArray selected = utf8(text.substr(10));
    {
        AllocationFaults faults(1 << 16);  // a copy of the storage does not fit
        QTest::keyClick(&area, Qt::Key_X);
        EXPECT_TRUE(faults.failed());
    }
    EXPECT_EQ(area.model().size(), text.size());
    EXPECT_EQ(area.selection_start(), 10u);
    EXPECT_EQ(primary(), selected);
    QTest::keyClick(&area, Qt::Key_X);
    EXPECT_EQ(area.text(), utf8(text.substr(0, 10) + U"x"));
    EXPECT_EQ(primary(), selected);
}

// TARGETS lists the types as the toolkit's editor offers them, and each gives the copy.
TEST_F(OnX11, CopyOffersEveryTextType) {
    area.set_text(U"Ещё раз: ёлка");
    area.select_all();
    area.copy();
    const QList<QByteArray> targets =
        xclip({QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
               QStringLiteral("TARGETS")})
            .split('\n');
    for (const char* type : {"UTF8_STRING", "text/plain", "text/plain;charset=utf-8", "STRING"}) {
        EXPECT_TRUE(targets.contains(type)) << type;
    }
    for (const char* type : {"UTF8_STRING", "text/plain", "text/plain;charset=utf-8"}) {
        EXPECT_EQ(xclip({QStringLiteral("-selection"), QStringLiteral("clipboard"),
                         QStringLiteral("-t"), QString::fromLatin1(type)}),
                  utf8(U"Ещё раз: ёлка"))
            << type;
    }
}

}  // namespace
