// The output area at the largest counts, beside the bare draw and a bare QPlainTextEdit set up as
// the area once was: Generate until painted, one typed key until repainted, Page Down, a jump to
// the end, line feeds, tabs, pastes of the whole text and of text that is not one cell wide,
// Ctrl+A and Shift+Left after it, Copy and a program's read of it, a row of 10,000,000 hanging
// spaces, and the peak memory after Generate and after Copy. Set ru+ throughout. Then the count
// field: a refused long paste, and keys after it and at the field's limit, beside a bare QLineEdit
// as the field once was. Last, contents that none of these name (runs of one character each,
// emoji between spaces, e with an acute), each with every key, click, paint and screen reader
// query.
#include "core/character_sets.h"
#include "core/text_generation.h"
#include "window/main_window.h"
#include "window/text_area.h"
#include "window/text_navigation.h"
#include "window/text_units.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

double peak_resident_megabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Draws whatever the widget now needs, as the event loop would before showing it.
void paint(QAbstractScrollArea& area) {
    area.viewport()->repaint();
    QApplication::processEvents();
}

// The main window with `count` characters of ru+ generated into its area.
struct Window {
    std::unique_ptr<QWidget> root = window::create_main_window();
    window::TextArea& area = *root->findChild<window::TextArea*>("text_output");
    QPushButton& generate = *root->findChild<QPushButton*>("generate_button");

    explicit Window(long long count) {
        root->show();
        root->findChild<QComboBox*>("alphabet_menu")->setCurrentText(QStringLiteral("ru+"));
        root->findChild<QLineEdit*>("num_chars_entry")->setText(QString::number(count));
        generate.click();
        area.setFocus();
        paint(area);
    }
};

// A key as the user presses it, until the area has painted what it changed.
void press(window::TextArea& area, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(&area, key, modifiers);
    paint(area);
}

void bare_draw(benchmark::State& state) {
    const auto characters = core::find_character_set("ru+");
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        core::draw_indices(std::span(indices), static_cast<std::uint32_t>(characters.size()),
                           core::random_source());
        benchmark::DoNotOptimize(indices.data());
    }
}
BENCHMARK(bare_draw)->Arg(10'000'000)->Arg(100'000'000)->Unit(benchmark::kMillisecond);

// The same draw with the standard library's engine and distribution, for scale.
void std_draw(benchmark::State& state) {
    const auto characters = core::find_character_set("ru+");
    std::mt19937 engine(std::random_device{}());
    std::uniform_int_distribution<unsigned> distribution(
        0, static_cast<unsigned>(characters.size() - 1));
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        for (std::uint8_t& index : indices) {
            index = static_cast<std::uint8_t>(distribution(engine));
        }
        benchmark::DoNotOptimize(indices.data());
    }
}
BENCHMARK(std_draw)->Arg(100'000'000)->Unit(benchmark::kMillisecond);

void press_generate(benchmark::State& state) {
    Window window(state.range(0));
    for (auto _ : state) {
        window.generate.click();
        paint(window.area);
    }
    state.counters["peak_MB"] = peak_resident_megabytes();
}
BENCHMARK(press_generate)->Arg(10'000'000)->Arg(100'000'000)->Unit(benchmark::kMillisecond);

// One key typed where the caret already is, at the start, the middle or the end.
void typed_key(benchmark::State& state) {
    Window window(state.range(0));
    const auto size = static_cast<std::size_t>(state.range(0));
    window.area.set_caret(size / 2 * static_cast<std::size_t>(state.range(1)));
    QTest::keyClick(&window.area, Qt::Key_A);
    for (auto _ : state) {
        QTest::keyClick(&window.area, Qt::Key_A);
        paint(window.area);
    }
}
BENCHMARK(typed_key)
    ->ArgsProduct({{10'000'000, 100'000'000}, {0, 1, 2}})
    ->ArgNames({"count", "half"})
    ->Unit(benchmark::kMillisecond);

// A line feed pasted into the text takes the area off arithmetic onto its row index.
void typed_key_with_a_line_feed(benchmark::State& state) {
    Window window(state.range(0));
    window.area.set_caret(window.area.model().size() / 2);
    window.area.insert_text(U"\n");
    window.area.set_caret(0);
    for (auto _ : state) {
        QTest::keyClick(&window.area, Qt::Key_A);
        paint(window.area);
    }
}
BENCHMARK(typed_key_with_a_line_feed)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

// The worst key: typed right after a jump from the other end, so the storage's gap moves across
// the whole text first.
void typed_key_after_jump(benchmark::State& state) {
    Window window(state.range(0));
    bool at_start = true;
    for (auto _ : state) {
        window.area.set_caret(at_start ? 0 : window.area.model().size());
        at_start = !at_start;
        QTest::keyClick(&window.area, Qt::Key_A);
        paint(window.area);
    }
}
BENCHMARK(typed_key_after_jump)->Arg(100'000'000)->Unit(benchmark::kMillisecond);

void page_down_and_jump_to_end(benchmark::State& state) {
    Window window(100'000'000);
    const bool jump = state.range(0) == 1;
    for (auto _ : state) {
        if (jump) {
            QTest::keyClick(&window.area, Qt::Key_Home, Qt::ControlModifier);
            QTest::keyClick(&window.area, Qt::Key_End, Qt::ControlModifier);
        } else {
            QTest::keyClick(&window.area, Qt::Key_PageDown);
        }
        paint(window.area);
    }
}
BENCHMARK(page_down_and_jump_to_end)
    ->ArgName("jump")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

// The mouse and word keys in the middle of the largest text, one line of it: a double click, a
// triple click (which selects the line, here all of it; again after a line feed at the start,
// which the line's ends are then searched for), and Ctrl+Right then Ctrl+Left.
void clicks_and_word_keys(benchmark::State& state) {
    Window window(100'000'000);
    QWidget* viewport = window.area.viewport();
    if (state.range(0) == 3) {
        window.area.set_caret(0);
        window.area.insert_text(U"\n");
    }
    window.area.set_caret(window.area.model().size() / 2);
    const QPoint point = window.area.character_rect(window.area.caret()).center();
    for (auto _ : state) {
        switch (state.range(0)) {
            case 0:
                QTest::mouseDClick(viewport, Qt::LeftButton, {}, point);
                break;
            case 1:
            case 3:
                QTest::mouseDClick(viewport, Qt::LeftButton, {}, point);
                QTest::mouseClick(viewport, Qt::LeftButton, {}, point);
                break;
            default:
                QTest::keyClick(&window.area, Qt::Key_Right, Qt::ControlModifier);
                QTest::keyClick(&window.area, Qt::Key_Left, Qt::ControlModifier);
                break;
        }
        paint(window.area);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, point + QPoint(0, 200));
    }
}
BENCHMARK(clicks_and_word_keys)
    ->ArgName("triple_click_or_words")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond);

// Ctrl+End right after Generate: the rows of the sets with spaces need their index.
void jump_to_end_after_generate(benchmark::State& state) {
    Window window(100'000'000);
    for (auto _ : state) {
        state.PauseTiming();
        window.generate.click();
        paint(window.area);
        state.ResumeTiming();
        press(window.area, Qt::Key_End, Qt::ControlModifier);
    }
}
BENCHMARK(jump_to_end_after_generate)->Iterations(4)->Unit(benchmark::kMillisecond);

// Enter or Tab typed at the end of a freshly generated text, which the area held by arithmetic
// alone; then Ctrl+Home and Ctrl+End over the text that now needs its row index.
void line_end_or_tab_at_end(benchmark::State& state) {
    Window window(100'000'000);
    const Qt::Key typed = state.range(0) == 0 ? Qt::Key_Return : Qt::Key_Tab;
    const int step = static_cast<int>(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        window.generate.click();
        press(window.area, Qt::Key_End, Qt::ControlModifier);
        if (step > 0) {
            press(window.area, typed);
        }
        if (step > 1) {
            press(window.area, Qt::Key_Home, Qt::ControlModifier);
        }
        state.ResumeTiming();
        if (step == 0) {
            press(window.area, typed);
        } else if (step == 1) {
            press(window.area, Qt::Key_Home, Qt::ControlModifier);
        } else {
            press(window.area, Qt::Key_End, Qt::ControlModifier);
        }
    }
}
BENCHMARK(line_end_or_tab_at_end)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->ArgNames({"tab", "then_home_end"})
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);

// Ctrl+A, Ctrl+C, Ctrl+V: the whole text pasted over itself.
void paste_over_itself(benchmark::State& state) {
    Window window(100'000'000);
    press(window.area, Qt::Key_A, Qt::ControlModifier);
    press(window.area, Qt::Key_C, Qt::ControlModifier);
    for (auto _ : state) {
        state.PauseTiming();
        press(window.area, Qt::Key_A, Qt::ControlModifier);
        state.ResumeTiming();
        press(window.area, Qt::Key_V, Qt::ControlModifier);
    }
    state.counters["peak_MB"] = peak_resident_megabytes();
}
BENCHMARK(paste_over_itself)->Iterations(2)->Unit(benchmark::kMillisecond);

// A key at the start or at the end after the whole text was pasted over itself.
void key_after_paste_over_itself(benchmark::State& state) {
    Window window(100'000'000);
    press(window.area, Qt::Key_A, Qt::ControlModifier);
    press(window.area, Qt::Key_C, Qt::ControlModifier);
    press(window.area, Qt::Key_V, Qt::ControlModifier);
    press(window.area, state.range(0) == 0 ? Qt::Key_Home : Qt::Key_End, Qt::ControlModifier);
    for (auto _ : state) {
        press(window.area, Qt::Key_A);
    }
}
BENCHMARK(key_after_paste_over_itself)
    ->ArgName("at_end")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

// Each iteration `prepare`s untimed, then times `step`; or, with `then_end`, takes `step` and
// Ctrl+Home untimed too and times Ctrl+End after them.
template <typename Prepare, typename Step>
void step_or_end_after(benchmark::State& state, window::TextArea& area, bool then_end,
                       Prepare prepare, Step step) {
    for (auto _ : state) {
        state.PauseTiming();
        prepare();
        if (then_end) {
            step();
            press(area, Qt::Key_Home, Qt::ControlModifier);
        }
        state.ResumeTiming();
        if (then_end) {
            press(area, Qt::Key_End, Qt::ControlModifier);
        } else {
            step();
        }
    }
}

// A million clusters that are not one cell, pasted into an empty area, then Ctrl+End.
void paste_of_a_million_clusters(benchmark::State& state) {
    Window window(1);
    const QString cluster = state.range(0) == 0 ? QStringLiteral("😀") : QStringLiteral("e\u0301");
    QGuiApplication::clipboard()->setText(cluster.repeated(1'000'000));
    step_or_end_after(
        state, window.area, state.range(1) == 1, [&] { window.area.set_text(U""); },
        [&] { press(window.area, Qt::Key_V, Qt::ControlModifier); });
}
BENCHMARK(paste_of_a_million_clusters)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"accent", "then_end"})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// An emoji at the top of the text: a key typed there, and Ctrl+End after it.
void key_and_end_after_emoji_at_top(benchmark::State& state) {
    Window window(100'000'000);
    window.area.insert_text(U"😀");
    step_or_end_after(
        state, window.area, state.range(0) == 1,
        [&] { press(window.area, Qt::Key_Home, Qt::ControlModifier); },
        [&] { press(window.area, Qt::Key_A); });
}
BENCHMARK(key_and_end_after_emoji_at_top)
    ->ArgName("then_end")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

void copy_at_largest_count(benchmark::State& state) {
    Window window(100'000'000);
    auto& copy = *window.root->findChild<QPushButton*>("copy_button");
    const double after_generate = peak_resident_megabytes();
    for (auto _ : state) {
        copy.click();
    }
    state.counters["peak_after_generate_MB"] = after_generate;
    state.counters["peak_after_copy_MB"] = peak_resident_megabytes();
}
BENCHMARK(copy_at_largest_count)->Iterations(3)->Unit(benchmark::kMillisecond);

// Ctrl+V into the count field of `digits` digits, refused; or, for 0, of the 100,000,000
// characters that Generate made and Copy put on the clipboard, as by a slip.
void paste_into_count_field(benchmark::State& state) {
    Window window(state.range(0) == 0 ? 100'000'000 : 1);
    auto& field = *window.root->findChild<QLineEdit*>("num_chars_entry");
    if (state.range(0) == 0) {
        window.root->findChild<QPushButton*>("copy_button")->click();
    } else {
        QGuiApplication::clipboard()->setText(QString(state.range(0), u'7'));
    }
    field.setFocus();
    for (auto _ : state) {
        QTest::keySequence(&field, QKeySequence::Paste);
        field.repaint();
        QApplication::processEvents();
    }
    if (field.text().size() > 1000) {
        state.SkipWithError("the paste was taken");
    }
}
BENCHMARK(paste_into_count_field)
    ->ArgName("digits")
    ->Arg(1'000'000)
    ->Arg(100'000'000)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);

// Keys in the count field, a digit and Backspace in turn, until repainted: right after the refused
// paste of 100,000,000 generated characters, and in a field holding 999 and 1000 characters.
void key_in_count_field(benchmark::State& state) {
    const bool after_paste = state.range(0) == 0;
    Window window(after_paste ? 100'000'000 : 1);
    auto& field = *window.root->findChild<QLineEdit*>("num_chars_entry");
    field.setFocus();
    if (after_paste) {
        window.root->findChild<QPushButton*>("copy_button")->click();
        QTest::keySequence(&field, QKeySequence::Paste);
    } else {
        field.setText(QString(999, u'7'));
    }
    bool digit = true;
    for (auto _ : state) {
        QTest::keyClick(&field, digit ? Qt::Key_5 : Qt::Key_Backspace);
        digit = !digit;
        field.repaint();
        QApplication::processEvents();
    }
}
BENCHMARK(key_in_count_field)->ArgName("full")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The old count field: a bare QLineEdit of unbounded length after a paste of a million digits,
// a key until repainted.
void bare_line_edit_key(benchmark::State& state) {
    QLineEdit field;
    field.setMaxLength(std::numeric_limits<int>::max());
    field.resize(150, 22);
    field.show();
    field.setText(QString(1'000'000, u'7'));
    for (auto _ : state) {
        QTest::keyClick(&field, Qt::Key_5);
        field.repaint();
        QApplication::processEvents();
    }
}
BENCHMARK(bare_line_edit_key)->Unit(benchmark::kMillisecond);

// Ctrl+A over the whole text, and a Shift+Left step after it; on xcb each also hands the X
// primary selection its new range.
void select_all_key(benchmark::State& state) {
    Window window(100'000'000);
    for (auto _ : state) {
        press(window.area, Qt::Key_A, Qt::ControlModifier);
    }
    state.counters["peak_MB"] = peak_resident_megabytes();
}
BENCHMARK(select_all_key)->Unit(benchmark::kMillisecond);

void shift_left_after_select_all(benchmark::State& state) {
    Window window(100'000'000);
    QTest::keyClick(&window.area, Qt::Key_A, Qt::ControlModifier);
    for (auto _ : state) {
        press(window.area, Qt::Key_Left, Qt::ShiftModifier);
    }
    state.counters["peak_MB"] = peak_resident_megabytes();
}
BENCHMARK(shift_left_after_select_all)->Unit(benchmark::kMillisecond);

// The first read of Copy's data by a program, which converts it to UTF-8, and a later read,
// which gets that copy.
void clipboard_read(benchmark::State& state) {
    Window window(100'000'000);
    auto& copy = *window.root->findChild<QPushButton*>("copy_button");
    const bool first = state.range(0) == 0;
    std::size_t bytes = 0;
    copy.click();
    const QString type = QStringLiteral("text/plain;charset=utf-8");
    if (!first) {
        QGuiApplication::clipboard()->mimeData()->data(type);
    }
    for (auto _ : state) {
        if (first) {
            state.PauseTiming();
            copy.click();
            state.ResumeTiming();
        }
        bytes =
            static_cast<std::size_t>(QGuiApplication::clipboard()->mimeData()->data(type).size());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["peak_MB"] = peak_resident_megabytes();
}
BENCHMARK(clipboard_read)
    ->ArgName("again")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// A row that holds 10,000,000 spaces, which hang at its wrap: the first rows repainted, a key
// that moves the caret among the spaces, one typed there, and one typed in the last row, which
// has every row laid out anew, each until painted.
void hanging_spaces(benchmark::State& state) {
    Window window(1);
    std::u32string text = U"слово";
    text.append(10'000'000, U' ');
    text += U"конец\nи ещё строка";
    window.area.set_text(text);
    window.area.set_caret(state.range(0) == 3 ? text.size() : 1'000);
    paint(window.area);
    for (auto _ : state) {
        switch (state.range(0)) {
            case 0:
                paint(window.area);
                break;
            case 1:
                press(window.area, Qt::Key_Right);
                break;
            default:
                press(window.area, Qt::Key_A);
                break;
        }
    }
}
BENCHMARK(hanging_spaces)
    ->ArgName("repaint_right_typed_typed_at_end")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond);

// The old area: a key typed at the start of a million characters.
void bare_plain_text_edit_key(benchmark::State& state) {
    QPlainTextEdit area;
    area.setFixedSize(762, 474);
    area.setWordWrapMode(QTextOption::WrapAnywhere);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    area.setUndoRedoEnabled(false);
    area.show();
    const std::u32string drawn =
        core::draw_random_string(core::characters_ru_plus, 1'000'000, core::random_source());
    area.setPlainText(QString::fromUcs4(drawn.data(), static_cast<qsizetype>(drawn.size())));
    area.setFocus();
    paint(area);
    for (auto _ : state) {
        QTest::keyClick(&area, Qt::Key_A);
        paint(area);
    }
}
BENCHMARK(bare_plain_text_edit_key)->Unit(benchmark::kMillisecond)->MinTime(2);

// Right and Left in the middle of 10,000,000 Hangul syllables with no space between them: the
// cluster moves alone (arg 0), the keys until the area has painted them (1), and the keys
// alone, the paint left to the event loop (2).
void keys_in_hangul(benchmark::State& state) {
    std::u32string syllables(10'000'000, U'\0');
    for (std::size_t i = 0; i < syllables.size(); ++i) {
        syllables[i] = static_cast<char32_t>(0xAC00 + i * 7 % 11172);
    }
    window::TextArea area;
    area.resize(760, 469);
    area.show();
    area.set_text(syllables);
    area.set_caret(syllables.size() / 2);
    area.setFocus();
    paint(area);
    for (auto _ : state) {
        if (state.range(0) == 0) {
            const std::size_t next = window::next_cluster(area.model(), area.caret());
            benchmark::DoNotOptimize(window::previous_cluster(area.model(), next));
        } else if (state.range(0) == 1) {
            press(area, Qt::Key_Right);
            press(area, Qt::Key_Left);
        } else {
            QTest::keyClick(&area, Qt::Key_Right);
            QTest::keyClick(&area, Qt::Key_Left);
        }
    }
}
BENCHMARK(keys_in_hangul)->ArgName("keys")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// What a screen reader asks at 100,000,000 characters with an emoji near the start: the caret's
// offset (query 0), the character before it (1) and at it (2), with the caret near the end or
// near the end of the storage part that holds the emoji, where most counts are summed.
void accessible_caret_after_emoji(benchmark::State& state) {
    Window window(100'000'000);
    window.area.set_caret(10);
    window.area.insert_text(U"😀");
    window.area.set_caret(state.range(1) == 1 ? (std::size_t{1} << 22) - 1000
                                              : window.area.model().size() - 1000);
    QAccessibleTextInterface& face =
        *QAccessible::queryAccessibleInterface(&window.area)->textInterface();
    const int caret = face.cursorPosition();
    int start = 0;
    int end = 0;
    for (auto _ : state) {
        switch (state.range(0)) {
            case 0:
                benchmark::DoNotOptimize(face.cursorPosition());
                break;
            case 1:
                benchmark::DoNotOptimize(
                    face.textBeforeOffset(caret, QAccessible::CharBoundary, &start, &end));
                break;
            default:
                benchmark::DoNotOptimize(
                    face.textAtOffset(caret, QAccessible::CharBoundary, &start, &end));
                break;
        }
    }
}
BENCHMARK(accessible_caret_after_emoji)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"query", "in_emoji_part"})
    ->Unit(benchmark::kMicrosecond);

// 10,000,000 characters with an emoji among them into UTF-16: the area's conversion, which keeps
// a leading U+FEFF (arg 0), beside QString::fromUcs4, which drops it (arg 1).
void conversion_to_utf16(benchmark::State& state) {
    std::u32string text(10'000'000, U'ж');
    text[5] = U'😀';
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            state.range(0) == 0
                ? window::to_qstring(text)
                : QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size())));
    }
}
BENCHMARK(conversion_to_utf16)->ArgName("qt")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Contents that no row above names, each `count` characters of one run of one character or of one
// short unit after `base`, and then `after`.
struct Pathological {
    const char* name;
    std::u32string_view unit;
    std::u32string_view base = U"";
    std::size_t count = 10'000'000;
    std::u32string_view after = U"";
    // Drawn from `unit` at random instead, in lines of up to 120 characters.
    bool random_lines = false;
};
constexpr Pathological pathological_contents[] = {
    {"space", U" "},
    {"tab", U"\t"},
    {"latin_a", U"a"},
    {"cyrillic_zhe", U"ж"},
    {"cjk_wide", U"中"},
    {"emoji", U"😀"},
    // Runs that one row holds whole (of no width, or one cluster): while a step over them costs
    // the run, 10,000,000 would keep the family running for many minutes (the marks for hours);
    // at these counts a step is already far over its frame.
    {"combining_after_one_base", U"\u0301", U"e", 100'000},
    {"zwj", U"\u200D", U"", 1'000'000},
    // The row goes on past the run, and what follows it shows.
    {"zwj_then_text", U"\u200D", U"", 1'000'000, U"visible text"},
    {"combining_then_text", U"\u0301", U"e", 100'000, U"visible text"},
    {"bom", U"\uFEFF", U"", 1'000'000},
    {"hangul_leading_jamo", U"\u1100", U"", 100'000},
    {"regional_indicator", U"\U0001F1E6"},
    {"hangul_syllable", U"\uAC00"},
    {"arabic", U"\u0628"},
    {"control", U"\u0001"},
    {"line_feed", U"\n"},
    {"line_feed_100m", U"\n", U"", 100'000'000},
    {"short_lines_100m", U"a\n", U"", 100'000'000},
    {"mixed_random_lines", U"abcdefghijklmnopqrstuvwxyz   жзийклмн中文字😀\u0301\t", U"", 10'000'000,
     U"", true},
    {"varied_lines_100m", U"Журнал: запись\nстрока подлиннее, с запятыми\n\nok\n", U"",
     100'000'000},
    {"emoji_space", U"😀 "},
    {"e_acute", U"e\u0301"},
};

// What each row times, until painted: a key with the caret in the middle, or typed at the start
// (0), the middle (1) or the end (2) of the text, a click or a double click mid-view; or what a
// screen reader asks with the caret in the middle.
enum class Kind {
    first_paint,
    typed_key,
    key,
    click,
    double_click,
    after_select_all,
    accessible_caret_offset,
    accessible_character_count,
    accessible_text_at_caret,
};
struct Operation {
    const char* name;
    Kind kind;
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers = {};
    std::size_t halves = 1;
};
const Operation pathological_operations[] = {
    {"first_paint", Kind::first_paint},
    {"key_at_start", Kind::typed_key, Qt::Key_A, {}, 0},
    {"key_in_middle", Kind::typed_key, Qt::Key_A, {}, 1},
    {"key_at_end", Kind::typed_key, Qt::Key_A, {}, 2},
    {"right", Kind::key, Qt::Key_Right},
    {"left", Kind::key, Qt::Key_Left},
    {"end", Kind::key, Qt::Key_End},
    {"ctrl_right", Kind::key, Qt::Key_Right, Qt::ControlModifier},
    {"ctrl_left", Kind::key, Qt::Key_Left, Qt::ControlModifier},
    {"page_down", Kind::key, Qt::Key_PageDown},
    {"ctrl_end", Kind::key, Qt::Key_End, Qt::ControlModifier},
    {"ctrl_home", Kind::key, Qt::Key_Home, Qt::ControlModifier},
    {"select_all", Kind::key, Qt::Key_A, Qt::ControlModifier},
    {"click", Kind::click},
    {"double_click", Kind::double_click},
    {"shift_left_after_select_all", Kind::after_select_all, Qt::Key_Left, Qt::ShiftModifier},
    {"page_down_after_select_all", Kind::after_select_all, Qt::Key_PageDown},
    {"accessible_caret_offset", Kind::accessible_caret_offset},
    {"accessible_character_count", Kind::accessible_character_count},
    {"accessible_text_at_caret", Kind::accessible_text_at_caret},
};

std::u32string pathological_text(const Pathological& content, std::size_t count) {
    std::u32string text(content.base);
    text.reserve(count);
    if (content.random_lines) {
        std::mt19937 engine(5);
        while (text.size() < count) {
            for (std::size_t i = engine() % 120; i > 0 && text.size() < count; --i) {
                text += content.unit[engine() % content.unit.size()];
            }
            text += U'\n';
        }
    }
    while (text.size() + content.unit.size() <= count) {
        text += content.unit;
    }
    text += content.after;
    return text;
}

// One window for the whole family, and the text of the content last asked for; main() drops it
// before the application goes.
struct PathologicalWindow {
    Window window{1};
    const Pathological* content = nullptr;
    std::u32string text;
};
std::unique_ptr<PathologicalWindow> pathological_window;

// The window with `content` set anew, so that no row finds what a row before it built (the row
// index, the layouts) and each starts as after Generate.
PathologicalWindow& window_with(const Pathological& content) {
    if (!pathological_window) {
        pathological_window = std::make_unique<PathologicalWindow>();
    }
    PathologicalWindow& held = *pathological_window;
    if (held.content != &content) {
        held.text = pathological_text(content, content.count);
        held.content = &content;
    }
    held.window.area.set_text(held.text);
    held.window.area.setFocus();
    paint(held.window.area);
    return held;
}

// One operation on one content, its set-up untimed.
void pathological(benchmark::State& state, const Pathological& content,
                  const Operation& operation) {
    PathologicalWindow& held = window_with(content);
    window::TextArea& area = held.window.area;
    QWidget* viewport = area.viewport();
    const std::size_t middle = area.model().size() / 2;
    const auto put_caret = [&](std::size_t position) {
        area.set_caret(position);
        paint(area);
    };
    const auto caret_in_middle = [&] { put_caret(middle); };
    const auto timed_after = [&](auto prepare, auto step) {
        step_or_end_after(state, area, false, prepare, step);
    };
    const QPoint centre = viewport->rect().center();
    QAccessibleTextInterface& face = *QAccessible::queryAccessibleInterface(&area)->textInterface();
    int start = 0;
    int end = 0;
    switch (operation.kind) {
        case Kind::first_paint:
            timed_after([&] { area.set_text(held.text); }, [&] { paint(area); });
            break;
        case Kind::typed_key:
            timed_after([&] { put_caret(middle * operation.halves); },
                        [&] { press(area, operation.key); });
            break;
        case Kind::key:
            timed_after(caret_in_middle, [&] { press(area, operation.key, operation.modifiers); });
            break;
        case Kind::click:
        case Kind::double_click:
            timed_after(
                [&] {
                    caret_in_middle();
                    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(2, 2));
                    paint(area);
                },
                [&] {
                    if (operation.kind == Kind::double_click) {
                        QTest::mouseDClick(viewport, Qt::LeftButton, {}, centre);
                    } else {
                        QTest::mouseClick(viewport, Qt::LeftButton, {}, centre);
                    }
                    paint(area);
                });
            break;
        case Kind::after_select_all:
            timed_after([&] { press(area, Qt::Key_A, Qt::ControlModifier); },
                        [&] { press(area, operation.key, operation.modifiers); });
            break;
        case Kind::accessible_caret_offset:
            caret_in_middle();
            for (auto _ : state) {
                benchmark::DoNotOptimize(face.cursorPosition());
            }
            break;
        case Kind::accessible_character_count:
            for (auto _ : state) {
                benchmark::DoNotOptimize(face.characterCount());
            }
            break;
        case Kind::accessible_text_at_caret:
            caret_in_middle();
            for (auto _ : state) {
                benchmark::DoNotOptimize(face.textAtOffset(
                    face.cursorPosition(), QAccessible::CharBoundary, &start, &end));
            }
            break;
    }
    // What the index of rows holds after the operation.
    state.counters["row_index_bytes"] =
        benchmark::Counter(static_cast<double>(area.rows().index_bytes()),
                           benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
}

// Every content with every operation. A widget's row times one step, the first after the
// content was set (a slow one takes seconds, and its untimed set-up as long); the accessible
// queries run as many as they need.
void register_pathological() {
    for (const Pathological& content : pathological_contents) {
        for (const Operation& operation : pathological_operations) {
            const std::string name =
                std::string("pathological/") + content.name + "/" + operation.name;
            auto* registered = benchmark::RegisterBenchmark(
                name.c_str(), [&content, &operation](benchmark::State& state) {
                    pathological(state, content, operation);
                });
            if (operation.kind < Kind::accessible_caret_offset) {
                registered->Iterations(1)->Unit(benchmark::kMillisecond);
            } else {
                registered->Unit(benchmark::kMicrosecond);
            }
        }
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    register_pathological();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    pathological_window.reset();
    benchmark::Shutdown();
    return 0;
}
