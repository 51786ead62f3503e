#include "allocation_faults.h"
#include "window_fixture.h"

#include "core/character_sets.h"
#include "core/text_generation.h"
#include "window/output_font.h"
#include "window/window_actions.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QMenu>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// The distinct advances, in pixels, of the characters of all nine sets in `font`.
std::set<qreal> advances_of_the_sets(const QFont& font) {
    const QFontMetricsF metrics(font);
    std::set<qreal> advances;
    for (const auto& [key, characters] : core::character_sets) {
        for (const char32_t c : characters) {
            advances.insert(metrics.horizontalAdvance(QString::fromUcs4(&c, 1)));
        }
    }
    return advances;
}

// The output area's font is chosen by its advances: a system fixed font that is none, as with
// qt6ct unconfigured, gives way to a monospaced family at its size; a true one is kept.
TEST(OutputFont, HasOneAdvanceForEveryCharacterOfTheSets) {
    for (const auto& [family, points] : {std::pair{"DejaVu Sans", 12},
                                         {"DejaVu LGC Sans", 12},
                                         {"Cantarell", 9},
                                         {"DejaVu Sans Mono", 10},
                                         {"Liberation Mono", 11},
                                         {"monospace", 9}}) {
        const QFont system_fixed(QString::fromLatin1(family), points);
        const QFont chosen = window::choose_output_font(system_fixed);
        EXPECT_EQ(advances_of_the_sets(chosen).size(), 1u)
            << family << " gave " << QFontInfo(chosen).family().toStdString();
        EXPECT_EQ(chosen.pointSize(), points) << family;
        if (advances_of_the_sets(system_fixed).size() == 1) {
            // Kept: the same face, named by its own family.
            EXPECT_EQ(QFontInfo(chosen).family(), QFontInfo(system_fixed).family()) << family;
            EXPECT_EQ(QFontInfo(chosen).style(), QFontInfo(system_fixed).style()) << family;
        }
    }
}

// A generic default family is named by the face it stands for, which Qt then finds without a
// sort of every installed font; a real family stays as the desktop set it. The names matched
// ahead, while the toolkit starts, are the same.
TEST(DefaultFont, IsNamedByTheFaceItStandsFor) {
    const QFont before = QGuiApplication::font();
    const auto named_by_face = [](const char* family) {
        QGuiApplication::setFont(QFont(QString::fromLatin1(family), 9));
        window::name_default_font_by_face();
        return QGuiApplication::font();
    };
    std::vector<QString> named_now;
    for (const auto& [family, generic] : {std::pair{"Sans Serif", true},
                                          {"sans-serif", true},
                                          {"serif", true},
                                          {"DejaVu Sans", false},
                                          {"Cantarell", false}}) {
        const QFontInfo face(QFont(QString::fromLatin1(family), 9));
        const QFont named = named_by_face(family);
        EXPECT_EQ(QFontInfo(named).family(), face.family()) << family;
        EXPECT_EQ(QFontInfo(named).style(), face.style()) << family;
        EXPECT_EQ(named.pointSize(), 9) << family;
        if (generic) {
            EXPECT_NE(named.family().toLower(), QString::fromLatin1(family).toLower()) << family;
            EXPECT_TRUE(QFontDatabase::families().contains(named.family())) << family;
        } else {
            EXPECT_EQ(named.family(), QString::fromLatin1(family));
        }
        named_now.push_back(named.family());
    }
    window::read_fonts_ahead().join();
    EXPECT_EQ(named_by_face("Sans Serif").family(), named_now.front());
    EXPECT_EQ(window::choose_output_font(QFont(QStringLiteral("monospace"), 9)).family(),
              window::choose_output_font(QFont(QStringLiteral("Monospace"), 9)).family());
    QGuiApplication::setFont(before);
}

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
    EXPECT_TRUE(num_chars_entry.inputMask().isEmpty());
    EXPECT_FALSE(child<QLabel>("num_chars_note").isVisible());
    EXPECT_EQ(text_output.text(), qstring(core::help_text()));
    EXPECT_EQ(text_output.text().split(u'\n').size(), 13);
}

TEST_F(MainWindow, OutputAreaWrapsAnywhereWithoutScrollBarsOrUndo) {
    EXPECT_EQ(text_output.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(text_output.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // A long string without spaces shows as a block of full rows.
    generate("en-", "1000");
    ASSERT_GT(text_output.row_count(), 2u);
    const std::size_t full = text_output.row_end(0) - text_output.row_start(0);
    for (std::size_t row = 0; row + 1 < text_output.row_count(); ++row) {
        EXPECT_EQ(text_output.row_end(row) - text_output.row_start(row), full) << row;
    }
    const QString before = text_output.text();
    text_output.setFocus();
    QTest::keyClick(&text_output, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(&text_output, Qt::Key_X);
    QTest::keyClick(&text_output, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(text_output.text(), u'x' + before) << "no undo";
    EXPECT_EQ(advances_of_the_sets(text_output.font()).size(), 1u)
        << QFontInfo(text_output.font()).family().toStdString();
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

// The geometry the window has always had with DejaVu Sans 9 pt, where one row holds it all.
TEST_F(MainWindow, KeepsItsRowWhereItFits) {
    const std::pair<const char*, QRect> expected[] = {
        {"alphabet_label", {10, 10, 107, 14}},   {"alphabet_menu", {121, 5, 57, 22}},
        {"num_chars_label", {182, 10, 142, 14}}, {"num_chars_entry", {328, 11, 92, 22}},
        {"generate_button", {424, 9, 105, 22}},  {"copy_button", {533, 9, 138, 22}},
        {"help_button", {675, 7, 80, 22}},       {"text_output", {0, 36, 762, 474}},
    };
    for (const auto& [name, box] : expected) {
        EXPECT_EQ(child<QWidget>(name).geometry(), box) << name;
    }
}

struct RowCase {
    QString family;
    int points;
    QString style;
};

std::string describe(const RowCase& c) {
    return QStringLiteral("%1 %2 pt, %3").arg(c.family).arg(c.points).arg(c.style).toStdString();
}

// Every control of the row inside the window, in its order, apart from the others and shown
// whole, whatever the font and style; where one line cannot hold them, more lines do and the
// output area starts below them.
TEST(RowLayout, HoldsForEveryCommonFontSizeAndStyle) {
    const QFont font_before = QApplication::font();
    const QString style_before = QApplication::style()->name();
    std::vector<RowCase> cases;
    for (const char* family : {"DejaVu Sans", "Noto Sans", "Cantarell", "Liberation Sans"}) {
        for (int points = 8; points <= 14; ++points) {
            for (const char* style : {"Fusion", "Adwaita"}) {
                cases.push_back({QString::fromLatin1(family), points, QString::fromLatin1(style)});
            }
        }
    }
    for (const auto& c : cases) {
        ASSERT_NE(QApplication::setStyle(c.style), nullptr) << describe(c);
        const QFont font(c.family, c.points);
        ASSERT_EQ(QFontInfo(font).family(), c.family) << "font not installed: " << describe(c);
        QApplication::setFont(font);
        const auto root = window::create_main_window();
        const std::vector<QWidget*> row = {root->findChild<QWidget*>("alphabet_label"),
                                           root->findChild<QWidget*>("alphabet_menu"),
                                           root->findChild<QWidget*>("num_chars_label"),
                                           root->findChild<QWidget*>("num_chars_entry"),
                                           root->findChild<QWidget*>("generate_button"),
                                           root->findChild<QWidget*>("copy_button"),
                                           root->findChild<QWidget*>("help_button")};
        const auto* entry = root->findChild<QLineEdit*>("num_chars_entry");
        const auto* output = root->findChild<QWidget*>("text_output");
        const QRect window_rect(QPoint(0, 0), root->size());
        int lowest = 0;
        for (std::size_t i = 0; i < row.size(); ++i) {
            const QRect box = row[i]->geometry();
            const std::string name = row[i]->objectName().toStdString();
            EXPECT_TRUE(window_rect.contains(box)) << name << " " << describe(c);
            EXPECT_GE(box.height(), row[i]->sizeHint().height()) << name << " " << describe(c);
            if (row[i] != entry) {
                EXPECT_GE(box.width(), row[i]->sizeHint().width()) << name << " " << describe(c);
            }
            for (std::size_t j = 0; j < i; ++j) {
                EXPECT_FALSE(box.intersects(row[j]->geometry()))
                    << name << " overlaps " << row[j]->objectName().toStdString() << " "
                    << describe(c);
            }
            if (i > 0 && i + 1 < row.size()) {  // reading order: rightwards, or on a lower line
                const QRect before = row[i - 1]->geometry();
                EXPECT_TRUE(box.left() > before.right() || box.top() > before.bottom())
                    << name << " out of order " << describe(c);
            }
            lowest = std::max(lowest, box.bottom());
        }
        const QFontMetrics metrics = entry->fontMetrics();
        const int frame = entry->sizeHint().width() - 17 * metrics.horizontalAdvance(u'x');
        EXPECT_GE(entry->width() - frame, metrics.horizontalAdvance(QStringLiteral("9999999999")))
            << describe(c);
        EXPECT_EQ(root->size(), QSize(762, 510));
        EXPECT_GT(output->y(), lowest) << describe(c);
        EXPECT_EQ(output->geometry().bottomRight(), QPoint(761, 509)) << describe(c);
        EXPECT_EQ(output->x(), 0);
        // The Help button docks 7 px from the top right.
        EXPECT_EQ(row.back()->geometry().topRight(), QPoint(762 - 7 - 1, 7)) << describe(c);
    }
    QApplication::setStyle(style_before);
    QApplication::setFont(font_before);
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

    // Tab from Help reaches the area; in it, Tab is a character and Shift+Tab leaves.
    root->show();
    help_button.setFocus();
    QTest::keyClick(&help_button, Qt::Key_Tab);
    EXPECT_EQ(root->focusWidget(), &text_output);
    QTest::keyClick(&text_output, Qt::Key_Tab);
    EXPECT_EQ(root->focusWidget(), &text_output);
    EXPECT_TRUE(text_output.text().startsWith(u'\t'));
    QTest::keyClick(&text_output, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(root->focusWidget(), &help_button);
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
        {"100000001", core::too_large_count_message},
        {"99999999999999999999999", core::too_large_count_message},
    };
    for (const auto& c : cases) {
        type_over(QStringLiteral("typed by the user"));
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
    generate("ru", QStringLiteral("1000000"));
    EXPECT_EQ(text_output.model().size(), 1'000'000u);
}

TEST_F(MainWindow, FailedGenerateLeavesOnlyTheMessage) {
    generate("ru+", "50");
    EXPECT_EQ(generate("ru+", "пятьдесят"), qstring(core::invalid_count_message));
}

// A Generate that finds no memory for its text leaves the area as it was, and the window goes on.
TEST_F(MainWindow, GenerateWithoutMemoryKeepsTheOldContent) {
    const QString before = generate("en-", "300");
    {
        AllocationFaults faults(1 << 20);
        EXPECT_EQ(generate("ru+", "10000000"), before);
        EXPECT_TRUE(faults.failed());
    }
    EXPECT_EQ(generate("ru+", "10000000").size(), 10'000'000);
}

// Each button's action that finds no memory leaves the content as it was, and the window goes
// on: Help too, whose fault once left the slot and ended the program. An empty area says why
// nothing came.
TEST_F(MainWindow, ButtonsWithoutMemoryKeepTheContent) {
    const QString before = generate("en-", "100000");
    num_chars_entry.setText(QStringLiteral("1000000"));
    constexpr std::size_t unlimited = std::numeric_limits<std::size_t>::max();
    window::Announcer announcer(*root);
    const struct {
        const char* name;
        std::size_t largest;  // the largest block that memory still gives
        std::size_t allowed;  // and how many blocks
        std::function<void()> action;
    } actions[] = {
        {"Справка", unlimited, 0, [&] { window::show_help(text_output, announcer); }},
        {"Копировать в буфер", 1 << 15, unlimited,
         [&] { window::copy_to_clipboard(text_output, announcer); }},
        {"Сгенерировать", 1 << 15, unlimited,
         [&] { window::generate_text(alphabet_menu, num_chars_entry, text_output, announcer); }},
    };
    for (const auto& action : actions) {
        {
            AllocationFaults faults(action.largest, action.allowed);
            action.action();
            EXPECT_TRUE(faults.failed()) << action.name;
        }
        EXPECT_EQ(text_output.text(), before) << action.name;
    }
    EXPECT_EQ(generate("ru", "7").size(), 7) << "and goes on once memory is back";
    text_output.set_text(U"");
    {
        AllocationFaults faults(1 << 20);
        generate("ru+", "10000000");
    }
    EXPECT_EQ(text_output.text(), qstring(window::TextArea::memory_fault_message));
}

TEST_F(MainWindow, ChoosingAKeyOrPressingEnterChangesNothing) {
    num_chars_entry.setText("20");
    QTest::keyClick(&alphabet_menu, Qt::Key_Down);
    EXPECT_EQ(alphabet_menu.currentText(), QStringLiteral("en+"));
    QTest::keyClick(&num_chars_entry, Qt::Key_Return);
    QTest::keyClick(&num_chars_entry, Qt::Key_Enter);
    EXPECT_EQ(text_output.text(), qstring(core::help_text()));
    EXPECT_EQ(num_chars_entry.text(), QStringLiteral("20"));
}

TEST_F(MainWindow, NewContentIsShownFromItsBeginning) {
    root->show();
    generate("num", "100000");
    QTest::keyClick(&text_output, Qt::Key_End, Qt::ControlModifier);
    ASSERT_GT(text_output.top_row(), 0u);
    generate("num", "100000");
    EXPECT_EQ(text_output.top_row(), 0u);
    EXPECT_EQ(text_output.caret(), 0u);
}

}  // namespace

namespace {

// The texts of the context menu that `control` opens at its centre, without & marks and
// shortcuts; the menu is closed again.
QStringList context_menu_texts(QWidget& control) {
    QStringList texts;
    QTimer::singleShot(0, [&texts] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* menu = qobject_cast<QMenu*>(widget);
            if (menu == nullptr || !menu->isVisible()) {
                continue;
            }
            for (const QAction* action : menu->actions()) {
                if (!action->isSeparator()) {
                    texts << action->text().section(u'\t', 0, 0).remove(u'&');
                }
            }
            menu->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, control.rect().center(),
                            control.mapToGlobal(control.rect().center()));
    QApplication::sendEvent(&control, &event);
    QApplication::processEvents();  // the menu may open without a loop of its own
    return texts;
}

TEST_F(MainWindow, EditingMenusSpeakRussian) {
    root->show();
    const QStringList entry_menu = context_menu_texts(num_chars_entry);
    EXPECT_EQ(entry_menu.join(u'|').toStdString(),
              "Отменить действие|Повторить действие|Вырезать|Копировать|Вставить|Удалить|"
              "Выделить всё");
    const QStringList output_menu = context_menu_texts(*text_output.viewport());
    EXPECT_TRUE(output_menu.contains(QStringLiteral("Выделить всё")))
        << output_menu.join(u'|').toStdString();
    for (const char* english : {"Undo", "Redo", "Cut", "Copy", "Paste", "Delete", "Select All"}) {
        EXPECT_FALSE(entry_menu.contains(QString::fromLatin1(english))) << english;
        EXPECT_FALSE(output_menu.contains(QString::fromLatin1(english))) << english;
    }
}

// No maximize button, and a maximize or full-screen request leaves the window as it was.
TEST_F(MainWindow, StaysAtItsSizeWhenAskedToMaximize) {
    EXPECT_FALSE(root->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(root->windowFlags() & Qt::WindowFullscreenButtonHint);
    EXPECT_TRUE(root->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(root->windowFlags() & Qt::WindowMinimizeButtonHint);
    root->show();
    QWidget& window = *root;
    const std::pair<const char*, std::function<void()>> requests[] = {
        {"maximize", [&] { window.setWindowState(Qt::WindowMaximized); }},
        {"full screen", [&] { window.setWindowState(Qt::WindowFullScreen); }},
        {"showMaximized", [&] { window.showMaximized(); }},
        // As the title bar that Qt draws on Wayland does: it offers maximize whatever the flags.
        {"native maximize", [&] { window.windowHandle()->setWindowStates(Qt::WindowMaximized); }},
        // As a window manager or compositor would resize it past its size hints.
        {"resize", [&] { window.windowHandle()->resize(900, 600); }},
    };
    // Long enough for a compositor to configure the state and then its undoing; a protocol
    // error in between would end the test program.
    QTest::qWait(500);
    for (const auto& [name, request] : requests) {
        request();
        QTest::qWait(500);
        EXPECT_EQ(root->windowState(), Qt::WindowNoState) << name;
        EXPECT_EQ(root->size(), QSize(762, 510)) << name;
    }
}

}  // namespace
