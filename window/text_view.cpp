#include "text_view.h"

#include "text_navigation.h"
#include "text_unicode.h"
#include "text_units.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QTextLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace window {

namespace {

// How far apart QPlainTextEdit stacks the lines of a font: a QTextLine's height, its ascent,
// descent and leading summed in the font's own units and rounded up, less a negative leading
// rounded up. QFontMetrics::lineSpacing() rounds each part instead, often a pixel short.
int line_height(const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal leading = metrics.leading();
    const qreal height =
        std::ceil(metrics.ascent() + metrics.descent() + std::max<qreal>(0, leading)) +
        (leading < 0 ? std::ceil(leading) : 0);
    return std::max(1, static_cast<int>(height));
}

}  // namespace

void TextView::relayout(const QFont& font) {
    row_height_ = line_height(font);
    rows_.relayout(font, text_width());
    rows_changed();
}

void TextView::resized(const QFont& font) {
    const std::size_t first = rows_.row_start(top_row_);
    relayout(font);
    top_row_ = rows_.row_of(first, false);
}

void TextView::rows_changed() {
    forget_layouts();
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

namespace {

// Where the laid-out part of a long row may end: between two of the spaces that hang at its end.
bool is_blank(char32_t c) {
    return c == U' ' || c == U'\t';
}

}  // namespace

void TextView::forget_layouts() {
    layouts_.clear();
}

int TextView::lay_out(QTextLayout& layout, const QString& text,
                      std::optional<qsizetype> preedit_at) const {
    layout.setText(text);
    layout.setFont(preedit_at ? rows_.font() : rows_.font_for(text));
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(rows_.tab_stop());
    if (preedit_at) {
        // Text being composed may not fit the row: it goes on below, as in the toolkit's editors.
        option.setWrapMode(QTextOption::WrapAnywhere);
        layout.setPreeditArea(static_cast<int>(*preedit_at), preedit_);
    }
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(preedit_at ? text_width() : std::numeric_limits<int>::max() / 256);
        line.setPosition(QPointF(0, lines * row_height_));
        ++lines;
        if (!preedit_at) {
            break;
        }
    }
    layout.endLayout();
    return std::max(1, lines);
}

const TextView::RowLayout& TextView::row_layout(std::size_t row) const {
    const std::size_t start = rows_.row_start(row);
    const std::size_t end = rows_.row_end(row);
    if (const auto found = layouts_.find(row);
        found != layouts_.end() && found->second->start == start && found->second->end == end) {
        return *found->second;
    }
    const auto shown_rows = static_cast<std::size_t>(visible_rows());
    if (layouts_.size() > 2 * shown_rows + 8) {
        // Only the rows in view are worth keeping.
        std::erase_if(layouts_, [&](const auto& entry) {
            return entry.first < top_row_ || entry.first > top_row_ + shown_rows;
        });
    }
    auto laid = std::make_unique<RowLayout>();
    laid->start = start;
    laid->end = end;
    // Of a long row only what can show is laid out: past the viewport's right edge a row holds
    // only the spaces that hang at its wrap. The part grows until it reaches the edge, or until
    // it holds `shown_limit` code points (at a cluster's end): a row that holds more without
    // reaching the edge is mostly of no width (joiners, marks on one base, whose shaping costs
    // their square), and what follows so long a run in the row is not shown.
    constexpr std::size_t shown_limit = 2048;
    const qreal edge = viewport_.width() - margin;
    std::size_t length = std::min<std::size_t>(end - start, 256);
    for (;;) {
        const bool limited = length >= shown_limit;
        laid->shown =
            limited ? std::min(end, next_cluster(model_, start + shown_limit - 1)) : start + length;
        lay_out(laid->layout, text_of(model_, start, laid->shown), std::nullopt);
        if (laid->shown == end || limited) {
            break;
        }
        const QTextLine line = laid->layout.lineAt(0);
        if (line.isValid() && line.cursorToX(laid->layout.text().size()) >= edge &&
            is_blank(model_.at(laid->shown - 1)) && is_blank(model_.at(laid->shown))) {
            break;
        }
        length = std::min({end - start, 2 * length, shown_limit});
    }
    return *(layouts_[row] = std::move(laid));
}

int TextView::lay_out_composing(RowLayout& composed, CaretPlace caret) const {
    const RowLayout& laid = row_layout(caret.row);
    composed.start = laid.start;
    composed.end = laid.end;
    composed.shown = std::max(laid.shown, std::min(caret.position, laid.end));
    return lay_out(composed.layout, text_of(model_, laid.start, composed.shown),
                   utf16_length(model_, laid.start, caret.position));
}

qreal TextView::x_in(const RowLayout& row, std::size_t position) const {
    const QTextLine line = row.layout.lineAt(0);
    if (!line.isValid()) {
        return 0;
    }
    const std::size_t at = std::clamp(position, row.start, row.shown);
    return line.cursorToX(static_cast<int>(utf16_length(model_, row.start, at)));
}

int TextView::row_top(std::size_t row) const {
    if (row < top_row_) {
        return -row_height_;
    }
    const qreal top = static_cast<qreal>(row - top_row_) * row_height_ + margin;
    return static_cast<int>(
        std::min<qreal>(top, std::numeric_limits<int>::max() - 2.0 * row_height_));
}

void TextView::paint(QPainter& painter, const QPalette& palette, const Paint& state) const {
    QTextCharFormat selected;
    selected.setBackground(palette.brush(QPalette::Highlight));
    selected.setForeground(palette.brush(QPalette::HighlightedText));
    painter.setPen(palette.color(QPalette::Text));
    const qreal width = text_width();
    for (std::size_t row = top_row_, y = margin, lines = 1;
         rows_.row_exists(row) && static_cast<int>(y) < viewport_.height();
         ++row, y += row_height_ * lines) {
        const bool composing = !preedit_.isEmpty() && row == state.caret.row;
        lines = 1;
        if (!composing &&
            !state.clip.intersects(QRect(0, static_cast<int>(y), viewport_.width(), row_height_))) {
            continue;
        }
        RowLayout composed;
        if (composing) {
            lines = static_cast<std::size_t>(lay_out_composing(composed, state.caret));
        }
        const RowLayout& laid = composing ? composed : row_layout(row);
        const auto units = [&](std::size_t position) {
            return static_cast<int>(
                utf16_length(model_, laid.start, std::clamp(position, laid.start, laid.shown)));
        };
        QList<QTextLayout::FormatRange> ranges;
        const int selected_from = units(state.selection_start);
        const int selected_to = units(state.selection_end);
        if (selected_from < selected_to) {
            ranges.append({selected_from, selected_to - selected_from, selected});
        }
        if (composing) {
            QTextCharFormat underlined;
            underlined.setFontUnderline(true);
            ranges.append(
                {units(state.caret.position), static_cast<int>(preedit_.size()), underlined});
        }
        const QPointF origin(margin, static_cast<qreal>(y));
        laid.layout.draw(&painter, origin, ranges);
        const auto draw_caret = [&](int at) {
            // Past the row's width the caret stays at the width, as on a wrapped QTextLine.
            const QTextLine line = laid.layout.lineForTextPosition(at);
            const qreal past = line.isValid() ? std::max<qreal>(0, line.cursorToX(at) - width) : 0;
            laid.layout.drawCursor(&painter, origin - QPointF(past, 0), at, 1);
        };
        if (state.drop_caret && row == rows_.row_of(*state.drop_caret, false)) {
            draw_caret(units(*state.drop_caret));
        }
        if (row == state.caret.row && state.caret_shown) {
            draw_caret(units(state.caret.position) +
                       (composing ? static_cast<int>(preedit_.size()) : 0));
        }
    }
}

std::size_t TextView::position_at(QPoint point) const {
    const int offset = point.y() < margin ? -1 : (point.y() - margin) / row_height_;
    std::size_t row = 0;
    if (offset < 0 && top_row_ == 0) {
        return 0;  // above the text, its margin included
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
    const RowLayout& laid = row_layout(row);
    const QTextLine line = laid.layout.lineAt(0);
    const int units = line.isValid() ? line.xToCursor(x) : 0;
    // Each row is laid out alone, so QTextLine's rule for any line but a paragraph's last is
    // made here: right of a wrapping row's text, before its last character. Its text ends where
    // the spaces and tabs hanging at the wrap begin: a line laid out alone counts a tab there.
    // What is laid out ends within them, if it ends before the row does.
    std::size_t text_end = laid.shown;
    while (text_end > laid.start && hangs(model_.at(text_end - 1))) {
        --text_end;
    }
    if (line.isValid() && x > 0 && x >= x_in(laid, text_end) && rows_.row_exists(row + 1) &&
        rows_.row_start(row + 1) == laid.end) {
        return previous_cluster(model_, laid.end);
    }
    return laid.start + code_points_in(laid.layout.text(), units);
}

QRect TextView::character_rect(std::size_t position) const {
    position = std::min(position, model_.size());
    return rect_in_row(position, rows_.row_of(position, false));
}

QRect TextView::rect_in_row(std::size_t position, std::size_t row) const {
    const RowLayout& laid = row_layout(row);
    const qreal width = text_width();
    const qreal x = std::min(x_in(laid, position), width);
    const qreal next =
        position < laid.end ? std::min(x_in(laid, next_cluster(model_, position)), width) : x + 1;
    return {static_cast<int>(std::min(x, next)) + margin, row_top(row),
            std::max(1, static_cast<int>(std::abs(next - x))), row_height_};
}

qreal TextView::caret_x(CaretPlace caret) const {
    return std::min(x_in(row_layout(caret.row), caret.position), text_width());
}

QRect TextView::caret_rect(CaretPlace caret) const {
    QRect rect = rect_in_row(caret.position, caret.row);
    rect.setWidth(1);
    if (!preedit_.isEmpty()) {
        // Where it is drawn: after the composed text, which may go on below the row.
        RowLayout composed;
        lay_out_composing(composed, caret);
        const auto at = static_cast<int>(utf16_length(model_, composed.start, caret.position) +
                                         preedit_.size());
        const QTextLine line = composed.layout.lineForTextPosition(at);
        if (line.isValid()) {
            rect.moveTo(static_cast<int>(line.cursorToX(at)) + margin,
                        rect.y() + static_cast<int>(line.y()));
        }
    }
    return rect;
}

QRect TextView::caret_repaint_rect(CaretPlace caret) const {
    QRect rect = caret_rect(caret).adjusted(-4, 0, 4, 0);
    const QTextLine line = row_layout(caret.row).layout.lineAt(0);
    if (line.isValid()) {
        // A fallback font may make the line, and the caret drawn on it, taller than the row.
        rect.setHeight(std::max(rect.height(), static_cast<int>(std::ceil(line.height()))));
    }
    return rect;
}

}  // namespace window
