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
    top_row_ = rows_.existing_row(std::min(top_row_, rows_.row_count() - 1));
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
    top_row_ = rows_.existing_row(std::min(row, last_top()));
    if (!rows_.row_exists(top_row_ + shown - 1)) {
        // The estimate was high: now it is exact.
        top_row_ = rows_.existing_row(std::min(top_row_, last_top()));
    }
}

void TextView::ensure_visible(std::size_t position) {
    const auto shown = static_cast<std::size_t>(visible_rows());
    const std::size_t first = rows_.row_start(top_row_);
    const std::optional<std::size_t> start_row = rows_.anchor_near(position);
    if (start_row) {
        // What was shown is no longer indexed: the view comes from above or below as it scrolls.
        forget_layouts();
        top_row_ = *start_row;  // a row that exists, should finding the caret's find no memory
    }
    const std::size_t row = rows_.row_of(position, false);
    if (start_row ? position < first : row < top_row_) {
        top_row_ = row;
    } else if (start_row || row >= top_row_ + shown) {
        top_row_ = rows_.existing_row(row >= shown ? row - shown + 1 : 0);
    }
}

namespace {

// Where a piece of a long row may end: between two of the spaces that hang at its end.
bool is_blank(char32_t c) {
    return c == U' ' || c == U'\t';
}

// Whether QTextLayout gives `c` no advance wherever it stands: marks that do not space, and
// format characters (joiners, U+200B, U+FEFF), which it hides, but the signs of Arabic, Syriac
// and Kaithi that span the digits after them.
bool has_no_width(char32_t c) {
    switch (QChar::category(c)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_Enclosing:
            return true;
        case QChar::Other_Format:
            return !((c >= 0x0600 && c <= 0x0605) || c == 0x06DD || c == 0x070F ||
                     (c >= 0x0890 && c <= 0x0891) || c == 0x08E2 || c == 0x110BD || c == 0x110CD);
        default:
            return false;
    }
}

// The end of the run of characters of no width at `from`, at most `end`: a run of one character
// repeated at a time, so that a long one costs what comparing it does.
std::size_t past_no_width(const TextModel& model, std::size_t from, std::size_t end) {
    while (from < end && has_no_width(model.at(from))) {
        from = std::min(end, model.run_end(from));
    }
    return from;
}

}  // namespace

void TextView::forget_layouts() {
    layouts_.clear();
}

int TextView::lay_out(QTextLayout& layout, const QString& text, std::optional<qsizetype> preedit_at,
                      qreal indent) const {
    layout.setText(text);
    layout.setFont(preedit_at ? rows_.font() : rows_.font_for(text));
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(rows_.tab_stop());
    if (indent > 0) {
        // Tabs stop where they would in the whole row, as far as it shows.
        QList<QTextOption::Tab> stops;
        const qreal stop = rows_.tab_stop();
        for (qreal at = (std::floor(indent / stop) + 1) * stop; at < viewport_.width() + stop;
             at += stop) {
            stops.append(QTextOption::Tab(at - indent, QTextOption::LeftTab));
        }
        option.setTabs(stops);
    }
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
        if (!preedit_at) {
            line.setLineWidth(std::numeric_limits<int>::max() / 256);
            line.setPosition(QPointF(0, 0));
            lines = 1;
            break;
        }
        // The lines below the first start at the row's start.
        line.setLineWidth(std::max<qreal>(0, text_width() - (lines == 0 ? indent : 0)));
        line.setPosition(QPointF(lines == 0 ? 0 : -indent, lines * row_height_));
        ++lines;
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
    // only the spaces that hang at its wrap. A piece grows until the row reaches the edge, or
    // until it holds `limit` code points (at a cluster's end): a row that holds more without
    // reaching the edge is mostly of no width (joiners, marks on one base, whose shaping costs
    // their square). The run of no width it ends in is then stepped over unshaped, and the row
    // goes on in a piece of its own after it, drawn where the piece before ends, as the run
    // takes no room. Past `most_pieces` nothing of the row shows: a row of visible text reaches
    // the edge within a few hundred code points, marks and all, and 512 marks on one base shape
    // in about a millisecond where 2,048 took 17.
    constexpr std::size_t shown_limit = 512;
    constexpr std::size_t most_pieces = 4;
    const qreal edge = viewport_.width() - margin;
    std::size_t from = start;
    qreal x = 0;
    for (;;) {
        auto piece = std::make_shared<Piece>();
        piece->x = x;
        const std::size_t limit = shown_limit;
        std::size_t length = std::min<std::size_t>(end - from, 256);
        std::size_t to = from;
        bool limited = false;
        qreal reached = x;
        for (;;) {
            limited = length >= limit;
            to = limited ? std::min(end, next_cluster(model_, from + limit - 1)) : from + length;
            lay_out(piece->layout, text_of(model_, from, to), std::nullopt, x);
            const QTextLine line = piece->layout.lineAt(0);
            reached = x + (line.isValid() ? line.cursorToX(piece->layout.text().size()) : 0);
            if (to == end || limited) {
                break;
            }
            if (reached >= edge && is_blank(model_.at(to - 1)) && is_blank(model_.at(to))) {
                break;
            }
            // One that would not reach the edge by its limit at the rate it has gone so far
            // (of no width, mostly) goes there at once, its cost the last step's anyway.
            const bool slow =
                (reached - x) * static_cast<qreal>(limit) < (edge - x) * static_cast<qreal>(length);
            length = std::min({end - from, slow ? limit : 2 * length, limit});
        }
        piece->spans = {{from, to, 0}};
        laid->pieces.push_back(std::move(piece));
        laid->shown = to;
        if (to == end || !limited || reached >= edge || laid->pieces.size() == most_pieces) {
            break;
        }
        // The next piece starts where a move stops, so that a click past the run puts the caret
        // between two clusters: after the run, or, where the run's cluster goes on past it (with
        // a spacing mark), at that cluster's end, the rest of which then does not show.
        from = past_no_width(model_, to, end);
        if (from > to && from < end) {
            from = std::min(end, next_cluster(model_, from - 1));
        }
        x = reached;
    }
    return *(layouts_[row] = std::move(laid));
}

int TextView::lay_out_composing(RowLayout& composed, CaretPlace caret) const {
    const RowLayout& laid = row_layout(caret.row);
    const std::size_t first = piece_of(laid, caret.position);
    composed.start = laid.start;
    composed.end = laid.end;
    composed.pieces.assign(laid.pieces.begin(),
                           laid.pieces.begin() + static_cast<std::ptrdiff_t>(first));
    auto piece = std::make_shared<Piece>();
    piece->x = laid.pieces[first]->x;
    QString text;
    for (std::size_t i = first; i < laid.pieces.size(); ++i) {
        Span span = laid.pieces[i]->spans.front();
        if (i + 1 == laid.pieces.size()) {
            span.to = std::max(span.to, std::min(caret.position, laid.end));
        }
        span.units = text.size();
        text += text_of(model_, span.from, span.to);
        piece->spans.push_back(span);
    }
    composed.shown = piece->spans.back().to;
    const int lines = lay_out(piece->layout, text, units_in(*piece, caret.position), piece->x);
    composed.pieces.push_back(std::move(piece));
    return lines;
}

std::size_t TextView::piece_of(const RowLayout& row, std::size_t position) {
    std::size_t piece = 0;
    while (piece + 1 < row.pieces.size() && position > row.pieces[piece]->spans.back().to) {
        ++piece;
    }
    return piece;
}

int TextView::units_in(const Piece& piece, std::size_t position) const {
    auto span = piece.spans.begin();
    while (std::next(span) != piece.spans.end() && position > span->to) {
        ++span;
    }
    return qt_int(span->units +
                  utf16_length(model_, span->from, std::clamp(position, span->from, span->to)));
}

std::size_t TextView::position_in(const Piece& piece, int units) const {
    auto span = piece.spans.begin();
    while (std::next(span) != piece.spans.end() && units >= std::next(span)->units) {
        ++span;
    }
    const QString& text = piece.layout.text();
    return std::min(span->to,
                    span->from + code_points_in(text, units) - code_points_in(text, span->units));
}

qreal TextView::x_in(const RowLayout& row, std::size_t position) const {
    const Piece& piece = *row.pieces[piece_of(row, position)];
    const QTextLine line = piece.layout.lineAt(0);
    return line.isValid() ? piece.x + line.cursorToX(units_in(piece, position)) : piece.x;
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
        const QPointF origin(margin, static_cast<qreal>(y));
        for (const auto& piece : laid.pieces) {
            QList<QTextLayout::FormatRange> ranges;
            for (const Span& span : piece->spans) {
                const int selected_from =
                    units_in(*piece, std::clamp(state.selection_start, span.from, span.to));
                const int selected_to =
                    units_in(*piece, std::clamp(state.selection_end, span.from, span.to));
                if (selected_from < selected_to) {
                    ranges.append({selected_from, selected_to - selected_from, selected});
                }
            }
            if (composing && piece == laid.pieces.back()) {
                QTextCharFormat underlined;
                underlined.setFontUnderline(true);
                ranges.append({units_in(*piece, state.caret.position),
                               static_cast<int>(preedit_.size()), underlined});
            }
            piece->layout.draw(&painter, origin + QPointF(piece->x, 0), ranges);
        }
        const auto draw_caret = [&](std::size_t position, int past_preedit) {
            const Piece& piece = *laid.pieces[piece_of(laid, position)];
            const int at = units_in(piece, position) + past_preedit;
            // Past the row's width the caret stays at the width, as on a wrapped QTextLine.
            const QTextLine line = piece.layout.lineForTextPosition(at);
            const qreal past =
                line.isValid() ? std::max<qreal>(0, piece.x + line.cursorToX(at) - width) : 0;
            piece.layout.drawCursor(&painter, origin + QPointF(piece.x - past, 0), at, 1);
        };
        if (state.drop_caret && row == rows_.row_of(*state.drop_caret, false)) {
            draw_caret(*state.drop_caret, 0);
        }
        if (row == state.caret.row && state.caret_shown) {
            draw_caret(state.caret.position, composing ? static_cast<int>(preedit_.size()) : 0);
        }
    }
}

std::size_t TextView::position_at(QPoint point) const {
    const int offset = point.y() < margin ? -1 : (point.y() - margin) / row_height_;
    std::size_t row = 0;
    if (offset < 0 && rows_.is_first(top_row_)) {
        return 0;  // above the text, its margin included
    }
    if (offset < 0) {
        row = top_row_ - 1;
    } else if (!rows_.row_exists(top_row_ + static_cast<std::size_t>(offset))) {
        return model_.size();  // below the text
    } else {
        row = top_row_ + static_cast<std::size_t>(offset);
    }
    return position_in_row(row, point.x() - margin);
}

std::size_t TextView::position_in_row(std::size_t row, qreal x) const {
    const RowLayout& laid = row_layout(row);
    std::size_t index = 0;
    while (index + 1 < laid.pieces.size() && x >= laid.pieces[index + 1]->x) {
        ++index;
    }
    const Piece& piece = *laid.pieces[index];
    const QTextLine line = piece.layout.lineAt(0);
    const int units = line.isValid() ? line.xToCursor(x - piece.x) : 0;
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
    if (index + 1 < laid.pieces.size() && units >= piece.layout.text().size()) {
        return laid.pieces[index + 1]->spans.front().from;  // past the run left out, as it shows
    }
    return position_in(piece, units);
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

CaretPlace TextView::place(std::size_t position) const {
    // A row more than the whole ones shown: the last may show in part.
    const std::size_t first = rows_.row_start(top_row_);
    const std::size_t below = top_row_ + static_cast<std::size_t>(visible_rows()) + 1;
    const std::size_t last = rows_.row_exists(below) ? rows_.row_start(below) : model_.size();
    if (position < first || position > last) {
        return {position, CaretPlace::out_of_view};
    }
    return {position, rows_.row_of(position, false)};
}

qreal TextView::caret_x(CaretPlace caret) const {
    return std::min(x_in(row_layout(caret.row), caret.position), text_width());
}

QRect TextView::caret_rect(CaretPlace caret) const {
    if (caret.row == CaretPlace::out_of_view) {
        const bool above = caret.position < rows_.row_start(top_row_);
        return {margin, above ? -row_height_ : viewport_.height(), 1, row_height_};
    }
    QRect rect = rect_in_row(caret.position, caret.row);
    rect.setWidth(1);
    if (!preedit_.isEmpty()) {
        // Where it is drawn: after the composed text, which may go on below the row.
        RowLayout composed;
        lay_out_composing(composed, caret);
        const Piece& piece = *composed.pieces.back();
        const int at = units_in(piece, caret.position) + static_cast<int>(preedit_.size());
        const QTextLine line = piece.layout.lineForTextPosition(at);
        if (line.isValid()) {
            rect.moveTo(static_cast<int>(piece.x + line.cursorToX(at)) + margin,
                        rect.y() + static_cast<int>(line.y()));
        }
    }
    return rect;
}

QRect TextView::caret_repaint_rect(CaretPlace caret) const {
    if (caret.row == CaretPlace::out_of_view) {
        return {};
    }
    QRect rect = caret_rect(caret).adjusted(-4, 0, 4, 0);
    for (const auto& piece : row_layout(caret.row).pieces) {
        // A fallback font may make the line, and the caret drawn on it, taller than the row.
        const QTextLine line = piece->layout.lineAt(0);
        if (line.isValid()) {
            rect.setHeight(std::max(rect.height(), static_cast<int>(std::ceil(line.height()))));
        }
    }
    return rect;
}

}  // namespace window
