// The area's content, rows and cluster moves under random edits of random text, against oracles
// that share none of their code: a std::u32string, QTextLayout and QTextBoundaryFinder.
#include "window/text_edits.h"
#include "window/text_model.h"
#include "window/text_navigation.h"
#include "window/text_rows.h"
#include "window/text_unicode.h"
#include "window/text_units.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using window::TextModel;
using window::TextRows;

// UTF-16 with a leading U+FEFF kept, which QString::fromUcs4 would take for a byte order mark.
QString utf16(std::u32string_view text) {
    QString units;
    for (const char32_t c : text) {
        if (QChar::requiresSurrogates(c)) {
            units += QChar(QChar::highSurrogate(c));
            units += QChar(QChar::lowSurrogate(c));
        } else {
            units += QChar(static_cast<char16_t>(c));
        }
    }
    return units;
}

// Where each code point of `text` starts in UTF-16 units, and where the text ends.
std::vector<qsizetype> utf16_starts(std::u32string_view text) {
    std::vector<qsizetype> starts{0};
    for (const char32_t c : text) {
        starts.push_back(starts.back() + (c >= 0x10000 ? 2 : 1));
    }
    return starts;
}

// The code point that UTF-16 offset `units` falls in, rounded up or down to a whole code point.
std::size_t code_point_at(const std::vector<qsizetype>& starts, qsizetype units, bool up) {
    const auto found =
        up ? std::ranges::lower_bound(starts, units) : std::ranges::upper_bound(starts, units) - 1;
    return static_cast<std::size_t>(found - starts.begin());
}

struct Layout {
    QFont font;
    qreal width;
    qreal tab_stop;
};

// The row starts as QTextLayout wraps each line of `text` anywhere, as QPlainTextEdit lays out
// its blocks.
std::vector<std::size_t> layout_row_starts(std::u32string_view text, const Layout& layout) {
    std::vector<std::size_t> rows;
    std::size_t line_start = 0;
    while (true) {
        const std::size_t line_end = std::min(text.find(U'\n', line_start), text.size());
        const std::u32string_view line = text.substr(line_start, line_end - line_start);
        const std::vector<qsizetype> starts = utf16_starts(line);
        QTextLayout lines(utf16(line), layout.font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAnywhere);
        option.setTabStopDistance(layout.tab_stop);
        lines.setTextOption(option);
        lines.beginLayout();
        for (QTextLine row = lines.createLine(); row.isValid(); row = lines.createLine()) {
            row.setLineWidth(layout.width);
            rows.push_back(line_start + code_point_at(starts, row.textStart(), true));
        }
        lines.endLayout();
        if (line_end == text.size()) {
            return rows;
        }
        line_start = line_end + 1;
    }
}

// Which of the rows starting at `starts`, as `text` is laid out, holds `position`: at a wrap a
// position starts the next row; at the end of the text it stays on the row it ends.
std::size_t row_holding(const std::vector<std::size_t>& starts, std::u32string_view text,
                        std::size_t position) {
    const auto at = std::ranges::upper_bound(starts, position) - 1;
    const bool wrap_at_end =
        position == text.size() && position > 0 && *at == position && text.back() != U'\n';
    return static_cast<std::size_t>(at - starts.begin()) - (wrap_at_end ? 1 : 0);
}

// From the first row, whatever its number.
std::vector<std::size_t> area_row_starts(const TextRows& rows) {
    std::vector<std::size_t> starts;
    for (std::size_t row = rows.row_of(0, false); rows.row_exists(row); ++row) {
        starts.push_back(rows.row_start(row));
    }
    return starts;
}

// A readable form of `text` for failure messages.
std::string escaped(std::u32string_view text) {
    std::string shown;
    for (const char32_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            shown += static_cast<char>(c);
        } else {
            shown += QStringLiteral("<%1>").arg(static_cast<uint>(c), 0, 16).toStdString();
        }
    }
    return shown;
}

bool is_regional_indicator(char32_t c) {
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

bool is_pictograph(char32_t c) {
    return c == 0x2764 || (c >= 0x1F300 && c < 0x1FB00 && !(c >= 0x1F3FB && c <= 0x1F3FF));
}

// The first regional indicator right after a pictograph, else npos. Qt 6.4's boundary finder
// pairs such a run from its second indicator on where the rules pair it from the first, as the
// area does, and QTextLayout breaks rows by its pairs: an artefact, which the test parts with a
// letter.
std::size_t late_pairs(std::u32string_view text) {
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (is_regional_indicator(text[i]) && is_pictograph(text[i - 1])) {
            return i;
        }
    }
    return std::u32string_view::npos;
}

// Where two lists of row starts first differ, and the text there.
std::string first_difference(const std::vector<std::size_t>& area,
                             const std::vector<std::size_t>& layout, std::u32string_view text) {
    const auto [at, expected] = std::ranges::mismatch(area, layout);
    if (at == area.end() && expected == layout.end()) {
        return {};
    }
    const std::size_t row = static_cast<std::size_t>(at - area.begin());
    const std::size_t start = row > 0 ? layout[row - 1] : 0;
    return "row " + std::to_string(row) + " starts at " +
           (at == area.end() ? std::string("none") : std::to_string(*at)) + ", not " +
           (expected == layout.end() ? std::string("none") : std::to_string(*expected)) +
           ", after " + escaped(text.substr(start, 40)) + " in the line " +
           escaped(text.substr(text.rfind(U'\n', start) + 1, 200));
}

bool is_skin_tone(char32_t c) {
    return c >= 0x1F3FB && c <= 0x1F3FF;
}

// Whether `c` goes on the cluster before it: marks, skin tones, a joiner.
bool is_joiner(char32_t c) {
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing || c == 0x200D || is_skin_tone(c);
}

// Whether an edit at `position` leaves every joiner on the character it was drawn on.
bool between_units(std::u32string_view text, std::size_t position) {
    return position >= text.size() ||
           (!is_joiner(text[position]) && (position == 0 || text[position - 1] != 0x200D));
}

// Random text in units that each take their own path through rows and moves. Joiners are drawn
// only on Latin and Cyrillic letters of the font itself and on emoji, and edits never part them:
// QTextLayout shapes a mark on a control, a space or a fallback font's character with its
// neighbours, and even breaks inside such a cluster where a skin tone follows a pictograph that
// takes none (its own artefacts, font by font), where the area measures each cluster alone. Not
// drawn either: Indic scripts and Hangul jamo, whose shaping measures a run otherwise than its
// clusters alone (a character common to all scripts after an Indic one is shaped as Indic; a lone
// jamo takes the width of the syllable it would make with what follows); U+FDD0 and U+FDD1, which
// QTextLayout takes for frame boundaries and ends lines at.
class Fuzz {
public:
    explicit Fuzz(unsigned seed) : engine_(seed) {}

    std::size_t below(std::size_t bound) { return engine_() % bound; }

    char32_t one_of(std::u32string_view characters) { return characters[below(characters.size())]; }

    std::u32string unit() {
        constexpr std::u32string_view letters = U"abcxyz019.,-w@%_абвгжцщЖЦЩ";
        constexpr std::u32string_view bases = U"👍👩🧑";  // they take skin tones
        std::u32string drawn;
        switch (below(12)) {
            case 0:
                drawn = one_of(U"abcwxyzжцщЖЦЩ");  // of a script, which shapes their marks
                for (std::size_t i = below(4); i > 0; --i) {
                    drawn += one_of(U"\u0301\u0308\u0327\U0001F3FB\U0001F3FD\U0001F3FF");
                }
                return drawn;
            case 1:
                for (std::size_t parts = 1 + below(3); parts > 0; --parts) {
                    drawn += one_of(bases);
                    drawn.append(below(3), one_of(U"\U0001F3FB\U0001F3FC\U0001F3FD\U0001F3FF"));
                    drawn += parts > 1 ? U"\u200D" : U"";
                }
                return drawn;
            case 2: {
                // pictographs that take no skin tone, alone or joined
                const std::u32string_view pictographs[] = {U"😀", U"😎", U"\u2764", U"\u2764\uFE0F"};
                drawn = pictographs[below(std::size(pictographs))];
                if (below(2) == 0) {
                    drawn += U"\u200D";
                    drawn += pictographs[below(std::size(pictographs))];
                }
                return drawn;
            }
            case 3:
                return {one_of(U"漢字かな한국語")};  // wide where a font has them
            case 4:
                return {U'\u4E00' + static_cast<char32_t>(below(600))};  // the table widens
            case 5:
                return {one_of(U" \t  \t\u3000\u00A0")};  // spaces, tabs, a no-break space
            case 6:
                return {one_of(U"\r\n\u2028")};  // line ends, CR LF among them
            case 7:
                return {one_of(U"\x01\x07\x1B\x7F\u0085\u200B\uFEFF")};
            case 8:
                return {one_of(U"\U0001F1E6\U0001F1FA\U0001F1F7")};  // regional indicators
            case 9:
                return {one_of(U"\uAC00\uD55C\uD7A3")};  // Hangul syllables
            case 10: {
                // UTF-16 with a lone surrogate, converted as the area converts what it is given
                const QChar lone(static_cast<char16_t>(0xD800 + below(0x800)));
                return window::to_u32(QString(lone));
            }
            default:
                return {one_of(letters)};
        }
    }

    // A few units, now and then a long run of one, with line ends made line feeds as the area
    // takes them.
    std::u32string text() {
        std::u32string drawn;
        if (below(8) == 0) {
            const std::u32string repeated = unit();
            for (std::size_t i = 1 + below(60); i > 0; --i) {
                drawn += repeated;
            }
        } else {
            for (std::size_t i = below(9); i > 0; --i) {
                drawn += unit();
            }
        }
        return window::with_line_feeds(drawn);
    }

private:
    std::mt19937 engine_;
};

// Which step of the fuzz a failure came at, in which font and width.
std::string step_name(int phase, int step, const QFont& font, qreal width) {
    return QStringLiteral("phase %1 step %2, %3 %4 px at width %5")
        .arg(phase)
        .arg(step)
        .arg(font.family())
        .arg(font.pixelSize())
        .arg(width)
        .toStdString();
}

// Replaces up to `longest` characters somewhere in `content` by random text or nothing, never
// parting a joiner from its character, and keeps regional indicators off pictographs.
void edit_at_random(Fuzz& fuzz, TextModel& model, TextRows& rows, std::u32string& content,
                    std::size_t longest) {
    std::size_t start = fuzz.below(content.size() + 1);
    while (!between_units(content, start)) {
        ++start;
    }
    std::size_t end =
        std::min(content.size(), start + (fuzz.below(3) == 0 ? fuzz.below(longest) : 0));
    while (!between_units(content, end)) {
        ++end;
    }
    // Each change as the area's one edit path makes it: the model, then the rows.
    const auto replace = [&](std::size_t at, std::size_t removed, std::u32string_view text) {
        model.replace(at, removed, text);
        rows.content_changed(at, removed, text.size());
        content = content.substr(0, at) + std::u32string(text) + content.substr(at + removed);
    };
    replace(start, end - start, fuzz.below(4) == 0 ? U"" : fuzz.text());
    for (std::size_t at = late_pairs(content); at != content.npos; at = late_pairs(content)) {
        replace(at, 0, U"x");
    }
}

TEST(AreaFuzz, KeepsContentRowsAndClustersAsQtUnderRandomEdits) {
    const char* families[] = {"DejaVu Sans Mono", "Noto Sans Mono"};
    const int pixel_sizes[] = {7, 9, 12, 14, 17, 22};
    Fuzz fuzz(20261219);
    for (int phase = 0; phase < 32; ++phase) {
        QFont font(QString::fromLatin1(families[phase % 2]));
        font.setPixelSize(pixel_sizes[fuzz.below(std::size(pixel_sizes))]);
        ASSERT_EQ(QFontInfo(font).family(), font.family()) << "font not installed";
        TextModel model(64);  // small storage parts, so that edits cross them
        TextRows rows(model);
        std::u32string content;
        if (phase % 3 == 0) {
            content.assign(fuzz.below(500), U'x');  // one cell each: rows by arithmetic at first
            for (char32_t& c : content) {
                c = U"abcdwxyz"[fuzz.below(8)];
            }
        } else {
            for (std::size_t i = fuzz.below(40); i > 0; --i) {
                content += fuzz.text();
            }
        }
        model.assign(content);
        Layout layout{font, static_cast<qreal>(20 + fuzz.below(300)), rows.tab_stop()};
        rows.relayout(font, layout.width);
        for (int step = 0; step < 150; ++step) {
            if (fuzz.below(30) == 0) {
                layout.width = static_cast<qreal>(20 + fuzz.below(300));
                rows.relayout(font, layout.width);
            }
            // How far the rows are looked at before an edit decides what the edit keeps of them.
            switch (fuzz.below(4)) {
                case 0:
                    area_row_starts(rows);
                    break;
                case 1:
                    rows.row_of(fuzz.below(content.size() + 1), fuzz.below(2) == 0);
                    break;
                case 2:
                    rows.index_ahead();
                    break;
                default:
                    break;
            }
            edit_at_random(fuzz, model, rows, content, 20);

            const std::string where =
                step_name(phase, step, font, layout.width) + ": " + escaped(content);
            ASSERT_EQ(model.slice(0, model.size()), content) << where;
            const QString units = utf16(content);
            const std::vector<qsizetype> starts = utf16_starts(content);
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, units);
            const std::vector<std::size_t> expected = layout_row_starts(content, layout);
            const std::size_t position = fuzz.below(content.size() + 1);
            if (fuzz.below(2) == 0) {
                ASSERT_EQ(first_difference(area_row_starts(rows), expected, content), "") << where;
                ASSERT_EQ(rows.row_count(), expected.size()) << where;
            } else {
                const std::size_t row = fuzz.below(expected.size());
                ASSERT_EQ(rows.row_start(row), expected[row])
                    << where << ", row " << row << ": "
                    << first_difference(area_row_starts(rows), expected, content);
            }
            const std::size_t row = rows.row_of(position, false);
            ASSERT_EQ(row, row_holding(expected, content, position))
                << where << ", position " << position;

            // Cluster moves from where a caret stands, at a boundary: Qt's boundaries, rounded
            // to whole code points in the direction of the move.
            finder.setPosition(starts[position]);
            const qsizetype boundary =
                finder.isAtBoundary() ? starts[position] : finder.toPreviousBoundary();
            const std::size_t caret = boundary < 0 ? 0 : code_point_at(starts, boundary, false);
            finder.setPosition(starts[caret]);
            const qsizetype next = caret < content.size() ? finder.toNextBoundary() : -1;
            ASSERT_EQ(window::next_cluster(model, caret),
                      next < 0 ? content.size() : code_point_at(starts, next, true))
                << where << ", right from " << caret << ": " << escaped(content.substr(caret, 8));
            finder.setPosition(starts[caret]);
            const qsizetype previous = caret > 0 ? finder.toPreviousBoundary() : -1;
            ASSERT_EQ(window::previous_cluster(model, caret),
                      previous < 0 ? 0 : code_point_at(starts, previous, false))
                << where << ", left from " << caret << ": "
                << escaped(content.substr(caret > 8 ? caret - 8 : 0, 8));
        }
    }
}

// Texts the rows once broke otherwise than QTextLayout, each at every width in a range.
// Texts of many short rows (empty lines, short ones, runs of one line repeated), so that the
// index holds many runs and blocks of rows: rows looked up out of order, then edits anywhere,
// against QTextLayout.
TEST(AreaFuzz, KeepsManyShortRowsAsQtUnderRandomEdits) {
    Fuzz fuzz(20261220);
    for (int phase = 0; phase < 6; ++phase) {
        QFont font(QString::fromLatin1(phase % 2 == 0 ? "DejaVu Sans Mono" : "Noto Sans Mono"));
        font.setPixelSize(9 + static_cast<int>(fuzz.below(8)));
        ASSERT_EQ(QFontInfo(font).family(), font.family()) << "font not installed";
        TextModel model(256);
        TextRows rows(model);
        std::u32string content;
        std::u32string line;
        for (std::size_t lines = 100 + fuzz.below(250); lines > 0; --lines) {
            switch (fuzz.below(4)) {
                case 0:
                    line.clear();
                    break;
                case 1:
                    line = fuzz.unit();
                    break;
                case 2:
                    for (std::size_t i = fuzz.below(120); i > 0; --i) {
                        content += line + U"\n";
                    }
                    break;
                default:
                    line = fuzz.text();
                    break;
            }
            content += line + U"\n";
        }
        content = window::with_line_feeds(content);  // line ends as the area takes them
        for (std::size_t at = late_pairs(content); at != content.npos; at = late_pairs(content)) {
            content.insert(at, U"x");
        }
        model.assign(content);
        const Layout layout{font, static_cast<qreal>(20 + fuzz.below(300)), rows.tab_stop()};
        rows.relayout(font, layout.width);
        for (int step = 0; step < 25; ++step) {
            const std::string where = step_name(phase, step, font, layout.width);
            const std::vector<std::size_t> expected = layout_row_starts(content, layout);
            for (int i = 0; i < 20; ++i) {
                const std::size_t row = fuzz.below(expected.size());
                ASSERT_EQ(rows.row_start(row), expected[row]) << where << ", row " << row;
                const std::size_t position = fuzz.below(content.size() + 1);
                ASSERT_EQ(rows.row_of(position, false), row_holding(expected, content, position))
                    << where << ", position " << position;
            }
            if (fuzz.below(3) == 0) {
                ASSERT_EQ(first_difference(area_row_starts(rows), expected, content), "") << where;
                ASSERT_EQ(rows.row_count(), expected.size()) << where;
            }
            edit_at_random(fuzz, model, rows, content, 40);
        }
        ASSERT_EQ(
            first_difference(area_row_starts(rows), layout_row_starts(content, layout), content),
            "")
            << "phase " << phase;
    }
}

// Long texts of many paragraphs, indexed from near far jumps: the rows around each, numbered
// one after another whatever the first's number, and again after edits anywhere (before where
// the index starts among them), against QTextLayout.
TEST(AreaFuzz, KeepsRowsNearFarJumpsAsQtUnderRandomEdits) {
    Fuzz fuzz(20261219);
    for (int phase = 0; phase < 2; ++phase) {
        QFont font(QString::fromLatin1(phase % 2 == 0 ? "DejaVu Sans Mono" : "Noto Sans Mono"));
        font.setPixelSize(9 + static_cast<int>(fuzz.below(8)));
        TextModel model(256);
        TextRows rows(model);
        std::u32string content;
        while (content.size() < 250'000) {
            content += (fuzz.below(3) == 0 ? U"" : fuzz.text()) + U"\n";
        }
        content = window::with_line_feeds(content);
        for (std::size_t at = late_pairs(content); at != content.npos; at = late_pairs(content)) {
            content.insert(at, U"x");
        }
        model.assign(content);
        const Layout layout{font, static_cast<qreal>(40 + fuzz.below(300)), rows.tab_stop()};
        rows.relayout(font, layout.width);
        std::size_t jump = 0;
        for (int step = 0; step < 12; ++step) {
            const std::string where = step_name(phase, step, font, layout.width);
            const std::vector<std::size_t> expected = layout_row_starts(content, layout);
            if (step % 3 == 0) {
                jump = fuzz.below(content.size() + 1);
                rows.anchor_near(jump);
            }
            jump = std::min(jump, content.size());
            const std::size_t row = rows.row_of(jump, false);
            const std::size_t index = row_holding(expected, content, jump);
            ASSERT_GE(row, index) << where << ": numbered below the rows before it";
            for (std::size_t back = 0; back <= std::min<std::size_t>(index, 40); ++back) {
                ASSERT_EQ(rows.row_start(row - back), expected[index - back])
                    << where << ", " << back << " rows above " << jump;
            }
            for (std::size_t ahead = 1; ahead <= 40; ++ahead) {
                ASSERT_EQ(rows.row_exists(row + ahead), index + ahead < expected.size()) << where;
                if (index + ahead < expected.size()) {
                    ASSERT_EQ(rows.row_start(row + ahead), expected[index + ahead])
                        << where << ", " << ahead << " rows below " << jump;
                }
            }
            // Here and there near it, before where the index started too.
            for (int i = 0; i < 20; ++i) {
                const std::size_t near = std::clamp<std::size_t>(jump + fuzz.below(40'000), 20'000,
                                                                 content.size() + 20'000) -
                                         20'000;
                ASSERT_EQ(rows.row_of(near, false) - row,
                          row_holding(expected, content, near) - index)
                    << where << ", position " << near << " near " << jump;
            }
            if (step % 3 == 2) {  // every row, before the next jump
                ASSERT_EQ(first_difference(area_row_starts(rows), expected, content), "") << where;
            }
            edit_at_random(fuzz, model, rows, content, 40);
        }
    }
}

// Edits before, at and across the line feed before where rows were indexed from after a far
// jump: the rows of that paragraph on, and those before it, are QTextLayout's.
TEST(AreaRows, FollowEditsBeforeWhereTheyAreIndexedFrom) {
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(12);
    std::u32string text;
    for (int line = 0; text.size() < 300'000; ++line) {
        text += std::u32string(line % 7 == 0 ? 90 : line % 5, U'a' + line % 26) + U" 漢字 b\n";
    }
    const std::size_t jump = 250'000;
    const std::size_t paragraph = text.rfind(U'\n', jump) + 1;
    const struct {
        const char* what;
        std::size_t at;
        std::size_t removed;
        std::u32string inserted;
    } cases[] = {
        {"text inserted long before", 100, 0, U"xy\nz"},
        {"text removed long before", 100, 3, U""},
        {"text inserted just before the line feed", paragraph - 1, 0, U"wide 漢字"},
        {"the line feed removed", paragraph - 1, 1, U""},
        {"text removed across the line feed", paragraph - 4, 6, U""},
        {"text inserted at the paragraph's start", paragraph, 0, U"\n\nq"},
    };
    for (const auto& c : cases) {
        TextModel model;
        TextRows rows(model);
        std::u32string edited = text;
        model.assign(edited);
        const Layout layout{font, 200, rows.tab_stop()};
        rows.relayout(font, layout.width);
        ASSERT_TRUE(rows.anchor_near(jump).has_value())
            << c.what << ": far from the rows of the start";
        ASSERT_EQ(rows.row_start(rows.row_of(jump, false)), text.rfind(U'\n', jump) + 1);
        model.replace(c.at, c.removed, c.inserted);
        rows.content_changed(c.at, c.removed, c.inserted.size());
        edited.replace(c.at, c.removed, c.inserted);
        const std::vector<std::size_t> expected = layout_row_starts(edited, layout);
        // First the rows from the paragraph's start, moved by the edit, on; then those before.
        const std::size_t moved = paragraph + c.inserted.size() - c.removed;
        const std::size_t row = rows.row_of(moved, false);
        const auto index =
            static_cast<std::size_t>(std::ranges::upper_bound(expected, moved) - expected.begin()) -
            1;
        for (std::size_t ahead = 0; ahead < 50; ++ahead) {
            ASSERT_EQ(rows.row_start(row + ahead), expected[index + ahead]) << c.what;
        }
        for (std::size_t back = 1; back < 50; ++back) {
            ASSERT_EQ(rows.row_start(row - back), expected[index - back]) << c.what;
        }
    }
}

TEST(AreaRows, BreakAsQTextLayoutWhereTheyOnceDidNot) {
    struct Case {
        const char* what;
        std::u32string text;
    };
    std::vector<Case> cases;
    const auto repeated = [](std::u32string_view unit, int times, std::u32string_view before = {},
                             std::u32string_view after = {}) {
        std::u32string text(before);
        for (int i = 0; i < times; ++i) {
            text += unit;
        }
        return text += after;
    };
    for (const char32_t c : std::u32string_view(U"w@%_жцщ")) {
        // Glyphs that reach past their advance: a row of them holds one fewer where the last
        // would reach past the row, by rows of cells (alone) and by the index (after a tab).
        cases.push_back({"a negative right bearing", repeated({&c, 1}, 40)});
        cases.push_back({"a negative right bearing, indexed", repeated({&c, 1}, 40, U"\t")});
    }
    cases.push_back({"runs of skin tones, one cluster each",
                     repeated(U"ab\U0001F3FB\U0001F3FC\U0001F3FD\U0001F3FE\U0001F3FFcd", 8)});
    cases.push_back({"a skin tone on a control, one glyph", repeated(U"\x07\U0001F3FDx", 20)});
    // Spaces wider than the row end it, whatever follows them.
    cases.push_back({"no width after spaces wider than the row",
                     repeated(U" ", 60, U"\u200B", U"\u200B\u200Bx")});
    cases.push_back(
        {"a tab after spaces wider than the row", repeated(U" ", 60, U"ab\n", U"\t\tx")});
    // Long runs of one space, stepped over at once: the last may join a mark.
    cases.push_back(
        {"a long run of spaces, its last with a mark", repeated(U" ", 700, U"ab", U"\u0301cd")});
    cases.push_back({"a long run of ideographic spaces", repeated(U"\u3000", 300, U"ab", U"cd")});
    cases.push_back({"spaces of two kinds", repeated(U"  \u2003", 200, U"x", U"\ty")});
    cases.push_back({"U+FEFF starting a row before more",
                     repeated(U" ", 60, U"abc", U"\uFEFFwxyzжжжжжжжжжжжжжжжжжж")});
    // Runs of no width, which QTextLayout keeps in one row however long: stepped over at once,
    // across the cut of a long cluster and the chunks its boundaries are read in.
    cases.push_back({"a long run of joiners", repeated(U"\u200D", 5000, U"ab", U"cdжжжжжжжжжж")});
    cases.push_back({"a long run of U+FEFF", repeated(U"\uFEFF", 5000, U"abc", U"wxyzжжжжжжжж")});
    cases.push_back({"marks on one base past the cut", repeated(U"\u0301", 300, U"xe", U"fghij")});
    for (const char* family : {"DejaVu Sans Mono", "Noto Sans Mono"}) {
        for (const int pixels : {7, 9, 12, 14, 17, 19, 22, 24}) {
            QFont font(QString::fromLatin1(family));
            font.setPixelSize(pixels);
            for (const Case& c : cases) {
                TextModel model;
                TextRows rows(model);
                model.assign(c.text);
                for (int width = 40; width <= 100; ++width) {
                    rows.relayout(font, width);
                    const Layout layout{font, static_cast<qreal>(width), rows.tab_stop()};
                    ASSERT_EQ(first_difference(area_row_starts(rows),
                                               layout_row_starts(c.text, layout), c.text),
                              "")
                        << c.what << ", " << family << " " << pixels << " px at width " << width;
                }
            }
        }
    }
}

// A cluster longer than the cut (a chain of jamo, a run of skin tones on one letter), which
// QTextLayout keeps whole in a row however wide, breaks only at the cuts, as moves step it: each
// row fits as QTextLayout lays it out alone, or holds one piece, and the next piece would not fit.
TEST(AreaRows, BreakALongClusterOnlyWhereMovesStep) {
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(12);
    const std::u32string texts[] = {
        U"a" + std::u32string(1000, U'\u1100') + U"b",
        U"x" + std::u32string(200, U'\U0001F3FD') + U"y",
        // Repeated, the cuts fall elsewhere in each repeat: rows a whole number of repeats long
        // are not alike.
        [] {
            std::u32string text;
            for (int i = 0; i < 300; ++i) {
                text += std::u32string(40, U'\u1100') + U"a";
            }
            return text;
        }(),
    };
    for (const std::u32string& text : texts) {
        TextModel model;
        TextRows rows(model);
        model.assign(text);
        const auto natural = [&](std::size_t from, std::size_t to) {
            QTextLayout layout(utf16(text.substr(from, to - from)), font);
            layout.beginLayout();
            QTextLine line = layout.createLine();
            line.setLineWidth(1e6);
            layout.endLayout();
            return line.naturalTextWidth();
        };
        for (qreal width = 40; width < 1200; width += 37) {
            rows.relayout(font, width);
            const std::vector<std::size_t> starts = area_row_starts(rows);
            for (std::size_t row = 0; row < starts.size(); ++row) {
                const std::size_t start = starts[row];
                const std::size_t end = row + 1 < starts.size() ? starts[row + 1] : text.size();
                const std::size_t first_piece = window::next_cluster(model, start);
                ASSERT_LE(first_piece, end) << "a row starts where a move stops, at " << start;
                ASSERT_LE(first_piece - start, window::cluster_cut) << "at " << start;
                EXPECT_TRUE(end == first_piece || natural(start, end) <= width)
                    << "the row at " << start << " fits, at width " << width;
                if (end < text.size()) {
                    EXPECT_GT(natural(start, window::next_cluster(model, end)), width)
                        << "the row at " << start << " is full, at width " << width;
                }
            }
        }
    }
}

// Edits after which the rows once came out otherwise than a fresh layout of the edited text.
TEST(AreaRows, ComeOutOfAnEditAsLaidOutAnew) {
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(12);
    const qreal cell = QFontMetricsF(font).horizontalAdvance(u'a');
    const struct {
        const char* what;
        std::u32string text;
        std::size_t at;
        std::size_t removed;
    } cases[] = {
        // x with its skin tone does not fit the first row, x alone does
        {"the first cluster of a row shrinks", U"aaaaax\U0001F3FD bbbb", 6, 1},
        // the row after the spaces starts at the text's last character, read anew
        {"a row of U+FEFF alone", U"abc" + std::u32string(60, U' ') + U"\uFEFFx", 64, 1},
    };
    for (const auto& c : cases) {
        TextModel model;
        TextRows rows(model);
        std::u32string text = c.text;
        model.assign(text);
        const Layout layout{font, 6.5 * cell, rows.tab_stop()};
        rows.relayout(font, layout.width);
        ASSERT_EQ(area_row_starts(rows), layout_row_starts(text, layout)) << c.what;
        model.remove(c.at, c.removed);
        rows.content_changed(c.at, c.removed, 0);
        text.erase(c.at, c.removed);
        EXPECT_EQ(area_row_starts(rows), layout_row_starts(text, layout)) << c.what;
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    qputenv("FONTCONFIG_FILE", FUZZ_FONTS);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
// Texts that repeat a short unit, after and before a few other characters, wrap as QTextLayout
// wraps them whatever the unit, font and width: rows a whole number of units long are taken as
// one run, and the run must end where the repeats, or the text they look at, end. (Kept below
// 4,096 UTF-16 units, past which QTextLayout no longer wraps a run of emoji.)
TEST(AreaRows, WrapRepeatedTextAsQTextLayout) {
    const std::u32string_view pool = U"aж中😀\u0301\t \U0001F1E6\nee\u3000w";
    const auto some = [&](std::mt19937& engine, std::size_t most) {
        std::u32string text;
        for (std::size_t n = engine() % (most + 1); n > 0; --n) {
            text += pool[engine() % pool.size()];
        }
        return text;
    };
    for (std::uint32_t seed = 0; seed < 1000; ++seed) {
        std::mt19937 engine(seed);
        std::u32string unit = some(engine, 4) + pool[engine() % pool.size()];
        std::u32string text = some(engine, 2);
        while (text.size() < 1500) {
            text += unit;
        }
        text += some(engine, 2);
        QFont font(QString::fromLatin1(engine() % 2 ? "DejaVu Sans Mono" : "Noto Sans Mono"));
        font.setPixelSize(7 + static_cast<int>(engine() % 18));
        const qreal width = 40 + engine() % 300;
        TextModel model;
        TextRows rows(model);
        model.assign(text);
        rows.relayout(font, width);
        const Layout layout{font, width, rows.tab_stop()};
        ASSERT_EQ(first_difference(area_row_starts(rows), layout_row_starts(text, layout), text),
                  "")
            << "seed " << seed << ", " << font.family().toStdString() << " " << font.pixelSize()
            << " px at width " << width;
    }
}
