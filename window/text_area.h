#pragma once

#include "text_cursor.h"
#include "text_edits.h"
#include "text_model.h"
#include "text_rows.h"
#include "text_view.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QFont>

#include <cstddef>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

class QMimeData;

namespace window {

// The output area: an editable plain-text view built for texts of a hundred million characters.
// It holds the text in a TextModel, finds its rows through TextRows and changes it only through
// TextEdits; its TextView lays out and paints only the visible rows, and its TextCursor moves
// the caret as the key table says. It wraps at any character (never inside a grapheme cluster),
// shows no scroll bars and keeps no undo.
class TextArea : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TextArea(QWidget* parent = nullptr);
    ~TextArea() override;

    // Every change below is all or nothing: out of memory it throws std::bad_alloc, and the
    // content, the rows, the caret and the selection are as they were.

    // Makes the area hold exactly `text`, showing its beginning with the caret there.
    void set_text(std::u32string_view text);
    // Makes the area hold `count` characters of `table`, shown from the beginning, whose indices
    // the caller writes into the runs, in order; end_replace() then indexes and announces them.
    std::vector<std::span<std::uint8_t>> begin_replace(std::u32string_view table,
                                                       std::size_t count);
    void end_replace() noexcept;

    const TextModel& model() const { return model_; }
    QString text() const { return text_of(0, model_.size()); }
    QString text_of(std::size_t start, std::size_t end) const;
    // The whole content as data for the clipboard, converted only when a program asks for it.
    QMimeData* content_as_mime() const;

    std::size_t caret() const { return cursor_.caret(); }
    std::size_t anchor() const { return cursor_.anchor(); }
    bool has_selection() const { return cursor_.has_selection(); }
    std::size_t selection_start() const { return cursor_.selection_start(); }
    std::size_t selection_end() const { return cursor_.selection_end(); }
    void set_caret(std::size_t position, bool keep_anchor = false);
    void select_all();

    // The first row shown, and the number after the last row's at the current width: exact
    // where rows come from arithmetic or the index is complete, else an estimate. Rows are
    // numbered one after another, from 0 unless a far jump started their index elsewhere.
    std::size_t top_row() const { return view_.top_row(); }
    std::size_t row_count() const { return rows_.row_count(); }
    // Whether row `row` exists; indexes rows as far as needed.
    bool row_exists(std::size_t row) const { return rows_.row_exists(row); }
    // The row holding `position`; at a wrap, the lower of the two rows it ends and starts.
    std::size_t row_of(std::size_t position) const { return rows_.row_of(position, false); }
    // Where row `row` starts and ends (its line feed, if any, excluded).
    std::size_t row_start(std::size_t row) const { return rows_.row_start(row); }
    std::size_t row_end(std::size_t row) const { return rows_.row_end(row); }
    // Whether rows come from arithmetic, every character being one cell wide.
    bool is_monospaced() const { return rows_.is_monospaced(); }
    const TextRows& rows() const { return rows_; }
    const TextCursor& cursor() const { return cursor_; }
    const TextView& view() const { return view_; }

    // Where the character at `position` is shown, in viewport coordinates, and which position
    // a point of the viewport falls on.
    QRect character_rect(std::size_t position) const { return view_.character_rect(position); }
    std::size_t position_at(QPoint point) const { return view_.position_at(point); }

    // Edits as the keys make them; each replaces the selection, if any.
    void insert_text(std::u32string_view text);
    void remove_text(std::size_t start, std::size_t end);
    // Cut removes the selection only once it is on the clipboard; copy says whether there was a
    // selection to put there.
    void cut();
    bool copy();
    void paste(bool from_selection = false);
    // Whether the clipboard holds text to paste, as the context menu's Paste asks.
    bool can_paste() const;
    void delete_selection();
    // Moves the selected text to `to`, as a drag within the area drops it; the caret goes after it.
    void move_selection(std::size_t to);

    // Runs `action`, the whole of a key's, a click's or a button's work: the one place where it
    // meets a memory fault, which report_memory_fault() shows. Says whether it ran to its end.
    template <typename Action>
    bool guarded(Action action) {
        try {
            action();
            return true;
        } catch (const std::bad_alloc&) {
            report_memory_fault();
            return false;
        }
    }
    // Says that an action found no memory for its result; the content stays as it was.
    void report_memory_fault();
    static constexpr std::u32string_view memory_fault_message =
        U"Не хватило памяти: действие не выполнено.";

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // What event() does, unguarded.
    bool handle(QEvent* event);
    // Every change of the content: through the edit path, then the caret after what changed.
    void replace(std::size_t start, std::size_t end, std::u32string_view text);
    // After a change that ended at `after`: the caret there, in view.
    void changed(std::size_t after);
    // After a new content: its start shown, the caret there.
    void show_from_start();
    void relayout();
    // Keeps the first row shown within the rows there are, and repaints.
    void rows_changed();
    // Does what the key table says a key does.
    void perform(KeyOperation key);
    // After the cursor moved: shows the caret, restarts its blink and tells who follows it.
    void caret_moved(bool select);
    void ensure_caret_visible();
    // What the viewport shows of the caret and the selection, or will once it has repainted.
    struct Shown {
        std::size_t top_row = 0;
        std::size_t selection_start = 0;
        std::size_t selection_end = 0;
        QRect caret;  // empty while the caret is not drawn
    };
    Shown showing() const;
    // Repaints what changed since the last repaint: the caret's rectangles alone where only the
    // caret moved or blinked, else the whole viewport.
    void repaint_changes();
    void scroll_to_row(std::size_t row);
    void page(int direction, bool select);
    // Deletes the selection if there is one, else the characters from `start` to `end`.
    void delete_or(std::pair<std::size_t, std::size_t> range);
    void drag_to(QPoint point);
    // Drags the selection away: a copy, or with Ctrl not held a move.
    void drag_selection();
    void selection_to_primary();
    void restart_blink();
    void notify_caret();
    // The position `units` UTF-16 units after `position` (before it when negative).
    std::size_t moved_by_units(std::size_t position, qsizetype units) const;

    TextModel model_;
    TextRows rows_{model_};
    TextEdits edits_{*this, model_, rows_};
    TextView view_{model_, rows_, *viewport()};
    TextCursor cursor_{model_, rows_, view_};
    QBasicTimer blink_;
    QBasicTimer drag_scroll_;
    bool caret_shown_ = true;
    Shown shown_;
    qreal wheel_rows_ = 0;  // the part of a row the wheel has turned and not yet scrolled
    QPoint drag_point_;
    QPoint triple_point_;      // where a double click was, for a third click to select its line
    bool might_drag_ = false;  // pressed on the selection, not yet moved
    std::optional<std::size_t> drop_caret_;  // where a drag over the area would drop
    bool dragging_ = false;
    QBasicTimer triple_click_;
    // The caret's row on screen that page keys keep, while the caret is where they left it.
    struct PageHeight {
        std::size_t caret = 0;
        std::size_t row = 0;
    };
    std::optional<PageHeight> page_height_;
};

}  // namespace window
