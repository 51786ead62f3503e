#pragma once

#include "text_view.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

class QKeyEvent;

namespace window {

class TextModel;
class TextRows;

// What a key of the key table does to the area.
enum class Operation : std::uint8_t {
    select_all,
    copy,
    cut,
    paste,
    paste_selection,  // the primary selection, where the platform has one
    undo_or_redo,     // the area keeps no undo: the keys are taken and do nothing
    next_cluster,
    previous_cluster,
    next_word,
    previous_word,
    row_start,
    row_end,
    text_start,
    text_end,
    next_row,
    previous_row,
    next_page,
    previous_page,
    delete_previous_word,
    delete_next_word,
    delete_next_cluster,
    delete_previous_code_point,
    delete_end_of_line,
};

struct KeyOperation {
    Operation operation;
    bool select = false;  // the selecting form of a move: it keeps the anchor
};

// The operation that a key stands for: the platform's standard sequences first, then the few
// keys they may lack. None for typed text and keys the area leaves alone.
std::optional<KeyOperation> key_operation(const QKeyEvent& event);

// The caret and the anchor, and every way they move: by the keys, by clicks and drags of one,
// two or three clicks. Knows the text, its rows and where the view shows them; the caller
// scrolls, repaints and tells others after a move.
class TextCursor {
public:
    TextCursor(const TextModel& model, const TextRows& rows, const TextView& view)
        : model_(model), rows_(rows), view_(view) {}

    std::size_t caret() const { return caret_; }
    std::size_t anchor() const { return anchor_; }
    bool has_selection() const { return caret_ != anchor_; }
    std::size_t selection_start() const { return std::min(caret_, anchor_); }
    std::size_t selection_end() const { return std::max(caret_, anchor_); }
    // The row the caret is shown on: at a wrap, the upper one after a move up or down.
    std::size_t row() const;
    CaretPlace place() const { return {caret_, row()}; }

    // Back to the start of a new content, with nothing clicked.
    void reset();
    // Puts the caret at `position`, keeping the anchor when `select`, with nothing clicked; the
    // goal x stays.
    void set(std::size_t position, bool select);
    // Puts the caret at `position` and forgets the goal x.
    void jump(std::size_t position, bool select);
    // Where a change of the content put the caret, with nothing selected or clicked.
    void replaced(std::size_t after);
    void select_all();
    // Selects from `anchor` to `caret`, as a drag of the mouse does.
    void select_range(std::size_t anchor, std::size_t caret);

    // Makes the move of `operation`, one of the key table's moves other than the pages. In a
    // right-to-left paragraph the keys of the character and word moves go the other way.
    void move(Operation operation, bool select);
    // Up or Down by `rows` rows, keeping to the goal x; selecting past the first or last row
    // goes to the text's start or end.
    void move_rows(std::ptrdiff_t rows, bool select);
    // Page Up or Down (`direction` -1 or 1), as QPlainTextEdit moves the caret after the view:
    // to row `row`, or where the view could not move (none given) to the first or last row;
    // always at least a row on, where there is one.
    void move_page(int direction, std::optional<std::size_t> row, bool select);
    // The characters a deleting key removes when nothing is selected; for DeleteEndOfLine, what
    // it removes in any case.
    std::pair<std::size_t, std::size_t> deleted_by(Operation operation) const;

    // A click of one, two or three: the caret there, or the word or the line there selected.
    void click(std::size_t position);
    void click_word(std::size_t position);
    void click_line(std::size_t position);
    // A drag to `position`, `x` the pointer's: extends by what the click selected. Returns
    // whether the caret moved.
    bool drag_to(std::size_t position, int x);

private:
    enum class Unit { character, word, line };
    void put(std::size_t position, bool select);
    // Up or Down by `rows` rows at the goal x, as far as there are rows.
    void go_rows(std::ptrdiff_t rows, bool select);
    // Whether the paragraph holding the caret runs right to left, by its first strong character
    // as QTextBlock::textDirection finds it.
    bool right_to_left() const;
    // After a double or triple click, a drag extends the selection by words or lines as the
    // toolkit's editors do.
    bool extend_by_words(std::size_t position, int x);
    void extend_by_lines(std::size_t position);

    const TextModel& model_;
    const TextRows& rows_;
    const TextView& view_;
    std::size_t caret_ = 0;
    std::size_t anchor_ = 0;
    qreal goal_x_ = -1;                            // kept over Up and Down
    Unit clicking_ = Unit::character;              // what a drag extends the selection by
    std::pair<std::size_t, std::size_t> clicked_;  // the word or line double or triple clicked
};

}  // namespace window
