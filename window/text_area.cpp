#include "text_area.h"

#include "clipboard_data.h"
#include "text_area_accessible.h"

#include <QAccessible>
#include <QAccessibleTextInsertEvent>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace window {

namespace {

constexpr int margin = 4;             // around the text, as QPlainTextEdit's document margin
constexpr std::size_t context = 256;  // characters either side of the caret for boundaries
constexpr qsizetype accessible_text_limit = 65536;

QString to_qstring(std::u32string_view text) {
    return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
}

std::u32string to_u32(const QString& text) {
    return text.toStdU32String();
}

// The UTF-16 length of code points, as QTextLayout and the input method count.
qsizetype utf16_length(std::u32string_view text) {
    return std::ranges::count_if(text, [](char32_t c) { return c >= 0x10000; }) +
           static_cast<qsizetype>(text.size());
}

// How many code points the first `units` UTF-16 units of `text` hold.
std::size_t code_points_in(const QString& text, qsizetype units) {
    std::size_t points = 0;
    for (qsizetype i = 0; i < units && i < text.size(); ++i) {
        if (!text[i].isLowSurrogate()) {
            ++points;
        }
    }
    return points;
}

// A character that takes exactly one cell when the font's advance for it is the cell's.
bool may_be_one_cell(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
        return false;
    }
    switch (QChar::category(c)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Other_Format:
        case QChar::Other_Control:
        case QChar::Other_Surrogate:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return false;
        default:
            break;
    }
    const QChar::Direction direction = QChar::direction(c);
    return direction != QChar::DirR && direction != QChar::DirAL;
}

}  // namespace

TextArea::TextArea(QWidget* parent) : QAbstractScrollArea(parent) {
    static const bool accessible = [] {
        QAccessible::installFactory(text_area_accessible);
        return true;
    }();
    (void)accessible;
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    relayout();
}

TextArea::~TextArea() {
    freeze_primary();
}

void TextArea::set_text(std::u32string_view text) {
    begin_replace(U"", 0);
    model_.assign(text);
    end_replace();
}

std::vector<std::span<std::uint8_t>> TextArea::begin_replace(std::u32string_view table,
                                                             std::size_t count) {
    // A screen reader hears the old content go; of a long one, only its beginning is sent.
    if (QAccessible::isActive() && !model_.empty()) {
        QAccessibleTextRemoveEvent removed(this, 0, text_of(0, accessible_text_limit));
        QAccessible::updateAccessibility(&removed);
    }
    freeze_primary();
    return model_.assign_indices(table, count);
}

void TextArea::end_replace() {
    caret_ = anchor_ = 0;
    caret_after_row_end_ = false;
    goal_x_ = -1;
    top_row_ = 0;
    preedit_.clear();
    relayout();
    if (QAccessible::isActive() && !model_.empty()) {
        QAccessibleTextInsertEvent inserted(this, 0, text_of(0, accessible_text_limit));
        QAccessible::updateAccessibility(&inserted);
    }
    notify_caret();
}

QString TextArea::text_of(std::size_t start, std::size_t end) const {
    start = std::min(start, model_.size());
    end = std::clamp(end, start, model_.size());
    return to_qstring(model_.slice(start, end - start));
}

QMimeData* TextArea::content_as_mime() const {
    return new ClipboardData(model_, 0, model_.size());
}

void TextArea::set_caret(std::size_t position, bool keep_anchor) {
    move_caret(std::min(position, model_.size()), keep_anchor);
}

void TextArea::select_all() {
    anchor_ = 0;
    caret_ = model_.size();
    caret_after_row_end_ = false;
    ensure_caret_visible();
    notify_caret();
}

std::size_t TextArea::row_count() const {
    if (monospaced_) {
        return std::max<std::size_t>(1, (model_.size() + columns_ - 1) / columns_);
    }
    const std::size_t known = row_starts_.size();
    if (index_complete()) {
        return known;
    }
    // Beyond the rows indexed so far, as many again as the characters left would fill at the
    // average so far; the index grows, and the figure with it, as the view goes further.
    const std::size_t per_row =
        std::max<std::size_t>(1, scan_at_ / std::max<std::size_t>(1, known));
    return known + (model_.size() - scan_at_) / per_row + 1;
}

bool TextArea::row_exists(std::size_t row) const {
    if (monospaced_) {
        return row < row_count();
    }
    extend_index(row + 1, 0);
    return row < row_starts_.size();
}

std::size_t TextArea::row_start(std::size_t row) const {
    if (monospaced_) {
        return std::min(row * columns_, model_.size());
    }
    extend_index(row + 1, 0);
    return row_starts_[std::min(row, row_starts_.size() - 1)];
}

std::size_t TextArea::row_end(std::size_t row) const {
    if (monospaced_) {
        return std::min((row + 1) * columns_, model_.size());
    }
    extend_index(row + 2, 0);
    row = std::min(row, row_starts_.size() - 1);
    std::size_t end = row + 1 < row_starts_.size() ? row_starts_[row + 1] : model_.size();
    if (end > row_starts_[row] && model_.at(end - 1) == U'\n') {
        --end;
    }
    return end;
}

std::size_t TextArea::existing_row(std::size_t row) const {
    if (row_exists(row)) {
        return row;
    }
    return row_count() - 1;  // the index is complete now
}

std::size_t TextArea::row_of(std::size_t position) const {
    std::size_t row = 0;
    if (monospaced_) {
        row = std::min(position / columns_, row_count() - 1);
    } else {
        extend_index(0, position);
        row = static_cast<std::size_t>(
            std::upper_bound(row_starts_.begin(), row_starts_.end(), position) -
            row_starts_.begin() - 1);
    }
    // At a wrap the position is both the end of one row and the start of the next.
    const bool at_wrap = row > 0 && position == row_start(row) && row_end(row - 1) == position;
    if (at_wrap && (caret_after_row_end_ || position == model_.size())) {
        --row;
    }
    return row;
}

qreal TextArea::text_width() const {
    return std::max<qreal>(1, viewport()->width() - 2 * margin);
}

int TextArea::row_height() const {
    return std::max(1, QFontMetrics(font()).lineSpacing());
}

int TextArea::visible_rows() const {
    return std::max(1, (viewport()->height() - 2 * margin) / row_height());
}

qreal TextArea::cluster_advance(const QString& cluster, qreal x) const {
    if (cluster == QStringLiteral("\t")) {
        const qreal stop = 8 * QFontMetricsF(font()).horizontalAdvance(u' ');
        return (std::floor(x / stop) + 1) * stop - x;
    }
    if (cluster.size() != 1) {
        return QFontMetricsF(font()).horizontalAdvance(cluster);
    }
    // Most clusters are one character: measured once, then looked up.
    const char16_t c = cluster[0].unicode();
    if (advances_.empty()) {
        advances_.assign(0x10000, std::numeric_limits<qreal>::quiet_NaN());
    }
    if (std::isnan(advances_[c])) {
        advances_[c] = QFontMetricsF(font()).horizontalAdvance(cluster);
    }
    return advances_[c];
}

void TextArea::relayout() {
    const QFontMetricsF metrics(font());
    advances_.clear();
    const std::u32string& table = model_.table();
    cell_ = metrics.horizontalAdvance(table.empty() ? QStringLiteral("0")
                                                    : to_qstring(table.substr(0, 1)));
    monospaced_ = table_is_one_cell();
    measured_table_ = model_.table().size();
    columns_ = std::max<std::size_t>(1, static_cast<std::size_t>(text_width() / cell_));
    restart_index(0);
    top_row_ = std::min(top_row_, row_count() - 1);
    viewport()->update();
}

void TextArea::restart_index(std::size_t row) {
    row_starts_.resize(std::min(row + 1, std::max<std::size_t>(1, row_starts_.size())));
    if (row_starts_.empty()) {
        row_starts_.push_back(0);
    }
    scan_at_ = row_starts_.back();
    scan_x_ = 0;
}

void TextArea::extend_index(std::size_t rows, std::size_t position) const {
    const std::size_t size = model_.size();
    const qreal width = text_width();
    constexpr std::size_t chunk = 4096;
    const auto enough = [&] {
        return row_starts_.size() >= rows && (position == 0 || row_starts_.back() > position);
    };
    while (scan_at_ < size && !enough()) {
        const bool last_chunk = size - scan_at_ <= chunk;
        const QString text = text_of(scan_at_, scan_at_ + chunk);
        QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
        qsizetype from = 0;
        for (qsizetype to = clusters.toNextBoundary(); to > 0 && !enough();
             to = clusters.toNextBoundary()) {
            // The last cluster of a chunk may go on in the next one: start it there instead.
            if (!last_chunk && to == text.size() && from > 0) {
                break;
            }
            const QString cluster = text.mid(from, to - from);
            const std::size_t points = code_points_in(cluster, cluster.size());
            if (cluster == QStringLiteral("\n")) {
                scan_at_ += points;
                row_starts_.push_back(scan_at_);
                scan_x_ = 0;
            } else {
                qreal advance = cluster_advance(cluster, scan_x_);
                if (scan_x_ + advance > width && scan_at_ > row_starts_.back()) {
                    row_starts_.push_back(scan_at_);
                    scan_x_ = 0;
                    advance = cluster_advance(cluster, 0);
                }
                scan_x_ += advance;
                scan_at_ += points;
            }
            from = to;
        }
    }
}

bool TextArea::table_is_one_cell() const {
    const QFontMetricsF metrics(font());
    return model_.is_narrow() && std::ranges::all_of(model_.table(), [&](char32_t c) {
               return may_be_one_cell(c) &&
                      metrics.horizontalAdvance(to_qstring(std::u32string(1, c))) == cell_;
           });
}

void TextArea::content_changed(std::size_t from) {
    // The table only grows between assigns: only a grown one needs measuring again.
    const bool table_unchanged = model_.is_narrow() && model_.table().size() == measured_table_;
    if (monospaced_ && (table_unchanged || table_is_one_cell())) {
        measured_table_ = model_.table().size();
        top_row_ = std::min(top_row_, row_count() - 1);
        viewport()->update();
        return;
    }
    if (monospaced_) {
        relayout();
        return;
    }
    // Rows before the one holding the character before the edit keep their breaks; the rest is
    // indexed again as far as it is looked at.
    const std::size_t before = from > 0 ? from - 1 : 0;
    const auto found = std::upper_bound(row_starts_.begin(), row_starts_.end(), before);
    restart_index(
        static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, found - row_starts_.begin() - 1)));
    top_row_ = std::min(top_row_, row_count() - 1);
    viewport()->update();
}

void TextArea::lay_out_row(QTextLayout& layout, std::size_t row, bool preedit) const {
    const std::size_t start = row_start(row);
    const std::size_t end = row_end(row);
    layout.setText(text_of(start, end));
    layout.setFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(8 * QFontMetricsF(font()).horizontalAdvance(u' '));
    layout.setTextOption(option);
    if (preedit && !preedit_.isEmpty() && row == row_of(caret_)) {
        layout.setPreeditArea(static_cast<int>(utf16_length(model_.slice(start, caret_ - start))),
                              preedit_);
    }
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(std::numeric_limits<int>::max() / 256);
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
}

void TextArea::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const int height = row_height();
    const std::size_t caret_row = row_of(caret_);
    const std::size_t selected_from = selection_start();
    const std::size_t selected_to = selection_end();
    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));
    painter.setPen(palette().color(QPalette::Text));
    for (std::size_t row = top_row_, y = margin;
         row_exists(row) && static_cast<int>(y) < viewport()->height(); ++row, y += height) {
        QTextLayout layout;
        lay_out_row(layout, row, true);
        const std::size_t start = row_start(row);
        const std::size_t end = row_end(row);
        QList<QTextLayout::FormatRange> ranges;
        if (selected_from < end && selected_to > start) {
            const std::size_t from = std::max(selected_from, start);
            const std::size_t to = std::min(selected_to, end);
            const auto first = static_cast<int>(utf16_length(model_.slice(start, from - start)));
            const auto length = static_cast<int>(utf16_length(model_.slice(from, to - from)));
            ranges.append({first, length, selected});
        }
        if (!preedit_.isEmpty() && row == caret_row) {
            QTextCharFormat underlined;
            underlined.setFontUnderline(true);
            const auto at = static_cast<int>(utf16_length(model_.slice(start, caret_ - start)));
            ranges.append({at, static_cast<int>(preedit_.size()), underlined});
        }
        const QPointF origin(margin, static_cast<qreal>(y));
        layout.draw(&painter, origin, ranges);
        if (row == caret_row && hasFocus() && caret_shown_) {
            int at = static_cast<int>(utf16_length(model_.slice(start, caret_ - start)));
            if (!preedit_.isEmpty()) {
                at += static_cast<int>(preedit_.size());
            }
            layout.drawCursor(&painter, origin, at, 1);
        }
    }
}

void TextArea::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    const std::size_t first = row_start(top_row_);
    relayout();
    top_row_ = row_of(first);
}

void TextArea::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        relayout();
    }
}

std::size_t TextArea::position_at(QPoint point) const {
    const int height = row_height();
    const int offset = point.y() < margin ? -1 : (point.y() - margin) / height;
    std::size_t row = 0;
    if (offset < 0) {
        row = top_row_ > 0 ? top_row_ - 1 : 0;
    } else {
        row = existing_row(top_row_ + static_cast<std::size_t>(offset));
    }
    QTextLayout layout;
    lay_out_row(layout, row, false);
    const QTextLine line = layout.lineAt(0);
    const int units = line.isValid() ? line.xToCursor(point.x() - margin) : 0;
    return row_start(row) + code_points_in(layout.text(), units);
}

QRect TextArea::character_rect(std::size_t position) const {
    position = std::min(position, model_.size());
    const std::size_t row = row_of(position);
    QTextLayout layout;
    lay_out_row(layout, row, false);
    const QTextLine line = layout.lineAt(0);
    const std::size_t start = row_start(row);
    const auto units = static_cast<int>(utf16_length(model_.slice(start, position - start)));
    const qreal x = line.isValid() ? line.cursorToX(units) : 0;
    const qreal next = line.isValid() && position < row_end(row)
                           ? line.cursorToX(static_cast<int>(
                                 utf16_length(model_.slice(start, next_cluster(position) - start))))
                           : x + 1;
    const auto y =
        (static_cast<int>(row) - static_cast<int>(std::min(row, top_row_))) * row_height() + margin;
    return {static_cast<int>(std::min(x, next)) + margin, row < top_row_ ? -row_height() : y,
            std::max(1, static_cast<int>(std::abs(next - x))), row_height()};
}

QRect TextArea::caret_rect() const {
    QRect rect = character_rect(caret_);
    rect.setWidth(1);
    return rect;
}

void TextArea::scroll_to_row(std::size_t row) {
    const auto shown = static_cast<std::size_t>(visible_rows());
    const auto last_top = [&] { return row_count() > shown ? row_count() - shown : 0; };
    top_row_ = std::min(row, last_top());
    if (!row_exists(top_row_ + shown - 1)) {
        top_row_ = std::min(top_row_, last_top());  // the estimate was high: now it is exact
    }
    viewport()->update();
}

void TextArea::ensure_caret_visible() {
    const std::size_t row = row_of(caret_);
    const auto shown = static_cast<std::size_t>(visible_rows());
    if (row < top_row_) {
        top_row_ = row;
    } else if (row >= top_row_ + shown) {
        top_row_ = row - shown + 1;
    }
    viewport()->update();
}

void TextArea::move_caret(std::size_t position, bool keep_anchor) {
    caret_ = position;
    if (!keep_anchor) {
        anchor_ = position;
    }
    ensure_caret_visible();
    restart_blink();
    if (keep_anchor) {
        selection_to_primary();
    }
    notify_caret();
}

std::size_t TextArea::next_cluster(std::size_t position) const {
    if (position >= model_.size()) {
        return model_.size();
    }
    const QString text = text_of(position, position + 64);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype next = finder.toNextBoundary();
    return position + std::max<std::size_t>(1, code_points_in(text, next < 0 ? text.size() : next));
}

std::size_t TextArea::previous_cluster(std::size_t position) const {
    if (position == 0) {
        return 0;
    }
    const std::size_t from = position > 64 ? position - 64 : 0;
    const QString text = text_of(from, position);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    const qsizetype previous = finder.toPreviousBoundary();
    return from + code_points_in(text, previous < 0 ? 0 : previous);
}

std::size_t TextArea::next_word(std::size_t position) const {
    const QString text = text_of(position, position + context);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        if (finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem) {
            return position + code_points_in(text, at);
        }
    }
    return std::min(model_.size(), position + code_points_in(text, text.size()));
}

std::size_t TextArea::previous_word(std::size_t position) const {
    const std::size_t from = position > context ? position - context : 0;
    const QString text = text_of(from, position);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.toEnd();
    for (qsizetype at = finder.toPreviousBoundary(); at >= 0; at = finder.toPreviousBoundary()) {
        if (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem) {
            return from + code_points_in(text, at);
        }
        if (at == 0) {
            break;
        }
    }
    return from;
}

void TextArea::select_word_at(std::size_t position) {
    const std::size_t from = position > context ? position - context : 0;
    const QString text = text_of(from, position + context);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    const auto units = static_cast<qsizetype>(utf16_length(model_.slice(from, position - from)));
    finder.setPosition(units);
    qsizetype start =
        finder.isAtBoundary() && (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
            ? units
            : finder.toPreviousBoundary();
    finder.setPosition(units);
    qsizetype end = finder.toNextBoundary();
    start = std::max<qsizetype>(0, start);
    end = end < 0 ? text.size() : end;
    anchor_ = from + code_points_in(text, start);
    caret_ = from + code_points_in(text, end);
    ensure_caret_visible();
    selection_to_primary();
    notify_caret();
}

void TextArea::insert_text(std::u32string_view text) {
    std::size_t at = caret_;
    if (has_selection()) {
        at = selection_start();
        remove_text(selection_start(), selection_end());
    }
    freeze_primary();
    model_.insert(at, text);
    content_changed(at);
    if (QAccessible::isActive()) {
        QAccessibleTextInsertEvent inserted(this, static_cast<int>(at), to_qstring(text));
        QAccessible::updateAccessibility(&inserted);
    }
    caret_after_row_end_ = false;
    goal_x_ = -1;
    move_caret(at + text.size(), false);
}

void TextArea::remove_text(std::size_t start, std::size_t end) {
    end = std::min(end, model_.size());
    if (start >= end) {
        return;
    }
    const QString removed = QAccessible::isActive() ? text_of(start, end) : QString();
    freeze_primary();
    model_.remove(start, end - start);
    content_changed(start);
    if (QAccessible::isActive()) {
        QAccessibleTextRemoveEvent event(this, static_cast<int>(start), removed);
        QAccessible::updateAccessibility(&event);
    }
    caret_after_row_end_ = false;
    goal_x_ = -1;
    move_caret(start, false);
}

void TextArea::delete_selection() {
    remove_text(selection_start(), selection_end());
}

bool TextArea::copy() const {
    return has_selection() && put_text_on_clipboard(model_, selection_start(), selection_end());
}

void TextArea::cut() {
    // What could not be copied stays in the area.
    if (copy()) {
        delete_selection();
    }
}

void TextArea::paste(bool from_selection) {
    const QString text = QGuiApplication::clipboard()->text(from_selection ? QClipboard::Selection
                                                                           : QClipboard::Clipboard);
    if (!text.isEmpty()) {
        insert_text(to_u32(text));
    }
}

void TextArea::selection_to_primary() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (has_selection() && clipboard->supportsSelection()) {
        // Read only when a program asks, so that a selection step costs nothing at any length.
        const QPointer<ClipboardData> replaced = primary_;
        primary_ = ClipboardData::live(model_, selection_start(), selection_end());
        put_on_clipboard(primary_, QClipboard::Selection);
        if (replaced) {
            replaced->forget();
        }
    }
}

void TextArea::freeze_primary() {
    if (primary_) {
        primary_->freeze();
        primary_ = nullptr;
    }
}

void TextArea::restart_blink() {
    caret_shown_ = true;
    const int period = QGuiApplication::styleHints()->cursorFlashTime();
    if (period > 0 && hasFocus()) {
        blink_.start(period / 2, this);
    } else {
        blink_.stop();
    }
    viewport()->update();
}

void TextArea::notify_caret() const {
    if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent event(const_cast<TextArea*>(this), static_cast<int>(caret_));
        QAccessible::updateAccessibility(&event);
    }
}

bool TextArea::event(QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab && !(key->modifiers() & ~Qt::KeypadModifier)) {
            keyPressEvent(key);
            return true;
        }
    }
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key == QKeySequence::Copy || key == QKeySequence::Paste || key == QKeySequence::Cut ||
            key == QKeySequence::SelectAll) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TextArea::keyPressEvent(QKeyEvent* event) {
    const auto row_move = [&](std::ptrdiff_t rows, bool keep) {
        const std::size_t row = row_of(caret_);
        if (goal_x_ < 0) {
            goal_x_ = caret_rect().x() - margin;
        }
        const auto target = existing_row(static_cast<std::size_t>(
            std::max(static_cast<std::ptrdiff_t>(row) + rows, std::ptrdiff_t{0})));
        QTextLayout layout;
        lay_out_row(layout, target, false);
        const QTextLine line = layout.lineAt(0);
        const int units = line.isValid() ? line.xToCursor(goal_x_) : 0;
        const std::size_t position = row_start(target) + code_points_in(layout.text(), units);
        caret_after_row_end_ = position == row_end(target) && row_exists(target + 1) &&
                               row_start(target + 1) == position;
        const qreal goal = goal_x_;
        move_caret(position, keep);
        goal_x_ = goal;
    };
    const auto to = [&](std::size_t position, bool keep) {
        caret_after_row_end_ = false;
        goal_x_ = -1;
        move_caret(position, keep);
    };
    const auto page = static_cast<std::ptrdiff_t>(visible_rows());
    const std::size_t size = model_.size();
    const std::size_t row = row_of(caret_);

    if (event == QKeySequence::SelectAll) {
        select_all();
        selection_to_primary();
    } else if (event == QKeySequence::Copy ||
               (event->key() == Qt::Key_Insert && event->modifiers() == Qt::ControlModifier)) {
        copy();
    } else if (event == QKeySequence::Cut ||
               (event->key() == Qt::Key_Delete && event->modifiers() == Qt::ShiftModifier)) {
        cut();
    } else if (event == QKeySequence::Paste ||
               (event->key() == Qt::Key_Insert && event->modifiers() == Qt::ShiftModifier)) {
        paste();
    } else if (event == QKeySequence::MoveToNextChar || event == QKeySequence::SelectNextChar) {
        const bool keep = event == QKeySequence::SelectNextChar;
        to(has_selection() && !keep ? selection_end() : next_cluster(caret_), keep);
    } else if (event == QKeySequence::MoveToPreviousChar ||
               event == QKeySequence::SelectPreviousChar) {
        const bool keep = event == QKeySequence::SelectPreviousChar;
        to(has_selection() && !keep ? selection_start() : previous_cluster(caret_), keep);
    } else if (event == QKeySequence::MoveToNextWord || event == QKeySequence::SelectNextWord) {
        to(next_word(caret_), event == QKeySequence::SelectNextWord);
    } else if (event == QKeySequence::MoveToPreviousWord ||
               event == QKeySequence::SelectPreviousWord) {
        to(previous_word(caret_), event == QKeySequence::SelectPreviousWord);
    } else if (event == QKeySequence::MoveToStartOfLine ||
               event == QKeySequence::SelectStartOfLine) {
        to(row_start(row), event == QKeySequence::SelectStartOfLine);
    } else if (event == QKeySequence::MoveToEndOfLine || event == QKeySequence::SelectEndOfLine) {
        const std::size_t end = row_end(row);
        goal_x_ = -1;
        caret_after_row_end_ = row_exists(row + 1) && row_start(row + 1) == end;
        move_caret(end, event == QKeySequence::SelectEndOfLine);
    } else if (event == QKeySequence::MoveToStartOfDocument ||
               event == QKeySequence::SelectStartOfDocument) {
        to(0, event == QKeySequence::SelectStartOfDocument);
    } else if (event == QKeySequence::MoveToEndOfDocument ||
               event == QKeySequence::SelectEndOfDocument) {
        to(size, event == QKeySequence::SelectEndOfDocument);
    } else if (event == QKeySequence::MoveToNextLine || event == QKeySequence::SelectNextLine) {
        row_move(1, event == QKeySequence::SelectNextLine);
    } else if (event == QKeySequence::MoveToPreviousLine ||
               event == QKeySequence::SelectPreviousLine) {
        row_move(-1, event == QKeySequence::SelectPreviousLine);
    } else if (event == QKeySequence::MoveToNextPage || event == QKeySequence::SelectNextPage) {
        scroll_to_row(top_row_ + static_cast<std::size_t>(page));
        row_move(page, event == QKeySequence::SelectNextPage);
    } else if (event == QKeySequence::MoveToPreviousPage ||
               event == QKeySequence::SelectPreviousPage) {
        scroll_to_row(top_row_ > static_cast<std::size_t>(page)
                          ? top_row_ - static_cast<std::size_t>(page)
                          : 0);
        row_move(-page, event == QKeySequence::SelectPreviousPage);
    } else if (event == QKeySequence::DeleteStartOfWord) {
        has_selection() ? delete_selection() : remove_text(previous_word(caret_), caret_);
    } else if (event == QKeySequence::DeleteEndOfWord) {
        has_selection() ? delete_selection() : remove_text(caret_, next_word(caret_));
    } else if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
        has_selection() ? delete_selection() : remove_text(previous_cluster(caret_), caret_);
    } else if (event == QKeySequence::Delete) {
        has_selection() ? delete_selection() : remove_text(caret_, next_cluster(caret_));
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        insert_text(U"\n");
    } else if (event->key() == Qt::Key_Tab && !(event->modifiers() & ~Qt::KeypadModifier)) {
        insert_text(U"\t");
    } else if (const QString typed = event->text();
               !typed.isEmpty() && typed.front().isPrint() &&
               !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        insert_text(to_u32(typed));
    } else {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TextArea::mousePressEvent(QMouseEvent* event) {
    const std::size_t position = position_at(event->position().toPoint());
    if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
        caret_after_row_end_ = false;
        move_caret(position, false);
        paste(true);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        return;
    }
    if (triple_click_.isActive() && (event->position().toPoint() - drag_point_).manhattanLength() <
                                        QApplication::startDragDistance()) {
        triple_click_.stop();
        select_all();
        selection_to_primary();
        return;
    }
    drag_point_ = event->position().toPoint();
    dragging_ = true;
    caret_after_row_end_ = false;
    goal_x_ = -1;
    move_caret(position, event->modifiers() & Qt::ShiftModifier);
}

void TextArea::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_ || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    drag_point_ = event->position().toPoint();
    const bool outside = drag_point_.y() < 0 || drag_point_.y() > viewport()->height();
    if (outside && !drag_scroll_.isActive()) {
        drag_scroll_.start(50, this);
    } else if (!outside) {
        drag_scroll_.stop();
    }
    caret_ = position_at(drag_point_);
    ensure_caret_visible();
}

void TextArea::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && dragging_) {
        dragging_ = false;
        drag_scroll_.stop();
        selection_to_primary();
        notify_caret();
    }
}

void TextArea::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    select_word_at(position_at(event->position().toPoint()));
    drag_point_ = event->position().toPoint();
    triple_click_.start(QApplication::doubleClickInterval(), this);
}

void TextArea::wheelEvent(QWheelEvent* event) {
    const int pixels = !event->pixelDelta().isNull()
                           ? event->pixelDelta().y()
                           : event->angleDelta().y() * 3 * row_height() / 120;
    wheel_pixels_ += pixels;
    const int rows = wheel_pixels_ / row_height();
    wheel_pixels_ -= rows * row_height();
    if (rows > 0) {
        scroll_to_row(top_row_ > static_cast<std::size_t>(rows)
                          ? top_row_ - static_cast<std::size_t>(rows)
                          : 0);
    } else if (rows < 0) {
        scroll_to_row(top_row_ + static_cast<std::size_t>(-rows));
    }
    event->accept();
}

void TextArea::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    // Qt's own words for these, in the language of its installed translation.
    const auto add = [&](const char* text, QKeySequence::StandardKey key, bool enabled,
                         auto action) {
        QString label = QCoreApplication::translate("QWidgetTextControl", text);
        if (const QKeySequence shortcut(key); !shortcut.isEmpty()) {
            label += u'\t' + shortcut.toString(QKeySequence::NativeText);
        }
        QAction* item = menu.addAction(label, this, action);
        item->setEnabled(enabled);
    };
    const bool selection = has_selection();
    add("Cu&t", QKeySequence::Cut, selection, [this] { cut(); });
    add("&Copy", QKeySequence::Copy, selection, [this] { copy(); });
    // Asked of the types alone: reading the text could mean converting a long one.
    const QMimeData* pasted = QGuiApplication::clipboard()->mimeData();
    add("&Paste", QKeySequence::Paste, pasted != nullptr && pasted->hasText(), [this] { paste(); });
    add("Delete", QKeySequence::UnknownKey, selection, [this] { delete_selection(); });
    menu.addSeparator();
    add("Select All", QKeySequence::SelectAll, !model_.empty(), [this] { select_all(); });
    menu.exec(event->globalPos());
}

void TextArea::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        if (event->replacementLength() > 0) {
            const auto start = static_cast<std::ptrdiff_t>(caret_) + event->replacementStart();
            const auto from = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, start));
            remove_text(from, from + static_cast<std::size_t>(event->replacementLength()));
        }
        insert_text(to_u32(event->commitString()));
    }
    preedit_ = event->preeditString();
    viewport()->update();
    event->accept();
}

QVariant TextArea::inputMethodQuery(Qt::InputMethodQuery query) const {
    // The input method sees a window of text around the caret, never the whole content.
    const std::size_t from = caret_ > context ? caret_ - context : 0;
    const auto local = [&](std::size_t position) {
        return static_cast<int>(utf16_length(model_.slice(from, position - from)));
    };
    switch (query) {
        case Qt::ImEnabled:
            return true;
        case Qt::ImCursorRectangle:
            return caret_rect();
        case Qt::ImFont:
            return font();
        case Qt::ImCursorPosition:
            return local(caret_);
        case Qt::ImAnchorPosition:
            return local(std::clamp(anchor_, from, caret_ + context));
        case Qt::ImSurroundingText:
            return text_of(from, caret_ + context);
        case Qt::ImCurrentSelection:
            return text_of(selection_start(),
                           std::min(selection_end(), selection_start() + context));
        case Qt::ImHints:
            return static_cast<int>(Qt::ImhMultiLine);
        default:
            return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void TextArea::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    restart_blink();
}

void TextArea::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    blink_.stop();
    viewport()->update();
}

void TextArea::timerEvent(QTimerEvent* event) {
    if (event->timerId() == blink_.timerId()) {
        caret_shown_ = !caret_shown_;
        viewport()->update();
    } else if (event->timerId() == drag_scroll_.timerId()) {
        if (drag_point_.y() < 0 && top_row_ > 0) {
            scroll_to_row(top_row_ - 1);
        } else if (drag_point_.y() > viewport()->height()) {
            scroll_to_row(top_row_ + 1);
        }
        caret_ = position_at(drag_point_);
        viewport()->update();
    } else if (event->timerId() == triple_click_.timerId()) {
        triple_click_.stop();
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

}  // namespace window
