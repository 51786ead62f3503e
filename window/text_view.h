#pragma once

#include "text_model.h"
#include "text_rows.h"

#include <QRect>
#include <QString>

#include <QTextLayout>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QFont;
class QPainter;
class QPalette;
class QWidget;

namespace window {

// Where the caret is: its position and the row it shows on (at a wrap, either), or `out_of_view`.
struct CaretPlace {
    static constexpr std::size_t out_of_view = std::size_t(-1);
    std::size_t position = 0;
    std::size_t row = 0;
};

// The area's view of its rows: which row is shown first, how a row is laid out and painted,
// and where positions are on the viewport and back. It lays out only rows it is asked about,
// of each only what can show at the viewport's width (the spaces hanging past it and long runs
// of characters of no width are left out), and keeps those layouts until the content, the
// width or the font changes.
class TextView {
public:
    // Around the text, as QPlainTextEdit's document margin.
    static constexpr int margin = 4;

    TextView(const TextModel& model, TextRows& rows, const QWidget& viewport)
        : model_(model), rows_(rows), viewport_(viewport) {}

    // Wraps the rows anew at the viewport's width in `font`.
    void relayout(const QFont& font);
    // After the viewport changed size: wraps anew, keeping the first row's first character shown.
    void resized(const QFont& font);
    // After the content changed: keeps the first row shown within the rows there are.
    void rows_changed();

    int row_height() const { return row_height_; }
    // How many whole rows the viewport shows (at least one).
    int visible_rows() const;
    qreal text_width() const;

    std::size_t top_row() const { return top_row_; }
    void set_top_row(std::size_t row) { top_row_ = row; }
    // Shows `row` first, or the last page's first row when fewer rows follow it.
    void scroll_to_row(std::size_t row);
    // Scrolls as little as needed for the caret at `position` to be shown. Where that is too
    // far from the rows indexed, they are indexed from near it instead, and the view goes there
    // as if it had scrolled.
    void ensure_visible(std::size_t position);

    // The input method's text being composed, shown at the caret.
    const QString& preedit() const { return preedit_; }
    void set_preedit(const QString& text) { preedit_ = text; }

    // Which position a point of the viewport falls on.
    std::size_t position_at(QPoint point) const;
    // Which position of row `row` is nearest `x` pixels from the row's start.
    std::size_t position_in_row(std::size_t row, qreal x) const;
    // Where the character at `position` of row `row` is shown, in viewport coordinates; as in
    // QTextLayout, a position past the row's width is at the width.
    QRect rect_in_row(std::size_t position, std::size_t row) const;
    QRect character_rect(std::size_t position) const;
    // The caret at `position`, on its row where that is in view. Out of view its row is not
    // looked for: finding it might index every row between.
    CaretPlace place(std::size_t position) const;
    // The caret's x from its row's start, unrounded, as QTextCursor keeps it over Up and Down.
    qreal caret_x(CaretPlace caret) const;
    // Where the caret is drawn: after the composed text, if any; out of view, just above or
    // below the viewport.
    QRect caret_rect(CaretPlace caret) const;
    // What to repaint for the caret to show or go: its rectangle with the toolkit's room on
    // either side, as tall as its row's line; nothing out of view.
    QRect caret_repaint_rect(CaretPlace caret) const;

    struct Paint {
        CaretPlace caret;
        std::size_t selection_start = 0;
        std::size_t selection_end = 0;
        bool caret_shown = false;
        std::optional<std::size_t> drop_caret;  // where a drag over the area would drop
        QRect clip;                             // only rows meeting it are painted
    };
    // Paints the rows in view.
    void paint(QPainter& painter, const QPalette& palette, const Paint& state) const;

private:
    // Characters `from` to `to` of a row, whose UTF-16 units start at `units` in a layout's text.
    struct Span {
        std::size_t from = 0;
        std::size_t to = 0;
        qsizetype units = 0;
    };
    // A stretch of a row laid out on its own, `x` pixels from the row's start. Its text is that
    // of its spans, one after another; only the composed piece has more than one.
    struct Piece {
        qreal x = 0;
        std::vector<Span> spans;
        QTextLayout layout;
    };
    // A row as laid out: in pieces, each from where the one before ends on the screen, over what
    // can show of it, from its start to `shown`, past which nothing of it shows. Between two
    // pieces a run of characters of no width is left out.
    struct RowLayout {
        std::size_t start = 0;
        std::size_t end = 0;
        std::size_t shown = 0;
        std::vector<std::shared_ptr<const Piece>> pieces;
    };
    // The layout of row `row`, from the cache or made now.
    const RowLayout& row_layout(std::size_t row) const;
    // Lays out `text`, which starts `indent` pixels into its row, on one line, or with
    // `preedit_at` the input method's text there and wrapped at the width, the lines after the
    // first at the row's start. Returns how many lines it takes.
    int lay_out(QTextLayout& layout, const QString& text, std::optional<qsizetype> preedit_at,
                qreal indent) const;
    // The caret's row with the composed text in it: its pieces before the caret's, then the
    // rest of it in one piece. Returns how many rows' height it takes.
    int lay_out_composing(RowLayout& composed, CaretPlace caret) const;
    // Which piece of `row` shows `position`: in a run left out, the piece after it.
    static std::size_t piece_of(const RowLayout& row, std::size_t position);
    // Where in `piece`'s text `position` is, clamped to what the piece holds.
    int units_in(const Piece& piece, std::size_t position) const;
    // The position at UTF-16 offset `units` of `piece`'s text.
    std::size_t position_in(const Piece& piece, int units) const;
    // The position `position` of a row laid out as `row` is clamped to, and its x there.
    qreal x_in(const RowLayout& row, std::size_t position) const;
    // The top of row `row` in the viewport, within the range of int.
    int row_top(std::size_t row) const;
    void forget_layouts();

    const TextModel& model_;
    TextRows& rows_;
    const QWidget& viewport_;
    int row_height_ = 1;
    std::size_t top_row_ = 0;
    QString preedit_;
    mutable std::map<std::size_t, std::unique_ptr<RowLayout>> layouts_;
};

}  // namespace window
