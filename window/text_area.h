#pragma once

#include "text_edits.h"
#include "text_model.h"
#include "text_rows.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QFont>
#include <QPointer>

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

class QMimeData;
class QTextLayout;

namespace window {

class ClipboardData;

// The output area: an editable plain-text view built for texts of a hundred million characters.
// It holds the text in a TextModel, finds its rows through TextRows and changes it only through
// TextEdits; it lays out and paints only the visible rows, and maps keys to operations through
// a table. It wraps at any character (never inside a grapheme cluster), shows no scroll bars and
// keeps no undo.
class TextArea : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TextArea(QWidget* parent = nullptr);
    ~TextArea() override;

    // Makes the area hold exactly `text`, showing its beginning with the caret there.
    void set_text(std::u32string_view text);
    // Makes the area hold `count` characters of `table`, whose indices the caller writes into the
    // runs, in order; end_replace() then shows them from the beginning.
    std::vector<std::span<std::uint8_t>> begin_replace(std::u32string_view table,
                                                       std::size_t count);
    void end_replace();

    const TextModel& model() const { return model_; }
    QString text() const { return text_of(0, model_.size()); }
    QString text_of(std::size_t start, std::size_t end) const;
    // The whole content as data for the clipboard, converted only when a program asks for it.
    QMimeData* content_as_mime() const;

    std::size_t caret() const { return caret_; }
    std::size_t anchor() const { return anchor_; }
    bool has_selection() const { return caret_ != anchor_; }
    std::size_t selection_start() const { return std::min(caret_, anchor_); }
    std::size_t selection_end() const { return std::max(caret_, anchor_); }
    void set_caret(std::size_t position, bool keep_anchor = false);
    void select_all();

    // The first row shown, and how many rows the content takes at the current width: exact
    // where rows come from arithmetic or the index is complete, else an estimate.
    std::size_t top_row() const { return top_row_; }
    std::size_t row_count() const { return rows_.row_count(); }
    // Whether row `row` exists; indexes rows as far as needed.
    bool row_exists(std::size_t row) const { return rows_.row_exists(row); }
    // The row holding `position`; at a wrap, the lower of the two rows it ends and starts.
    std::size_t row_of(std::size_t position) const;
    // Where row `row` starts and ends (its line feed, if any, excluded).
    std::size_t row_start(std::size_t row) const { return rows_.row_start(row); }
    std::size_t row_end(std::size_t row) const { return rows_.row_end(row); }
    // Whether rows come from arithmetic, every character being one cell wide.
    bool is_monospaced() const { return rows_.is_monospaced(); }
    const TextRows& rows() const { return rows_; }

    // Where the character at `position` is shown, in viewport coordinates, and which position
    // a point of the viewport falls on.
    QRect character_rect(std::size_t position) const;
    std::size_t position_at(QPoint point) const;

    // Edits as the keys make them; each replaces the selection, if any.
    void insert_text(std::u32string_view text);
    void remove_text(std::size_t start, std::size_t end);
    // Cut removes the selection only once it is on the clipboard; copy says whether it got there.
    void cut();
    bool copy() const;
    void paste(bool from_selection = false);
    void delete_selection();

    // Says that an action found no memory for its result; the content stays as it was.
    void report_memory_fault();
    static constexpr std::u32string_view memory_fault_message =
        U"Не хватило памяти: действие не выполнено.";

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    bool event(QEvent* event) override;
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
    // Every change of the content: through the edit path, then the caret after what changed.
    void replace(std::size_t start, std::size_t end, std::u32string_view text);
    void relayout();
    // Keeps the first row shown within the rows there are, and repaints.
    void rows_changed();
    int row_height() const;
    int visible_rows() const;
    qreal text_width() const;
    // The layout of one row, as painted; `preedit` adds the input method's text at the caret.
    // Returns how many rows' height it takes: more than one only when composed text wraps.
    int lay_out_row(QTextLayout& layout, std::size_t row, bool preedit) const;
    // The row the caret is shown on: at a wrap, the upper one after a move up or down.
    std::size_t caret_row() const;
    QRect rect_in_row(std::size_t position, std::size_t row) const;
    QRect caret_rect() const;
    void ensure_caret_visible();
    void scroll_to_row(std::size_t row);
    void move_caret(std::size_t position, bool keep_anchor);
    // What the keys do, each keeping the anchor when `keep_anchor`.
    void jump(std::size_t position, bool keep_anchor);
    void step_right(bool keep_anchor);
    void step_left(bool keep_anchor);
    void to_row_end(bool keep_anchor);
    void move_rows(std::ptrdiff_t rows, bool keep_anchor);
    void page(int direction, bool keep_anchor);
    // Deletes the selection if there is one, else the characters from `start` to `end`.
    void delete_or(std::size_t start, std::size_t end);
    // Selects from `anchor` to `caret`, as a drag of the mouse does.
    void select_range(std::size_t anchor, std::size_t caret);
    // After a double or triple click, a drag to `position` extends the selection by words or
    // lines as the toolkit's editors do; `x` is the pointer's.
    void extend_by_words(std::size_t position, int x);
    void extend_by_lines(std::size_t position);
    void drag_to(QPoint point);
    // Drags the selection away: a copy, or with Ctrl not held a move.
    void drag_selection();
    void selection_to_primary();
    // Gives the primary selection its own copy of the text before the content changes.
    void freeze_primary();
    void restart_blink();
    void notify_caret();
    // The position `units` UTF-16 units after `position` (before it when negative).
    std::size_t moved_by_units(std::size_t position, qsizetype units) const;

    TextModel model_;
    TextRows rows_{model_};
    TextEdits edits_{*this, model_, rows_};
    std::size_t caret_ = 0;
    std::size_t anchor_ = 0;
    bool caret_after_row_end_ = false;  // at a wrap, the caret shows at the end of the upper row
    qreal goal_x_ = -1;                 // kept over Up and Down
    std::size_t top_row_ = 0;
    QString preedit_;
    QBasicTimer blink_;
    QBasicTimer drag_scroll_;
    bool caret_shown_ = true;
    int wheel_pixels_ = 0;
    QPoint drag_point_;
    QPoint triple_point_;      // where a double click was, for a third click to select its line
    bool might_drag_ = false;  // pressed on the selection, not yet moved
    std::optional<std::size_t> drop_caret_;  // where a drag over the area would drop
    bool dragging_ = false;
    enum class Unit { character, word, line };
    Unit clicking_ = Unit::character;              // what a drag extends the selection by
    std::pair<std::size_t, std::size_t> clicked_;  // the word or line double or triple clicked
    QBasicTimer triple_click_;
    QPointer<ClipboardData> primary_;  // while it reads the content as it stands
};

}  // namespace window
