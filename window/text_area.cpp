#include "text_area.h"

#include "clipboard_data.h"
#include "text_area_accessible.h"
#include "text_navigation.h"
#include "text_units.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyleHints>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace window {

namespace {

constexpr int margin = 4;             // around the text, as QPlainTextEdit's document margin
constexpr std::size_t context = 256;  // characters either side of the caret for input methods

// Whether a key event carries text to insert, as the toolkit's editors take it: format
// characters always, else printable, private-use and supplementary characters and tabs, unless
// Ctrl is held without Alt (which with Ctrl is AltGr on some layouts).
bool is_typed_text(const QKeyEvent& event) {
    const QString text = event.text();
    if (text.isEmpty()) {
        return false;
    }
    const QChar c = text.front();
    if (c.category() == QChar::Other_Format) {
        return true;
    }
    const auto modifiers = event.modifiers();
    if (modifiers == Qt::ControlModifier ||
        modifiers == (Qt::ShiftModifier | Qt::ControlModifier)) {
        return false;
    }
    return c.isPrint() || c.category() == QChar::Other_PrivateUse ||
           (c.isHighSurrogate() && text.size() > 1 && text[1].isLowSurrogate()) || c == u'\t';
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
    setAcceptDrops(true);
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
    freeze_primary();
    return edits_.begin_assign(table, count);
}

void TextArea::end_replace() {
    caret_ = anchor_ = 0;
    clicking_ = Unit::character;
    caret_after_row_end_ = false;
    goal_x_ = -1;
    top_row_ = 0;
    preedit_.clear();
    relayout();
    rows_.index_ahead();  // a generated text pays for its rows once, not at the next key
    edits_.end_assign();
    notify_caret();
}

QString TextArea::text_of(std::size_t start, std::size_t end) const {
    return window::text_of(model_, start, end);
}

QMimeData* TextArea::content_as_mime() const {
    return new ClipboardData(model_, 0, model_.size());
}

void TextArea::set_caret(std::size_t position, bool keep_anchor) {
    clicking_ = Unit::character;
    move_caret(std::min(position, model_.size()), keep_anchor);
}

void TextArea::select_all() {
    anchor_ = 0;
    caret_ = model_.size();
    caret_after_row_end_ = false;
    ensure_caret_visible();
    notify_caret();
}

std::size_t TextArea::row_of(std::size_t position) const {
    return rows_.row_of(position, false);
}

std::size_t TextArea::caret_row() const {
    return rows_.row_of(caret_, caret_after_row_end_);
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

void TextArea::relayout() {
    rows_.relayout(font(), text_width());
    rows_changed();
}

void TextArea::rows_changed() {
    top_row_ = std::min(top_row_, rows_.row_count() - 1);
    viewport()->update();
}

int TextArea::lay_out_row(QTextLayout& layout, std::size_t row, bool preedit) const {
    const std::size_t start = row_start(row);
    const std::size_t end = row_end(row);
    layout.setText(text_of(start, end));
    layout.setFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(rows_.tab_stop());
    const bool composing = preedit && !preedit_.isEmpty() && row == caret_row();
    if (composing) {
        // Text being composed may not fit the row: it goes on below, as in the toolkit's editors.
        option.setWrapMode(QTextOption::WrapAnywhere);
        layout.setPreeditArea(static_cast<int>(utf16_length(model_, start, caret_)), preedit_);
    }
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(composing ? text_width() : std::numeric_limits<int>::max() / 256);
        line.setPosition(QPointF(0, lines * row_height()));
        ++lines;
        if (!composing) {
            break;
        }
    }
    layout.endLayout();
    return std::max(1, lines);
}

void TextArea::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const int height = row_height();
    const std::size_t shown_row = caret_row();
    const std::size_t selected_from = selection_start();
    const std::size_t selected_to = selection_end();
    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));
    painter.setPen(palette().color(QPalette::Text));
    for (std::size_t row = top_row_, y = margin, lines = 1;
         row_exists(row) && static_cast<int>(y) < viewport()->height();
         ++row, y += height * lines) {
        QTextLayout layout;
        lines = static_cast<std::size_t>(lay_out_row(layout, row, true));
        const std::size_t start = row_start(row);
        const std::size_t end = row_end(row);
        QList<QTextLayout::FormatRange> ranges;
        if (selected_from < end && selected_to > start) {
            const std::size_t from = std::max(selected_from, start);
            const std::size_t to = std::min(selected_to, end);
            const auto first = static_cast<int>(utf16_length(model_, start, from));
            const auto length = static_cast<int>(utf16_length(model_, from, to));
            ranges.append({first, length, selected});
        }
        if (!preedit_.isEmpty() && row == shown_row) {
            QTextCharFormat underlined;
            underlined.setFontUnderline(true);
            const auto at = static_cast<int>(utf16_length(model_, start, caret_));
            ranges.append({at, static_cast<int>(preedit_.size()), underlined});
        }
        const QPointF origin(margin, static_cast<qreal>(y));
        layout.draw(&painter, origin, ranges);
        if (drop_caret_ && row == row_of(*drop_caret_)) {
            layout.drawCursor(&painter, origin,
                              static_cast<int>(utf16_length(model_, start, *drop_caret_)), 1);
        }
        if (row == shown_row && hasFocus() && caret_shown_) {
            int at = static_cast<int>(utf16_length(model_, start, caret_));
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
    if (offset < 0 && top_row_ == 0 && point.y() < 0) {
        return 0;  // above the text
    }
    if (offset < 0) {
        row = top_row_ > 0 ? top_row_ - 1 : 0;
    } else if (!row_exists(top_row_ + static_cast<std::size_t>(offset))) {
        return model_.size();  // below the text
    } else {
        row = top_row_ + static_cast<std::size_t>(offset);
    }
    QTextLayout layout;
    lay_out_row(layout, row, false);
    const QTextLine line = layout.lineAt(0);
    const int units = line.isValid() ? line.xToCursor(point.x() - margin) : 0;
    return row_start(row) + code_points_in(layout.text(), units);
}

QRect TextArea::character_rect(std::size_t position) const {
    position = std::min(position, model_.size());
    return rect_in_row(position, row_of(position));
}

QRect TextArea::rect_in_row(std::size_t position, std::size_t row) const {
    QTextLayout layout;
    lay_out_row(layout, row, false);
    const QTextLine line = layout.lineAt(0);
    const std::size_t start = row_start(row);
    const auto units = static_cast<int>(utf16_length(model_, start, position));
    const qreal x = line.isValid() ? line.cursorToX(units) : 0;
    const qreal next = line.isValid() && position < row_end(row)
                           ? line.cursorToX(static_cast<int>(
                                 utf16_length(model_, start, next_cluster(model_, position))))
                           : x + 1;
    const auto y =
        (static_cast<int>(row) - static_cast<int>(std::min(row, top_row_))) * row_height() + margin;
    return {static_cast<int>(std::min(x, next)) + margin, row < top_row_ ? -row_height() : y,
            std::max(1, static_cast<int>(std::abs(next - x))), row_height()};
}

QRect TextArea::caret_rect() const {
    QRect rect = rect_in_row(caret_, caret_row());
    rect.setWidth(1);
    if (!preedit_.isEmpty()) {
        // Where it is drawn: after the composed text, which may go on below the row.
        QTextLayout layout;
        const std::size_t row = caret_row();
        lay_out_row(layout, row, true);
        const auto at =
            static_cast<int>(utf16_length(model_, row_start(row), caret_) + preedit_.size());
        const QTextLine line = layout.lineForTextPosition(at);
        if (line.isValid()) {
            rect.moveTo(static_cast<int>(line.cursorToX(at)) + margin,
                        rect.y() + static_cast<int>(line.y()));
        }
    }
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
    updateMicroFocus();
}

void TextArea::ensure_caret_visible() {
    const std::size_t row = caret_row();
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

void TextArea::select_range(std::size_t anchor, std::size_t caret) {
    caret_after_row_end_ = false;
    goal_x_ = -1;
    anchor_ = std::min(anchor, model_.size());
    move_caret(std::min(caret, model_.size()), true);
}

void TextArea::extend_by_words(std::size_t position, int x) {
    const auto [first, last] = clicked_;
    if (position >= first && position <= last) {
        select_range(first, last);
        return;
    }
    // As the toolkit does: only over a word, and to whichever of its ends is nearer.
    const std::size_t start = start_of_word(model_, position);
    const std::size_t end = start == position ? start : end_of_word(model_, start);
    if (end == start || row_of(start) != row_of(end)) {
        return;
    }
    const int start_x = character_rect(start).left();
    const int end_x = character_rect(end).left();
    if (x < start_x || x > end_x) {
        return;
    }
    select_range(position < last ? last : first, x - start_x < end_x - x ? start : end);
}

void TextArea::extend_by_lines(std::size_t position) {
    const auto [first, last] = clicked_;
    if (position >= first && position <= last) {
        select_range(first, last);
    } else if (position < first) {
        select_range(last, line_start(model_, position));
    } else {
        const std::size_t end = line_end(model_, position);
        select_range(first, end < model_.size() ? end + 1 : end);
    }
}

void TextArea::drag_to(QPoint point) {
    const std::size_t position = position_at(point);
    if (clicking_ == Unit::word) {
        extend_by_words(position, point.x());
    } else if (clicking_ == Unit::line) {
        extend_by_lines(position);
    } else {
        caret_after_row_end_ = false;
        goal_x_ = -1;
        move_caret(position, true);
    }
}

void TextArea::replace(std::size_t start, std::size_t end, std::u32string_view text) {
    std::size_t after = 0;
    try {
        freeze_primary();
        after = edits_.replace(start, end, text);
    } catch (const std::bad_alloc&) {
        report_memory_fault();
        return;
    }
    rows_changed();
    caret_after_row_end_ = false;
    goal_x_ = -1;
    clicking_ = Unit::character;
    move_caret(after, false);
}

void TextArea::insert_text(std::u32string_view text) {
    if (has_selection()) {
        replace(selection_start(), selection_end(), text);
    } else {
        replace(caret_, caret_, text);
    }
}

void TextArea::remove_text(std::size_t start, std::size_t end) {
    if (start < std::min(end, model_.size())) {
        replace(start, end, U"");
    }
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
    try {
        const auto mode = from_selection ? QClipboard::Selection : QClipboard::Clipboard;
        const QClipboard& clipboard = *QGuiApplication::clipboard();
        // The area's own copy comes back as stored, with no round trip through UTF-8.
        const auto* ours = qobject_cast<const ClipboardData*>(clipboard.mimeData(mode));
        std::optional<std::u32string> own = ours != nullptr ? ours->characters() : std::nullopt;
        const std::u32string text = own ? std::move(*own) : to_u32(clipboard.text(mode));
        if (!text.empty()) {
            insert_text(text);
        }
    } catch (const std::bad_alloc&) {
        report_memory_fault();
    }
}

void TextArea::report_memory_fault() {
    // The content stays as it was; only an empty area has room to say why nothing came.
    if (model_.empty()) {
        try {
            set_text(memory_fault_message);
            return;
        } catch (const std::bad_alloc&) {
        }
    }
    QApplication::beep();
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

void TextArea::notify_caret() {
    // The input method places its candidate window by the caret.
    updateMicroFocus();
    edits_.caret_moved(caret_);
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
    using Action = void (*)(TextArea&);
    // Each standard key and what it does; the selecting form of a move keeps the anchor.
    static const std::pair<QKeySequence::StandardKey, Action> standard_keys[] = {
        {QKeySequence::SelectAll,
         [](TextArea& a) {
             a.select_all();
             a.selection_to_primary();
         }},
        {QKeySequence::Copy, [](TextArea& a) { a.copy(); }},
        {QKeySequence::Cut, [](TextArea& a) { a.cut(); }},
        {QKeySequence::Paste, [](TextArea& a) { a.paste(); }},
        {QKeySequence::MoveToNextChar, [](TextArea& a) { a.step_right(false); }},
        {QKeySequence::SelectNextChar, [](TextArea& a) { a.step_right(true); }},
        {QKeySequence::MoveToPreviousChar, [](TextArea& a) { a.step_left(false); }},
        {QKeySequence::SelectPreviousChar, [](TextArea& a) { a.step_left(true); }},
        {QKeySequence::MoveToNextWord,
         [](TextArea& a) { a.jump(next_word(a.model_, a.caret_), false); }},
        {QKeySequence::SelectNextWord,
         [](TextArea& a) { a.jump(next_word(a.model_, a.caret_), true); }},
        {QKeySequence::MoveToPreviousWord,
         [](TextArea& a) { a.jump(previous_word(a.model_, a.caret_), false); }},
        {QKeySequence::SelectPreviousWord,
         [](TextArea& a) { a.jump(previous_word(a.model_, a.caret_), true); }},
        {QKeySequence::MoveToStartOfLine,
         [](TextArea& a) { a.jump(a.row_start(a.caret_row()), false); }},
        {QKeySequence::SelectStartOfLine,
         [](TextArea& a) { a.jump(a.row_start(a.caret_row()), true); }},
        {QKeySequence::MoveToEndOfLine, [](TextArea& a) { a.to_row_end(false); }},
        {QKeySequence::SelectEndOfLine, [](TextArea& a) { a.to_row_end(true); }},
        {QKeySequence::MoveToStartOfDocument, [](TextArea& a) { a.jump(0, false); }},
        {QKeySequence::SelectStartOfDocument, [](TextArea& a) { a.jump(0, true); }},
        {QKeySequence::MoveToEndOfDocument, [](TextArea& a) { a.jump(a.model_.size(), false); }},
        {QKeySequence::SelectEndOfDocument, [](TextArea& a) { a.jump(a.model_.size(), true); }},
        {QKeySequence::MoveToNextLine, [](TextArea& a) { a.move_rows(1, false); }},
        {QKeySequence::SelectNextLine, [](TextArea& a) { a.move_rows(1, true); }},
        {QKeySequence::MoveToPreviousLine, [](TextArea& a) { a.move_rows(-1, false); }},
        {QKeySequence::SelectPreviousLine, [](TextArea& a) { a.move_rows(-1, true); }},
        {QKeySequence::MoveToNextPage, [](TextArea& a) { a.page(1, false); }},
        {QKeySequence::SelectNextPage, [](TextArea& a) { a.page(1, true); }},
        {QKeySequence::MoveToPreviousPage, [](TextArea& a) { a.page(-1, false); }},
        {QKeySequence::SelectPreviousPage, [](TextArea& a) { a.page(-1, true); }},
        {QKeySequence::DeleteStartOfWord,
         [](TextArea& a) { a.delete_or(previous_word(a.model_, a.caret_), a.caret_); }},
        {QKeySequence::DeleteEndOfWord,
         [](TextArea& a) { a.delete_or(a.caret_, next_word(a.model_, a.caret_)); }},
        {QKeySequence::Delete,
         [](TextArea& a) { a.delete_or(a.caret_, next_cluster(a.model_, a.caret_)); }},
    };
    // Keys that the platform's standard sequences may lack.
    static const std::pair<QKeyCombination, Action> other_keys[] = {
        {Qt::ControlModifier | Qt::Key_Insert, [](TextArea& a) { a.copy(); }},
        {Qt::ShiftModifier | Qt::Key_Delete, [](TextArea& a) { a.cut(); }},
        {Qt::ShiftModifier | Qt::Key_Insert, [](TextArea& a) { a.paste(); }},
        // One code point, so that a mark can be corrected on its own.
        {QKeyCombination(Qt::Key_Backspace),
         [](TextArea& a) { a.delete_or(std::max<std::size_t>(a.caret_, 1) - 1, a.caret_); }},
        {Qt::ShiftModifier | Qt::Key_Backspace,
         [](TextArea& a) { a.delete_or(std::max<std::size_t>(a.caret_, 1) - 1, a.caret_); }},
    };

    const auto standard = std::ranges::find_if(
        standard_keys, [&](const auto& binding) { return event == binding.first; });
    const auto other = std::ranges::find_if(
        other_keys, [&](const auto& binding) { return event->keyCombination() == binding.first; });
    if (standard != std::end(standard_keys)) {
        standard->second(*this);
    } else if (other != std::end(other_keys)) {
        other->second(*this);
    } else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
               !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
        insert_text(U"\n");
    } else if (is_typed_text(*event)) {
        insert_text(to_u32(event->text()));
    } else {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TextArea::jump(std::size_t position, bool keep_anchor) {
    caret_after_row_end_ = false;
    goal_x_ = -1;
    move_caret(position, keep_anchor);
}

void TextArea::step_right(bool keep_anchor) {
    jump(has_selection() && !keep_anchor ? selection_end() : next_cluster(model_, caret_),
         keep_anchor);
}

void TextArea::step_left(bool keep_anchor) {
    jump(has_selection() && !keep_anchor ? selection_start() : previous_cluster(model_, caret_),
         keep_anchor);
}

void TextArea::to_row_end(bool keep_anchor) {
    // At a wrap the caret then shows at the start of the next row, as in the toolkit's editors.
    jump(row_end(caret_row()), keep_anchor);
}

void TextArea::move_rows(std::ptrdiff_t rows, bool keep_anchor) {
    const std::size_t row = caret_row();
    // Selecting a row further than the first or the last goes as far as the text goes.
    if (keep_anchor && rows == -1 && row == 0) {
        jump(0, true);
        return;
    }
    if (keep_anchor && rows == 1 && !row_exists(row + 1)) {
        jump(model_.size(), true);
        return;
    }
    if (goal_x_ < 0) {
        goal_x_ = caret_rect().x() - margin;
    }
    const auto target = rows_.existing_row(static_cast<std::size_t>(
        std::max(static_cast<std::ptrdiff_t>(row) + rows, std::ptrdiff_t{0})));
    QTextLayout layout;
    lay_out_row(layout, target, false);
    const QTextLine line = layout.lineAt(0);
    const int units = line.isValid() ? line.xToCursor(goal_x_) : 0;
    const std::size_t position = row_start(target) + code_points_in(layout.text(), units);
    caret_after_row_end_ =
        position == row_end(target) && row_exists(target + 1) && row_start(target + 1) == position;
    const qreal goal = goal_x_;
    move_caret(position, keep_anchor);
    goal_x_ = goal;
}

void TextArea::page(int direction, bool keep_anchor) {
    const auto rows = static_cast<std::size_t>(visible_rows());
    if (direction > 0) {
        scroll_to_row(top_row_ + rows);
    } else {
        scroll_to_row(top_row_ > rows ? top_row_ - rows : 0);
    }
    move_rows(direction * static_cast<std::ptrdiff_t>(rows), keep_anchor);
}

void TextArea::delete_or(std::size_t start, std::size_t end) {
    has_selection() ? delete_selection() : remove_text(start, end);
}

void TextArea::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    const std::size_t position = position_at(point);
    if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
        caret_after_row_end_ = false;
        move_caret(position, false);
        paste(true);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        return;
    }
    dragging_ = true;
    if (triple_click_.isActive() &&
        (point - triple_point_).manhattanLength() < QApplication::startDragDistance()) {
        // The third click selects the line with its line feed, as the toolkit's editors do.
        triple_click_.stop();
        const std::size_t start = line_start(model_, position);
        const std::size_t end = line_end(model_, position);
        clicked_ = {start, end < model_.size() ? end + 1 : end};
        clicking_ = Unit::line;
        select_range(clicked_.first, clicked_.second);
        return;
    }
    drag_point_ = point;
    if (event->modifiers() == Qt::ShiftModifier) {
        drag_to(point);
        return;
    }
    // A press on the selection may start dragging it away; a release there drops it.
    if (has_selection() && position >= selection_start() && position <= selection_end()) {
        dragging_ = false;
        might_drag_ = true;
        return;
    }
    clicking_ = Unit::character;
    caret_after_row_end_ = false;
    goal_x_ = -1;
    move_caret(position, false);
}

void TextArea::mouseMoveEvent(QMouseEvent* event) {
    if (might_drag_ && (event->buttons() & Qt::LeftButton)) {
        if ((event->position().toPoint() - drag_point_).manhattanLength() >
            QApplication::startDragDistance()) {
            might_drag_ = false;
            drag_selection();
        }
        return;
    }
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
    drag_to(drag_point_);
}

void TextArea::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && might_drag_) {
        might_drag_ = false;
        jump(position_at(event->position().toPoint()), false);
    }
    if (event->button() == Qt::LeftButton && dragging_) {
        dragging_ = false;
        drag_scroll_.stop();
        ensure_caret_visible();
        selection_to_primary();
        notify_caret();
    }
}

void TextArea::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const std::size_t position = position_at(event->position().toPoint());
    const TextSpan word = word_at(model_, position);
    clicked_ = {word.start, word.end};
    const bool empty_line = (position == 0 || model_.at(position - 1) == U'\n') &&
                            (position == model_.size() || model_.at(position) == U'\n');
    if (empty_line) {
        clicked_ = {position, position};
    }
    clicking_ = Unit::word;
    dragging_ = true;
    select_range(clicked_.first, clicked_.second);
    triple_point_ = event->position().toPoint();
    triple_click_.start(QApplication::doubleClickInterval(), this);
}

void TextArea::drag_selection() {
    auto* data = new QMimeData;
    data->setText(text_of(selection_start(), selection_end()));
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // A move within the area is made by the drop; a move to another program removes it here.
    if (drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction) == Qt::MoveAction &&
        drag->target() != viewport()) {
        delete_selection();
    }
}

void TextArea::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasText()) {
        event->acceptProposedAction();
    }
}

void TextArea::dragMoveEvent(QDragMoveEvent* event) {
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    drop_caret_ = position_at(event->position().toPoint());
    viewport()->update();
    event->acceptProposedAction();
}

void TextArea::dragLeaveEvent(QDragLeaveEvent*) {
    drop_caret_.reset();
    viewport()->update();
}

void TextArea::dropEvent(QDropEvent* event) {
    drop_caret_.reset();
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    std::size_t at = position_at(event->position().toPoint());
    const std::u32string text = to_u32(event->mimeData()->text());
    event->acceptProposedAction();
    if (event->dropAction() == Qt::MoveAction && event->source() == this) {
        // Dropped where it was taken from, or after it: where that is once it has gone.
        const std::size_t start = selection_start();
        const std::size_t end = selection_end();
        at = at >= end ? at - (end - start) : std::min(at, start);
        remove_text(start, end);
    }
    jump(at, false);
    insert_text(text);
    setFocus();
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
    // The area keeps no undo; the entries stay, greyed, where users of any editor look for them.
    add("&Undo", QKeySequence::Undo, false, [] {});
    add("&Redo", QKeySequence::Redo, false, [] {});
    menu.addSeparator();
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

std::size_t TextArea::moved_by_units(std::size_t position, qsizetype units) const {
    position = std::min(position, model_.size());
    const auto count = static_cast<std::size_t>(units < 0 ? -units : units);
    if (units < 0) {
        const std::size_t from = position > count ? position - count : 0;
        const QString before = text_of(from, position);
        return from + code_points_in(before, std::max<qsizetype>(
                                                 0, before.size() - static_cast<qsizetype>(count)));
    }
    return position + code_points_in(text_of(position, position + count), units);
}

void TextArea::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        if (event->replacementLength() > 0) {
            // The range counts UTF-16 units from the caret, as the surrounding text given out.
            const std::size_t from = moved_by_units(caret_, event->replacementStart());
            remove_text(from, moved_by_units(from, event->replacementLength()));
        }
        insert_text(to_u32(event->commitString()));
    }
    preedit_ = event->preeditString();
    viewport()->update();
    updateMicroFocus();
    event->accept();
}

QVariant TextArea::inputMethodQuery(Qt::InputMethodQuery query) const {
    // The input method sees a window of text around the caret, never the whole content.
    const std::size_t from = caret_ > context ? caret_ - context : 0;
    const auto local = [&](std::size_t position) {
        return static_cast<int>(utf16_length(model_, from, position));
    };
    switch (query) {
        case Qt::ImEnabled:
            return true;
        case Qt::ImCursorRectangle:
            return caret_rect().translated(viewport()->pos());  // in the area's coordinates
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
        // The caret follows to the row at the edge, which is in view.
        const int last_row = margin + (visible_rows() - 1) * row_height();
        drag_to({drag_point_.x(), std::clamp(drag_point_.y(), margin, last_row)});
    } else if (event->timerId() == triple_click_.timerId()) {
        triple_click_.stop();
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

}  // namespace window
