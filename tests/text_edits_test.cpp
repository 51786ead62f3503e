// Every change of the output area is all or nothing: failing each allocation of each change in
// turn, the change either happens whole or leaves the content, the caret, the selection and the
// rows as they were, and the rows always match a fresh index of the content.
#include "window/text_area.h"

#include "allocation_faults.h"
#include "window/text_units.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using window::TextArea;
using window::TextRows;

// Qt leaks what it was building when an allocation inside it fails (key bindings, fonts,
// strings): while memory runs out on purpose, LeakSanitizer does not count what is allocated.
void check_leaks(bool on) {
#if defined(__SANITIZE_ADDRESS__)
    on ? __lsan_enable() : __lsan_disable();
#else
    (void)on;
#endif
}

// Takes a key event made before memory runs out, as the application delivers it.
class KeyedArea : public TextArea {
public:
    using TextArea::event;
};

struct Seen {
    std::u32string content;
    std::size_t caret;
    std::size_t anchor;
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& seen, std::ostream* out) {
    *out << seen.content.size() << " characters, caret " << seen.caret << ", anchor "
         << seen.anchor;
}

Seen seen(const TextArea& area) {
    return {area.model().slice(0, area.model().size()), area.caret(), area.anchor()};
}

// The rows shown from the top and a little further, against an index made anew.
void expect_fresh_rows(const TextArea& area, const std::string& where) {
    TextRows fresh(area.model());
    fresh.relayout(area.rows().font(), area.rows().width());
    for (std::size_t row = area.top_row(); row < area.top_row() + 40; ++row) {
        ASSERT_EQ(area.row_exists(row), fresh.row_exists(row)) << where << ", row " << row;
        if (!fresh.row_exists(row)) {
            break;
        }
        ASSERT_EQ(area.row_start(row), fresh.row_start(row)) << where << ", row " << row;
        ASSERT_EQ(area.row_end(row), fresh.row_end(row)) << where << ", row " << row;
    }
}

// A text that takes the rows' index rather than their arithmetic: wide characters, tabs, spaces
// hanging at a wrap and short lines.
std::u32string mixed_text() {
    std::u32string text;
    for (int i = 0; i < 60; ++i) {
        text += U"Строка " + std::u32string(static_cast<std::size_t>(i % 7), U'ж') +
                U" 漢字\tend    " + (i % 5 == 0 ? U"\n" : U"");
    }
    return text;
}

struct Change {
    const char* name;
    std::size_t anchor;
    std::size_t caret;
    std::function<void(KeyedArea&)> make;
    // The content and the caret once the change has happened.
    std::function<Seen(const std::u32string&)> after;
};

TEST(AllOrNothing, EveryChangeHappensWholeOrNotAtAll) {
    const std::u32string start_text = mixed_text();
    const std::u32string pasted = U"вставка 😀\r\nещё";
    const std::u32string pasted_lines = U"вставка 😀\nещё";
    const std::u32string help = U"Справка\nнабор - что он значит\n\nещё строка";
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"));
    const auto replaced = [](const std::u32string& text, std::size_t from, std::size_t to,
                             const std::u32string& by) {
        return text.substr(0, from) + by + text.substr(to);
    };
    const Change changes[] = {
        {"set_text", 3, 3, [&](KeyedArea& a) { a.guarded([&] { a.set_text(help); }); },
         [&](const std::u32string&) {
             return Seen{help, 0, 0};
         }},
        {"Generate's replace", 10, 40,
         [](KeyedArea& a) {
             a.guarded([&] {
                 std::uint8_t next = 0;
                 for (const auto run : a.begin_replace(U"ab c", 3000)) {
                     for (auto& index : run) {
                         index = next++ % 4;
                     }
                 }
                 a.end_replace();
             });
         },
         [](const std::u32string&) {
             std::u32string text;
             for (std::size_t i = 0; i < 3000; ++i) {
                 text += U"ab c"[i % 4];
             }
             return Seen{text, 0, 0};
         }},
        {"paste", 50, 50, [](KeyedArea& a) { a.guarded([&] { a.paste(); }); },
         [&](const std::u32string& text) {
             return Seen{replaced(text, 50, 50, pasted_lines), 50 + pasted_lines.size(),
                         50 + pasted_lines.size()};
         }},
        {"typed key over a selection", 20, 5, [&](KeyedArea& a) { a.event(&key); },
         [&](const std::u32string& text) {
             return Seen{replaced(text, 5, 20, U"q"), 6, 6};
         }},
        {"drag-move forward", 5, 20,
         [](KeyedArea& a) { a.guarded([&] { a.move_selection(300); }); },
         [&](const std::u32string& text) {
             const std::u32string moved = text.substr(5, 15);
             return Seen{replaced(replaced(text, 300, 300, moved), 5, 20, U""), 300, 300};
         }},
        {"drag-move back", 400, 350, [](KeyedArea& a) { a.guarded([&] { a.move_selection(2); }); },
         [&](const std::u32string& text) {
             const std::u32string moved = text.substr(350, 50);
             return Seen{replaced(replaced(text, 350, 400, U""), 2, 2, moved), 52, 52};
         }},
        {"cut", 30, 90, [](KeyedArea& a) { a.guarded([&] { a.cut(); }); },
         [&](const std::u32string& text) {
             return Seen{replaced(text, 30, 90, U""), 30, 30};
         }},
    };
    for (const Change& change : changes) {
        bool happened = false;
        std::size_t attempts = 0;
        for (std::size_t allowed = 0; !happened && allowed < 20'000; ++allowed, ++attempts) {
            const std::string where =
                std::string(change.name) + ", allocation " + std::to_string(allowed);
            // From the area's making on: what Qt made before a fault may lose its last
            // reference in it (a font detached for its own style strategy).
            check_leaks(false);
            KeyedArea area;
            area.resize(300, 200);
            area.set_text(start_text);
            area.set_caret(change.anchor);
            area.set_caret(change.caret, true);
            QGuiApplication::clipboard()->setText(QString::fromStdU32String(pasted));
            ASSERT_FALSE(area.is_monospaced());
            expect_fresh_rows(area, where);
            const Seen before = seen(area);
            {
                AllocationFaults faults(std::numeric_limits<std::size_t>::max(), allowed);
                change.make(area);
                happened = !faults.failed();
            }
            const Seen now = seen(area);
            const Seen whole = change.after(start_text);
            // A fault after the storage changed (a row indexed while the caret is shown) leaves
            // the change whole.
            EXPECT_EQ(now, happened || now.content != before.content ? whole : before) << where;
            expect_fresh_rows(area, where);
            check_leaks(true);
            if (testing::Test::HasFailure()) {
                return;
            }
        }
        EXPECT_TRUE(happened) << change.name;
        EXPECT_GT(attempts, 1u) << change.name << ": no allocation of it failed";
    }
}

// A far jump into many paragraphs starts the rows' index anew near where it lands, and Page Up
// grows it back: wherever memory runs out, the caret is where a key left it and the rows shown
// are those an index made anew from the start finds.
TEST(AllOrNothing, AFarJumpThatFindsNoMemoryLeavesTheRowsRight) {
    std::u32string text;
    while (text.size() < 150'000) {
        text += mixed_text() + U"\n";
    }
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QKeyEvent page_up(QEvent::KeyPress, Qt::Key_PageUp, Qt::NoModifier);
    bool happened = false;
    std::size_t allowed = 0;
    for (; !happened && allowed < 20'000; ++allowed) {
        const std::string where = "allocation " + std::to_string(allowed);
        check_leaks(false);
        KeyedArea area;
        area.resize(300, 200);
        area.set_text(text);
        area.set_caret(10);
        std::size_t caret_after_end = 0;
        {
            AllocationFaults faults(std::numeric_limits<std::size_t>::max(), allowed);
            area.event(&end);
            caret_after_end = area.caret();
            area.event(&page_up);
            happened = !faults.failed();
        }
        ASSERT_TRUE(caret_after_end == 10 || caret_after_end == text.size()) << where;
        // Rows numbered one after another, from wherever the index started.
        TextRows fresh(area.model());
        fresh.relayout(area.rows().font(), area.rows().width());
        const std::size_t top = area.top_row();
        const std::size_t fresh_top = fresh.row_of(area.row_start(top), false);
        ASSERT_EQ(fresh.row_start(fresh_top), area.row_start(top)) << where << ": not a row start";
        for (std::size_t row = 0; row < 40; ++row) {
            ASSERT_EQ(area.row_exists(top + row), fresh.row_exists(fresh_top + row)) << where;
            if (!fresh.row_exists(fresh_top + row)) {
                break;
            }
            ASSERT_EQ(area.row_start(top + row), fresh.row_start(fresh_top + row)) << where;
            ASSERT_EQ(area.row_end(top + row), fresh.row_end(fresh_top + row)) << where;
        }
        const std::size_t caret_row = area.row_of(area.caret());
        ASSERT_EQ(area.row_start(caret_row), fresh.row_start(fresh.row_of(area.caret(), false)))
            << where;
        check_leaks(true);
    }
    EXPECT_TRUE(happened);
    EXPECT_GT(allowed, 1u) << "no allocation of the jump failed";
}

// Past the largest content the area refuses a change as it refuses one that finds no memory,
// before it allocates anything for it, so that no UTF-16 offset of its text overflows an int.
TEST(AllOrNothing, ContentPastTheLargestIsRefusedLikeAMemoryFault) {
    TextArea area;
    area.set_text(U"abc");
    area.guarded([&] { area.begin_replace(U"ab", window::largest_content + 1); });
    EXPECT_EQ(area.model().slice(0, area.model().size()), U"abc");
    area.set_text(U"");
    area.guarded([&] { area.begin_replace(U"ab", window::largest_content + 1); });
    EXPECT_EQ(area.model().slice(0, area.model().size()), TextArea::memory_fault_message);
}

}  // namespace
