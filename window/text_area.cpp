#include "text_area.h"

#include "clipboard_data.h"
#include "text_area_accessible.h"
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

#include <algorithm>
#include <cstdlib>
#include <new>

namespace window {

namespace {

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

TextArea::~TextArea() = default;

void TextArea::set_text(std::u32string_view text) {
    edits_.assign(text);
    show_from_start();
    notify_caret();
}

std::vector<std::span<std::uint8_t>> TextArea::begin_replace(std::u32string_view table,
                                                             std::size_t count) {
    auto runs = edits_.begin_assign(table, count);
    show_from_start();
    return runs;
}

void TextArea::end_replace() noexcept {
    edits_.end_assign();
    try {
        viewport()->update();
        notify_caret();
    } catch (const std::bad_alloc&) {
        // The input method and the screen reader learn where the caret is at its next move.
    }
}

void TextArea::show_from_start() {
    cursor_.reset();
    page_height_.reset();
    view_.set_top_row(0);
    view_.set_preedit({});
    rows_changed();
}

QString TextArea::text_of(std::size_t start, std::size_t end) const {
    return window::text_of(model_, start, end);
}

QMimeData* TextArea::content_as_mime() const {
    return new ClipboardData(model_, 0, model_.size());
}

void TextArea::set_caret(std::size_t position, bool keep_anchor) {
    cursor_.set(position, keep_anchor);
    caret_moved(keep_anchor);
}

void TextArea::select_all() {
    // As in QPlainTextEdit the view stays where it is.
    cursor_.select_all();
    repaint_changes();
    notify_caret();
}

void TextArea::relayout() {
    view_.relayout(font());
    viewport()->update();
}

void TextArea::rows_changed() {
    view_.rows_changed();
    viewport()->update();
}

void TextArea::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    // The rows indexed as far as the view goes may find no memory: what is left stays unpainted.
    try {
        view_.paint(painter, palette(),
                    {.caret = view_.place(caret()),
                     .selection_start = selection_start(),
                     .selection_end = selection_end(),
                     .caret_shown = hasFocus() && caret_shown_,
                     .drop_caret = drop_caret_,
                     .clip = event->rect()});
    } catch (const std::bad_alloc&) {
        return;
    }
    if (event->rect().contains(viewport()->rect())) {
        shown_ = showing();
    }
}

TextArea::Shown TextArea::showing() const {
    const bool caret_drawn = hasFocus() && caret_shown_;
    const bool selection = has_selection();  // an empty one shows nowhere
    return {view_.top_row(), selection ? selection_start() : 0, selection ? selection_end() : 0,
            caret_drawn ? view_.caret_repaint_rect(view_.place(caret())) : QRect()};
}

void TextArea::repaint_changes() {
    const Shown now = showing();
    if (now.top_row != shown_.top_row || now.selection_start != shown_.selection_start ||
        now.selection_end != shown_.selection_end || !view_.preedit().isEmpty()) {
        viewport()->update();
    } else if (now.caret != shown_.caret) {
        // Only the caret moved, or blinked: as in QPlainTextEdit, only where it was and is.
        viewport()->update(shown_.caret);
        viewport()->update(now.caret);
    }
    shown_ = now;
}

void TextArea::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    view_.resized(font());
    viewport()->update();
}

void TextArea::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        relayout();
    }
}

void TextArea::scroll_to_row(std::size_t row) {
    view_.scroll_to_row(row);
    viewport()->update();
    updateMicroFocus();
}

void TextArea::ensure_caret_visible() {
    view_.ensure_visible(caret());
    repaint_changes();
}

void TextArea::caret_moved(bool select) {
    view_.ensure_visible(caret());
    restart_blink();
    repaint_changes();
    if (select) {
        selection_to_primary();
    }
    notify_caret();
}

void TextArea::drag_to(QPoint point) {
    if (cursor_.drag_to(position_at(point), point.x())) {
        caret_moved(true);
    }
}

void TextArea::replace(std::size_t start, std::size_t end, std::u32string_view text) {
    changed(edits_.replace(start, end, text));
}

void TextArea::changed(std::size_t after) {
    cursor_.replaced(after);  // first: it cannot fail, and what follows may
    rows_changed();
    caret_moved(false);
}

void TextArea::move_selection(std::size_t to) {
    changed(edits_.move(selection_start(), selection_end(), to));
}

void TextArea::insert_text(std::u32string_view text) {
    replace(selection_start(), selection_end(), text);
}

void TextArea::remove_text(std::size_t start, std::size_t end) {
    if (start < std::min(end, model_.size())) {
        replace(start, end, U"");
    }
}

void TextArea::delete_selection() {
    remove_text(selection_start(), selection_end());
}

bool TextArea::copy() {
    if (!has_selection()) {
        return false;
    }
    if (!put_text_on_clipboard(model_, selection_start(), selection_end())) {
        throw std::bad_alloc();
    }
    return true;
}

void TextArea::cut() {
    // What could not be copied stays in the area.
    if (copy()) {
        delete_selection();
    }
}

void TextArea::paste(bool from_selection) {
    const auto mode = from_selection ? QClipboard::Selection : QClipboard::Clipboard;
    const QClipboard& clipboard = *QGuiApplication::clipboard();
    // The area's own copy comes back as stored, with no round trip through UTF-8.
    const auto* ours = qobject_cast<const ClipboardData*>(clipboard.mimeData(mode));
    std::optional<std::u32string> own = ours != nullptr ? ours->characters() : std::nullopt;
    const std::u32string text = own ? std::move(*own) : to_u32(clipboard.text(mode));
    if (!text.empty()) {
        insert_text(text);
    }
}

bool TextArea::can_paste() const {
    // As QWidgetTextControl, only for text that is not empty; the area's own copy says its
    // length without converting a long one.
    const QMimeData* pasted = QGuiApplication::clipboard()->mimeData();
    if (const auto* ours = qobject_cast<const ClipboardData*>(pasted)) {
        return ours->length() > 0;
    }
    return pasted != nullptr && pasted->hasText() && !pasted->text().isEmpty();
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
    edits_.offer_primary(selection_start(), selection_end());
}

void TextArea::restart_blink() {
    caret_shown_ = true;
    const int period = QGuiApplication::styleHints()->cursorFlashTime();
    if (period > 0 && hasFocus()) {
        blink_.start(period / 2, this);
    } else {
        blink_.stop();
    }
}

void TextArea::notify_caret() {
    // The input method places its candidate window by the caret.
    updateMicroFocus();
    edits_.caret_moved(caret());
}

bool TextArea::event(QEvent* event) {
    // The one place where the work of a key, a click, a drop or a timer meets a memory fault;
    // the viewport's events come through viewportEvent().
    bool handled = true;
    guarded([&] { handled = handle(event); });
    return handled;
}

bool TextArea::viewportEvent(QEvent* event) {
    bool handled = true;
    guarded([&] { handled = QAbstractScrollArea::viewportEvent(event); });
    return handled;
}

bool TextArea::handle(QEvent* event) {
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
    const auto key = key_operation(*event);
    if (key) {
        perform(*key);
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
    // As QWidgetTextControl does after every key it takes but Copy: a selection that another
    // program took the primary selection from gets it back. Selecting keys have offered it.
    if (!key || (!key->select && key->operation != Operation::copy &&
                 key->operation != Operation::select_all)) {
        selection_to_primary();
    }
}

void TextArea::perform(KeyOperation key) {
    switch (key.operation) {
        case Operation::select_all:
            select_all();
            selection_to_primary();
            break;
        case Operation::copy:
            copy();
            break;
        case Operation::cut:
            cut();
            break;
        case Operation::paste:
            paste();
            break;
        case Operation::paste_selection:
            paste(QGuiApplication::clipboard()->supportsSelection());
            break;
        case Operation::undo_or_redo:
            break;
        case Operation::next_page:
            page(1, key.select);
            break;
        case Operation::previous_page:
            page(-1, key.select);
            break;
        case Operation::delete_previous_word:
        case Operation::delete_next_word:
        case Operation::delete_next_cluster:
        case Operation::delete_previous_code_point:
            delete_or(cursor_.deleted_by(key.operation));
            break;
        case Operation::delete_end_of_line: {
            const auto [start, end] = cursor_.deleted_by(key.operation);
            remove_text(start, end);
            break;
        }
        default:
            cursor_.move(key.operation, key.select);
            caret_moved(key.select);
            break;
    }
}

void TextArea::page(int direction, bool select) {
    // As QPlainTextEdit: the view moves a page, or as far as it can, and the caret goes back to
    // the height on screen it had before the first of a run of page keys.
    view_.ensure_visible(caret());
    const std::size_t top = top_row();
    if (!page_height_ || page_height_->caret != caret()) {
        page_height_ = {caret(), cursor_.row() - top};
    }
    const auto rows = static_cast<std::size_t>(view_.visible_rows());
    if (direction > 0) {
        scroll_to_row(top + rows);
    } else {
        scroll_to_row(top > rows ? top - rows : 0);
    }
    std::optional<std::size_t> row;
    if (top_row() != top) {
        row = top_row() + page_height_->row;
    }
    cursor_.move_page(direction, row, select);
    caret_moved(select);
    page_height_->caret = caret();
}

void TextArea::delete_or(std::pair<std::size_t, std::size_t> range) {
    has_selection() ? delete_selection() : remove_text(range.first, range.second);
}

void TextArea::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    const std::size_t position = position_at(point);
    if (event->button() != Qt::LeftButton) {
        return;
    }
    dragging_ = true;
    if (triple_click_.isActive() &&
        (point - triple_point_).manhattanLength() < QApplication::startDragDistance()) {
        triple_click_.stop();
        cursor_.click_line(position);
        caret_moved(true);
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
    cursor_.click(position);
    caret_moved(false);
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
    // As in QWidgetTextControl, the selection goes where the middle button is released.
    if (event->button() == Qt::MiddleButton && !dragging_ &&
        QGuiApplication::clipboard()->supportsSelection()) {
        cursor_.jump(position_at(event->position().toPoint()), false);
        caret_moved(false);
        paste(true);
        return;
    }
    if (event->button() == Qt::LeftButton && might_drag_) {
        might_drag_ = false;
        cursor_.jump(position_at(event->position().toPoint()), false);
        caret_moved(false);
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
    cursor_.click_word(position_at(event->position().toPoint()));
    caret_moved(true);
    dragging_ = true;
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
    viewport()->update();
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setFocus();
    const std::size_t at = position_at(event->position().toPoint());
    if (event->dropAction() == Qt::MoveAction && event->source() == this) {
        move_selection(at);
    } else {
        changed(edits_.replace(at, at, to_u32(event->mimeData()->text())));
    }
}

void TextArea::wheelEvent(QWheelEvent* event) {
    // As QPlainTextEdit's scroll bar takes the wheel: wheelScrollLines() rows a notch, the
    // part of a row kept for the next turn, a page a notch with Ctrl or Shift, never more.
    const QPoint angle = event->angleDelta();
    if (std::abs(angle.x()) > std::abs(angle.y())) {
        event->ignore();
        return;
    }
    const qreal notches = (event->inverted() ? -angle.y() : angle.y()) / 120.0;
    const int page = view_.visible_rows();
    int rows = 0;
    if (event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) {
        rows = std::clamp(static_cast<int>(notches * page), -page, page);
        wheel_rows_ = 0;
    } else {
        if (wheel_rows_ * notches < 0) {
            wheel_rows_ = 0;  // turned the other way
        }
        wheel_rows_ += QApplication::wheelScrollLines() * notches;
        rows = std::clamp(static_cast<int>(wheel_rows_), -page, page);
        wheel_rows_ -= static_cast<int>(wheel_rows_);
    }
    if (rows > 0) {
        scroll_to_row(top_row() > static_cast<std::size_t>(rows)
                          ? top_row() - static_cast<std::size_t>(rows)
                          : 0);
    } else if (rows < 0) {
        scroll_to_row(top_row() + static_cast<std::size_t>(-rows));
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
    add("Cu&t", QKeySequence::Cut, selection, [this] { guarded([this] { cut(); }); });
    add("&Copy", QKeySequence::Copy, selection, [this] { guarded([this] { copy(); }); });
    add("&Paste", QKeySequence::Paste, can_paste(), [this] { guarded([this] { paste(); }); });
    add("Delete", QKeySequence::UnknownKey, selection,
        [this] { guarded([this] { delete_selection(); }); });
    menu.addSeparator();
    add("Select All", QKeySequence::SelectAll, !model_.empty(),
        [this] { guarded([this] { select_all(); }); });
    menu.exec(event->globalPos());
}

std::size_t TextArea::moved_by_units(std::size_t position, qsizetype units) const {
    position = std::min(position, model_.size());
    const auto count = static_cast<std::size_t>(units < 0 ? -units : units);
    if (units < 0) {
        const std::size_t from = position > count ? position - count : 0;
        const QString before = text_of(from, position);
        // A unit inside a surrogate pair rounds in the direction of the move.
        return from +
               code_points_in(before,
                              std::max<qsizetype>(0, before.size() - static_cast<qsizetype>(count)),
                              Rounding::down);
    }
    return position + code_points_in(text_of(position, position + count), units);
}

void TextArea::inputMethodEvent(QInputMethodEvent* event) {
    const bool commits = !event->commitString().isEmpty() || event->replacementLength() > 0;
    // As QWidgetTextControl: any input, a changed preedit included, first removes the selection,
    // and the replaced range counts UTF-16 units from where the caret is then.
    if (commits || event->preeditString() != view_.preedit()) {
        delete_selection();
    }
    if (commits) {
        const std::size_t caret = this->caret();
        const std::size_t from = moved_by_units(caret, event->replacementStart());
        const std::size_t to = moved_by_units(from, event->replacementLength());
        const std::u32string text = to_u32(event->commitString());
        // A caret before the range stays; one in it ends up after the text, one after it
        // where it was.
        if (from < to || !text.empty()) {
            replace(from, to, text);
            if (caret < from || caret > to) {
                cursor_.jump(caret < from ? caret : caret - (to - from) + text.size(), false);
                caret_moved(false);
            }
        }
    }
    view_.set_preedit(event->preeditString());
    viewport()->update();
    updateMicroFocus();
    event->accept();
}

QVariant TextArea::inputMethodQuery(Qt::InputMethodQuery query) const {
    // The input method sees a window of text around the caret, never the whole content.
    const std::size_t caret = this->caret();
    const std::size_t from = caret > context ? caret - context : 0;
    const auto local = [&](std::size_t position) {
        return qt_int(utf16_length(model_, from, position));
    };
    switch (query) {
        case Qt::ImEnabled:
            return true;
        case Qt::ImCursorRectangle:
            return view_.caret_rect(view_.place(caret))
                .translated(viewport()->pos());  // in the area's coordinates
        case Qt::ImFont:
            return font();
        case Qt::ImCursorPosition:
            return local(caret);
        case Qt::ImAnchorPosition:
            return local(std::clamp(anchor(), from, caret + context));
        case Qt::ImSurroundingText:
            return text_of(from, caret + context);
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
    viewport()->update();
}

void TextArea::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    blink_.stop();
    viewport()->update();
}

void TextArea::timerEvent(QTimerEvent* event) {
    if (event->timerId() == blink_.timerId()) {
        caret_shown_ = !caret_shown_;
        repaint_changes();
    } else if (event->timerId() == drag_scroll_.timerId()) {
        if (drag_point_.y() < 0 && !rows_.is_first(top_row())) {
            scroll_to_row(top_row() - 1);
        } else if (drag_point_.y() > viewport()->height()) {
            scroll_to_row(top_row() + 1);
        }
        // The caret follows to the row at the edge, which is in view; above the first row, to
        // the text's start.
        const int margin = TextView::margin;
        const int last_row = margin + (view_.visible_rows() - 1) * view_.row_height();
        const int first_row =
            rows_.is_first(top_row()) ? std::min(drag_point_.y(), margin) : margin;
        drag_to({drag_point_.x(), std::clamp(drag_point_.y(), first_row, last_row)});
    } else if (event->timerId() == triple_click_.timerId()) {
        triple_click_.stop();
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

}  // namespace window
