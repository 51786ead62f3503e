#include "text_view.h"

#include "text_navigation.h"
#include "text_units.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QTextLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace window {

void TextView::relayout(const QFont& font) {
    row_height_ = std::max(1, QFontMetrics(font).lineSpacing());
    rows_.relayout(font, text_width());
    rows_changed();
}

void TextView::resized(const QFont& font) {
    const std::size_t first = rows_.row_start(top_row_);
    relayout(font);
    top_row_ = rows_.row_of(first, false);
}

void TextView::rows_changed() {
    top_row_ = std::min(top_row_, rows_.row_count() - 1);
}

qreal TextView::text_width() const {
    return std::max<qreal>(1, viewport_.width() - 2 * margin);
}

int TextView::visible_rows() const {
    return std::max(1, (viewport_.height() - 2 * margin) / row_height_);
}

void TextView::scroll_to_row(std::size_t row) {
    const auto shown = static_cast<std::size_t>(visible_rows());
    const auto last_top = [&] { return rows_.row_count() > shown ? rows_.row_count() - shown : 0; };
    top_row_ = std::min(row, last_top());
    if (!rows_.row_exists(top_row_ + shown - 1)) {
        top_row_ = std::min(top_row_, last_top());  // the estimate was high: now it is exact
    }
}

void TextView::ensure_visible(std::size_t row) {
    const auto shown = static_cast<std::size_t>(visible_rows());
    if (row < top_row_) {
        top_row_ = row;
    } else if (row >= top_row_ + shown) {
        top_row_ = row - shown + 1;
    }
}

int TextView::lay_out_row(QTextLayout& layout, std::size_t row,
                          std::optional<CaretPlace> composing_at) const {
    const std::size_t start = rows_.row_start(row);
    const std::size_t end = rows_.row_end(row);
    layout.setText(text_of(model_, start, end));
    layout.setFont(rows_.font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(rows_.tab_stop());
    const bool composing = composing_at && !preedit_.isEmpty() && row == composing_at->row;
    if (composing) {
        // Text being composed may not fit the row: it goes on below, as in the toolkit's editors.
        option.setWrapMode(QTextOption::WrapAnywhere);
        layout.setPreeditArea(static_cast<int>(utf16_length(model_, start, composing_at->position)),
                              preedit_);
    }
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(composing ? text_width() : std::numeric_limits<int>::max() / 256);
        line.setPosition(QPointF(0, lines * row_height_));
        ++lines;
        if (!composing) {
            break;
        }
    }
    layout.endLayout();
    return std::max(1, lines);
}

void TextView::paint(QPainter& painter, const QPalette& palette, const Paint& state) const {
    QTextCharFormat selected;
    selected.setBackground(palette.brush(QPalette::Highlight));
    selected.setForeground(palette.brush(QPalette::HighlightedText));
    painter.setPen(palette.color(QPalette::Text));
    for (std::size_t row = top_row_, y = margin, lines = 1;
         rows_.row_exists(row) && static_cast<int>(y) < viewport_.height();
         ++row, y += row_height_ * lines) {
        QTextLayout layout;
        lines = static_cast<std::size_t>(lay_out_row(layout, row, state.caret));
        const std::size_t start = rows_.row_start(row);
        const std::size_t end = rows_.row_end(row);
        QList<QTextLayout::FormatRange> ranges;
        if (state.selection_start < end && state.selection_end > start) {
            const std::size_t from = std::max(state.selection_start, start);
            const std::size_t to = std::min(state.selection_end, end);
            const auto first = static_cast<int>(utf16_length(model_, start, from));
            const auto length = static_cast<int>(utf16_length(model_, from, to));
            ranges.append({first, length, selected});
        }
        const bool caret_row = row == state.caret.row;
        if (!preedit_.isEmpty() && caret_row) {
            QTextCharFormat underlined;
            underlined.setFontUnderline(true);
            const auto at = static_cast<int>(utf16_length(model_, start, state.caret.position));
            ranges.append({at, static_cast<int>(preedit_.size()), underlined});
        }
        const QPointF origin(margin, static_cast<qreal>(y));
        layout.draw(&painter, origin, ranges);
        if (state.drop_caret && row == rows_.row_of(*state.drop_caret, false)) {
            layout.drawCursor(&painter, origin,
                              static_cast<int>(utf16_length(model_, start, *state.drop_caret)), 1);
        }
        if (caret_row && state.caret_shown) {
            int at = static_cast<int>(utf16_length(model_, start, state.caret.position));
            if (!preedit_.isEmpty()) {
                at += static_cast<int>(preedit_.size());
            }
            layout.drawCursor(&painter, origin, at, 1);
        }
    }
}

std::size_t TextView::position_at(QPoint point) const {
    const int offset = point.y() < margin ? -1 : (point.y() - margin) / row_height_;
    std::size_t row = 0;
    if (offset < 0 && top_row_ == 0 && point.y() < 0) {
        return 0;  // above the text
    }
    if (offset < 0) {
        row = top_row_ > 0 ? top_row_ - 1 : 0;
    } else if (!rows_.row_exists(top_row_ + static_cast<std::size_t>(offset))) {
        return model_.size();  // below the text
    } else {
        row = top_row_ + static_cast<std::size_t>(offset);
    }
    return position_in_row(row, point.x() - margin);
}

std::size_t TextView::position_in_row(std::size_t row, qreal x) const {
    QTextLayout layout;
    lay_out_row(layout, row, std::nullopt);
    const QTextLine line = layout.lineAt(0);
    const int units = line.isValid() ? line.xToCursor(x) : 0;
    return rows_.row_start(row) + code_points_in(layout.text(), units);
}

QRect TextView::character_rect(std::size_t position) const {
    position = std::min(position, model_.size());
    return rect_in_row(position, rows_.row_of(position, false));
}

QRect TextView::rect_in_row(std::size_t position, std::size_t row) const {
    QTextLayout layout;
    lay_out_row(layout, row, std::nullopt);
    const QTextLine line = layout.lineAt(0);
    const std::size_t start = rows_.row_start(row);
    const auto units = static_cast<int>(utf16_length(model_, start, position));
    const qreal x = line.isValid() ? line.cursorToX(units) : 0;
    const qreal next = line.isValid() && position < rows_.row_end(row)
                           ? line.cursorToX(static_cast<int>(
                                 utf16_length(model_, start, next_cluster(model_, position))))
                           : x + 1;
    const auto y =
        (static_cast<int>(row) - static_cast<int>(std::min(row, top_row_))) * row_height_ + margin;
    return {static_cast<int>(std::min(x, next)) + margin, row < top_row_ ? -row_height_ : y,
            std::max(1, static_cast<int>(std::abs(next - x))), row_height_};
}

QRect TextView::caret_rect(CaretPlace caret) const {
    QRect rect = rect_in_row(caret.position, caret.row);
    rect.setWidth(1);
    if (!preedit_.isEmpty()) {
        // Where it is drawn: after the composed text, which may go on below the row.
        QTextLayout layout;
        lay_out_row(layout, caret.row, caret);
        const auto at = static_cast<int>(
            utf16_length(model_, rows_.row_start(caret.row), caret.position) + preedit_.size());
        const QTextLine line = layout.lineForTextPosition(at);
        if (line.isValid()) {
            rect.moveTo(static_cast<int>(line.cursorToX(at)) + margin,
                        rect.y() + static_cast<int>(line.y()));
        }
    }
    return rect;
}

}  // namespace window
