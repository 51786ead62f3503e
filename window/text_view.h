#pragma once

#include "text_model.h"
#include "text_rows.h"

#include <QRect>
#include <QString>

#include <cstddef>
#include <optional>

class QFont;
class QPainter;
class QPalette;
class QTextLayout;
class QWidget;

namespace window {

// Where the caret is: its position and the row it shows on (at a wrap, either).
struct CaretPlace {
    std::size_t position = 0;
    std::size_t row = 0;
};

// The area's view of its rows: which row is shown first, how a row is laid out and painted,
// and where positions are on the viewport and back. It lays out only rows it is asked about.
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
    // Keeps the first row shown within the rows there are.
    void rows_changed();

    int row_height() const { return row_height_; }
    // How many whole rows the viewport shows (at least one).
    int visible_rows() const;
    qreal text_width() const;

    std::size_t top_row() const { return top_row_; }
    void set_top_row(std::size_t row) { top_row_ = row; }
    // Shows `row` first, or the last page's first row when fewer rows follow it.
    void scroll_to_row(std::size_t row);
    // Scrolls as little as needed for `row` to be shown.
    void ensure_visible(std::size_t row);

    // The input method's text being composed, shown at the caret.
    const QString& preedit() const { return preedit_; }
    void set_preedit(const QString& text) { preedit_ = text; }

    // Which position a point of the viewport falls on.
    std::size_t position_at(QPoint point) const;
    // Which position of row `row` is nearest `x` pixels from the row's start.
    std::size_t position_in_row(std::size_t row, qreal x) const;
    // Where the character at `position` of row `row` is shown, in viewport coordinates.
    QRect rect_in_row(std::size_t position, std::size_t row) const;
    QRect character_rect(std::size_t position) const;
    // Where the caret is drawn: after the composed text, if any.
    QRect caret_rect(CaretPlace caret) const;

    struct Paint {
        CaretPlace caret;
        std::size_t selection_start = 0;
        std::size_t selection_end = 0;
        bool caret_shown = false;
        std::optional<std::size_t> drop_caret;  // where a drag over the area would drop
    };
    // Paints the rows in view.
    void paint(QPainter& painter, const QPalette& palette, const Paint& state) const;

private:
    // The layout of one row, as painted; the input method's text is added where `composing`
    // is on the row. Returns how many rows' height it takes: more than one only when composed
    // text wraps.
    int lay_out_row(QTextLayout& layout, std::size_t row,
                    std::optional<CaretPlace> composing) const;

    const TextModel& model_;
    TextRows& rows_;
    const QWidget& viewport_;
    int row_height_ = 1;
    std::size_t top_row_ = 0;
    QString preedit_;
};

}  // namespace window
