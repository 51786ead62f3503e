/*
 * Maps key events to operations and keeps a caret and an anchor, both code point positions, which
 * are equal when nothing is selected. Moves and clicks work out a target from the text, its rows
 * or the view, then set the caret through put, which takes the anchor along unless the move
 * selects. Runs of vertical moves share goal_x_: go_rows fills it when it is negative, and jump
 * and select_range clear it. A click records its unit and range in clicking_ and clicked_, which
 * drag_to reads later, so the click must come first. The text itself is not changed here:
 * deleted_by only reports a range.
 */
#include "text_cursor.h"

#include "text_model.h"
#include "text_navigation.h"
#include "text_rows.h"

#include <QKeyEvent>
#include <QKeySequence>

#include <algorithm>
#include <iterator>
#include <limits>

namespace window {

std::optional<KeyOperation> key_operation(const QKeyEvent& event) {
    using enum Operation;
    // Each standard key and what it does; the selecting form of a move keeps the anchor.
    static const std::pair<QKeySequence::StandardKey, KeyOperation> standard_keys[] = {
        {QKeySequence::SelectAll, {select_all}},
        {QKeySequence::Copy, {copy}},
        {QKeySequence::Cut, {cut}},
        {QKeySequence::Paste, {paste}},
        {QKeySequence::MoveToNextChar, {next_cluster}},
        {QKeySequence::SelectNextChar, {next_cluster, true}},
        {QKeySequence::MoveToPreviousChar, {previous_cluster}},
        {QKeySequence::SelectPreviousChar, {previous_cluster, true}},
        {QKeySequence::MoveToNextWord, {next_word}},
        {QKeySequence::SelectNextWord, {next_word, true}},
        {QKeySequence::MoveToPreviousWord, {previous_word}},
        {QKeySequence::SelectPreviousWord, {previous_word, true}},
        {QKeySequence::MoveToStartOfLine, {row_start}},
        {QKeySequence::SelectStartOfLine, {row_start, true}},
        {QKeySequence::MoveToEndOfLine, {row_end}},
        {QKeySequence::SelectEndOfLine, {row_end, true}},
        {QKeySequence::MoveToStartOfDocument, {text_start}},
        {QKeySequence::SelectStartOfDocument, {text_start, true}},
        {QKeySequence::MoveToEndOfDocument, {text_end}},
        {QKeySequence::SelectEndOfDocument, {text_end, true}},
        {QKeySequence::MoveToNextLine, {next_row}},
        {QKeySequence::SelectNextLine, {next_row, true}},
        {QKeySequence::MoveToPreviousLine, {previous_row}},
        {QKeySequence::SelectPreviousLine, {previous_row, true}},
        {QKeySequence::MoveToNextPage, {next_page}},
        {QKeySequence::SelectNextPage, {next_page, true}},
        {QKeySequence::MoveToPreviousPage, {previous_page}},
        {QKeySequence::SelectPreviousPage, {previous_page, true}},
        {QKeySequence::DeleteStartOfWord, {delete_previous_word}},
        {QKeySequence::DeleteEndOfWord, {delete_next_word}},
        {QKeySequence::Delete, {delete_next_cluster}},
        {QKeySequence::DeleteEndOfLine, {delete_end_of_line}},
        {QKeySequence::Undo, {undo_or_redo}},
        {QKeySequence::Redo, {undo_or_redo}},
    };
    // Keys that the platform's standard sequences may lack.
    static const std::pair<QKeyCombination, KeyOperation> other_keys[] = {
        {Qt::ControlModifier | Qt::Key_Insert, {copy}},
        {Qt::ShiftModifier | Qt::Key_Delete, {cut}},
        {Qt::ShiftModifier | Qt::Key_Insert, {paste}},
        // One code point, so that a mark can be corrected on its own.
        {QKeyCombination(Qt::Key_Backspace), {delete_previous_code_point}},
        {Qt::ShiftModifier | Qt::Key_Backspace, {delete_previous_code_point}},
    };
    // The first match wins, so the table's order decides when a platform binds one key to two
    // standard sequences.
    const auto standard = std::ranges::find_if(
        standard_keys, [&](const auto& binding) { return event.matches(binding.first); });
    if (standard != std::end(standard_keys)) {
        // As in QWidgetTextControl, the X11 binding Ctrl+Shift+Insert pastes the selection.
        if (standard->second.operation == paste &&
            event.keyCombination() == (Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Insert)) {
            return KeyOperation{paste_selection};
        }
        return standard->second;
    }
    // Compared whole, modifiers included: Ctrl+Backspace does not match the plain Backspace entry.
    const auto other = std::ranges::find_if(
        other_keys, [&](const auto& binding) { return event.keyCombination() == binding.first; });
    if (other != std::end(other_keys)) {
        return other->second;
    }
    return std::nullopt;
}

// Worked out from the caret at each call, so no stored row can go stale when the text or its
// wrapping changes.
std::size_t TextCursor::row() const {
    return rows_.row_of(caret_, false);
}

bool TextCursor::right_to_left() const {
    // Looks no further than a word move does: from the paragraph's start, or from as far back
    // as that reaches.
    constexpr std::size_t reach = std::size_t{1} << 16;
    // With the caret at 70000 the search back stops at 4464 at the latest, which bounds the work
    // in a huge paragraph.
    std::size_t start = caret_ > reach ? caret_ - reach : 0;
    for (std::size_t back = caret_; back > start; --back) {
        if (model_.at(back - 1) == U'\n') {
            // The paragraph starts after the line feed. With the caret just behind one, start is
            // the caret itself and only the text ahead decides.
            start = back;
            break;
        }
    }
    const std::size_t end = std::min(model_.size(), start + reach);
    for (std::size_t position = start; position < end; ++position) {
        const char32_t c = model_.at(position);
        if (c == U'\n') {
            break;
        }
        // Digits, spaces and punctuation have no strong direction and are passed over, so a
        // paragraph opening with "12. " takes its direction from the first letter after that.
        switch (QChar::direction(c)) {
            case QChar::DirL:
                return false;
            case QChar::DirR:
            case QChar::DirAL:
                return true;
            default:
                break;
        }
    }
    // An empty paragraph, or one with no strong character within reach, counts as left to right.
    return false;
}

// Neither clamps the position nor touches the goal x: callers pass a position within the text, and
// go_rows relies on the goal x staying.
void TextCursor::put(std::size_t position, bool select) {
    caret_ = position;
    if (!select) {
        anchor_ = position;
    }
}

void TextCursor::reset() {
    caret_ = anchor_ = 0;
    clicking_ = Unit::character;
    // Negative means no goal x; the next vertical move then takes the caret's own.
    goal_x_ = -1;
}

void TextCursor::set(std::size_t position, bool select) {
    clicking_ = Unit::character;
    // Clamped because the position may lie past the end of the text; jump, by contrast, uses its
    // position as given.
    put(std::min(position, model_.size()), select);
}

void TextCursor::jump(std::size_t position, bool select) {
    goal_x_ = -1;
    put(position, select);
}

void TextCursor::replaced(std::size_t after) {
    clicking_ = Unit::character;
    jump(after, false);
}

void TextCursor::select_all() {
    anchor_ = 0;
    caret_ = model_.size();
}

// The anchor may lie after the caret, which gives a selection extended backwards. clicking_ stays
// as it is, since word and line drags come through here and must go on by the same unit.
void TextCursor::select_range(std::size_t anchor, std::size_t caret) {
    goal_x_ = -1;
    anchor_ = std::min(anchor, model_.size());
    put(std::min(caret, model_.size()), true);
}

void TextCursor::move(Operation operation, bool select) {
    // A character move without selecting drops the selection and lands on its edge instead of
    // stepping: with 3 to 7 selected, next_cluster goes to 7 and previous_cluster to 3. Word moves
    // ignore this and start from the caret.
    const bool collapse = has_selection() && !select;
    // As QTextCursor moves by its keys in a right-to-left block: Left goes on in the text.
    constexpr std::pair<Operation, Operation> mirrored[] = {
        {Operation::next_cluster, Operation::previous_cluster},
        {Operation::next_word, Operation::previous_word},
    };
    for (const auto& [one, other] : mirrored) {
        // The operation is tested first, so that the scan for direction runs only for the four
        // moves it can affect. The swap comes before the switch, so the edge a selection collapses
        // to is mirrored too.
        if ((operation == one || operation == other) && right_to_left()) {
            operation = operation == one ? other : one;
            break;
        }
    }
    switch (operation) {
        case Operation::next_cluster:
            jump(collapse ? selection_end() : next_cluster(model_, caret_), select);
            break;
        case Operation::previous_cluster:
            jump(collapse ? selection_start() : previous_cluster(model_, caret_), select);
            break;
        case Operation::next_word:
            jump(next_word(model_, caret_), select);
            break;
        case Operation::previous_word:
            jump(previous_word(model_, caret_), select);
            break;
        case Operation::row_start:
            jump(rows_.row_start(row()), select);
            break;
        case Operation::row_end: {
            // At a wrap the caret then shows at the start of the next row, as in the toolkit's
            // editors; as QTextCursor has it, a wrapping row that ends in whitespace ends
            // before its last character.
            const std::size_t end = rows_.row_end(row());
            // A row that ends at a line feed is no wrap, as the next row starts one further on. If
            // "aaa bbb" wraps after the space, row 0 ends at 4 where row 1 starts, and the caret
            // goes to 3, still on row 0.
            const bool wraps = rows_.row_exists(row() + 1) && rows_.row_start(row() + 1) == end;
            jump(wraps && end > 0 && QChar::isSpace(model_.at(end - 1)) ? end - 1 : end, select);
            break;
        }
        case Operation::text_start:
            jump(0, select);
            break;
        case Operation::text_end:
            jump(model_.size(), select);
            break;
        case Operation::next_row:
            move_rows(1, select);
            break;
        case Operation::previous_row:
            move_rows(-1, select);
            break;
        default:
            break;
    }
}

void TextCursor::move_rows(std::ptrdiff_t rows, bool select) {
    const std::size_t from = row();
    // Selecting a row further than the first or the last goes as far as the text goes.
    if (select && rows == -1 && rows_.is_first(from)) {
        // go_rows would stop at the first row and keep the goal x, leaving the characters before
        // the caret unselected.
        jump(0, true);
        return;
    }
    if (select && rows == 1 && !rows_.row_exists(from + 1)) {
        jump(model_.size(), true);
        return;
    }
    go_rows(rows, select);
}

void TextCursor::move_page(int direction, std::optional<std::size_t> row, bool select) {
    // The parameter hides the method of the same name, hence this->. Signed, because the distance
    // to the target row may be negative.
    const auto from = static_cast<std::ptrdiff_t>(this->row());
    // Without a row, as far as Up or Down go, the goal x kept; the last row is in view then,
    // so finding it indexes little.
    std::ptrdiff_t rows = direction < 0 ? -from : std::numeric_limits<std::ptrdiff_t>::max() / 2;
    if (row) {
        rows = static_cast<std::ptrdiff_t>(*row) - from;
    }
    // True when the given row is the caret's own or lies the wrong way. From row 10 with direction
    // 1 and row 8, rows is -2, the product is negative, and the caret goes one row down, to 11.
    // Half the largest value above leaves room for go_rows to add the current row without
    // overflow.
    if (rows * direction <= 0) {
        rows = direction;
    }
    go_rows(rows, select);
}

void TextCursor::go_rows(std::ptrdiff_t rows, bool select) {
    const std::size_t from = row();
    // Taken only at the first of a run of vertical moves, so a caret that starts at x 200 and
    // crosses a short row comes back to 200 on the next long one.
    if (goal_x_ < 0) {
        goal_x_ = view_.caret_x(place());
    }
    // Cut off at 0 while still signed: from row 2 by -5 gives row 0, where a negative value cast
    // to size_t would become a huge row.
    const auto target = rows_.existing_row(static_cast<std::size_t>(
        std::max(static_cast<std::ptrdiff_t>(from) + rows, std::ptrdiff_t{0})));
    // put and not jump, which would forget the goal x after each row.
    put(view_.position_in_row(target, goal_x_), select);
}

// Ranges run from the first character removed to just after the last; equal ends mean there is
// nothing to remove.
std::pair<std::size_t, std::size_t> TextCursor::deleted_by(Operation operation) const {
    switch (operation) {
        case Operation::delete_previous_word:
            return {previous_word(model_, caret_), caret_};
        case Operation::delete_next_word:
            return {caret_, next_word(model_, caret_)};
        case Operation::delete_next_cluster:
            return {caret_, next_cluster(model_, caret_)};
        case Operation::delete_previous_code_point:
            // At the start of the text this gives 0 to 0 instead of wrapping below zero; at 5 it
            // gives 4 to 5.
            return {std::max<std::size_t>(caret_, 1) - 1, caret_};
        case Operation::delete_end_of_line: {
            // As QWidgetTextControl: from the anchor to the line's end, or, from before its
            // last UTF-16 unit, one move of Right (which in a right-to-left line goes back).
            const std::size_t end = line_end(model_, caret_);
            std::size_t to = end;
            if (caret_ + 1 == end && model_.at(caret_) <= 0xFFFF) {
                to = right_to_left() ? previous_cluster(model_, caret_) : end;
            }
            // The target can lie on either side of the anchor, hence min and max. Anchor 2, caret
            // 4 and line end 6 give 2 to 6; in a right-to-left line with caret and anchor at 5 and
            // end 6, stepping back to 4 gives 4 to 5.
            return {std::min(anchor_, to), std::max(anchor_, to)};
        }
        default:
            return {caret_, caret_};
    }
}

void TextCursor::click(std::size_t position) {
    clicking_ = Unit::character;
    jump(position, false);
}

void TextCursor::click_word(std::size_t position) {
    const TextSpan word = word_at(model_, position);
    clicked_ = {word.start, word.end};
    // The bounds are tested before the characters, so nothing is read before the start or past the
    // end. In "a\n\nb" position 2 lies between two line feeds, and the click selects nothing
    // there.
    const bool empty_line = (position == 0 || model_.at(position - 1) == U'\n') &&
                            (position == model_.size() || model_.at(position) == U'\n');
    if (empty_line) {
        clicked_ = {position, position};
    }
    clicking_ = Unit::word;
    select_range(clicked_.first, clicked_.second);
}

void TextCursor::click_line(std::size_t position) {
    // The line with its line feed, as the toolkit's editors select it.
    const std::size_t start = line_start(model_, position);
    const std::size_t end = line_end(model_, position);
    // The last line has no line feed to take: in "ab\ncd" a click at 1 selects 0 to 3, one at 4
    // selects 3 to 5.
    clicked_ = {start, end < model_.size() ? end + 1 : end};
    clicking_ = Unit::line;
    select_range(clicked_.first, clicked_.second);
}

// Only a drag by words uses x, and only that one can leave the selection as it was and return
// false.
bool TextCursor::drag_to(std::size_t position, int x) {
    if (clicking_ == Unit::word) {
        return extend_by_words(position, x);
    }
    if (clicking_ == Unit::line) {
        extend_by_lines(position);
    } else {
        jump(position, true);
    }
    return true;
}

bool TextCursor::extend_by_words(std::size_t position, int x) {
    const auto [first, last] = clicked_;
    // Back on the clicked word, the selection shrinks to that word again.
    if (position >= first && position <= last) {
        select_range(first, last);
        return true;
    }
    // As the toolkit does: only over a word, and to whichever of its ends is nearer.
    const std::size_t start = start_of_word(model_, position);
    const std::size_t end = start == position ? start : end_of_word(model_, start);
    // A position at a word's start gives an empty span and is left alone. A word whose ends are on
    // different rows is too, since their x values could not be compared.
    if (end == start || rows_.row_of(start, false) != rows_.row_of(end, false)) {
        return false;
    }
    const int start_x = view_.character_rect(start).left();
    const int end_x = view_.character_rect(end).left();
    if (x < start_x || x > end_x) {
        return false;
    }
    // The anchor is the clicked word's far end, so that word stays selected in both directions.
    // With 4 to 7 clicked and a word 10 to 15 shown from x 100 to 150, a pointer at 120 selects 4
    // to 10 and one at 130 selects 4 to 15; halfway counts as the end.
    select_range(position < last ? last : first, x - start_x < end_x - x ? start : end);
    return true;
}

void TextCursor::extend_by_lines(std::size_t position) {
    const auto [first, last] = clicked_;
    if (position >= first && position <= last) {
        select_range(first, last);
    } else if (position < first) {
        // Going up, the anchor moves to the end of the clicked line so that the line stays
        // selected: in "ab\ncd\nef" with 3 to 6 clicked, a drag to 1 selects from 6 back to 0, and
        // one to 7 selects 3 to 8.
        select_range(last, line_start(model_, position));
    } else {
        const std::size_t end = line_end(model_, position);
        select_range(first, end < model_.size() ? end + 1 : end);
    }
}

}  // namespace window
