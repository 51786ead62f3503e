#pragma once

#include "text_measure.h"
#include "text_model.h"

#include <QFont>

#include <array>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace window {

// The rows a text wraps into at a width, in a font, as QTextLayout wraps anywhere: never
// inside a grapheme cluster, after each line feed, and with spaces and tabs at a wrap hanging
// at the end of the row. While every character is one cell of the font and none is a space,
// rows come from arithmetic; otherwise from an index of row starts, built only as far as it is
// looked at, a row of one-cell characters at a time by arithmetic and the rest a cluster at a
// time, as TextMeasure measures them. Positions are code points of the model.
class TextRows {
public:
    explicit TextRows(const TextModel& model);

    // Measures the font anew, wraps at `width` pixels and forgets the index.
    void relayout(const QFont& font, qreal width) noexcept;
    // After `removed` characters at `from` were replaced by `inserted` ones: keeps the rows the
    // change cannot have moved, and those after it to take back once the rows reach them again.
    void content_changed(std::size_t from, std::size_t removed, std::size_t inserted) noexcept;
    // Neither throws: out of memory, every row is found by measuring clusters until the next
    // relayout. Any other call may throw std::bad_alloc as the index grows, leaving it as it was.

    // Indexes every row now where that takes arithmetic alone, so that no key has to later.
    void index_ahead() const;

    const QFont& font() const { return measure_.font(); }
    // The font to lay out `text` of the rows alone in, as TextMeasure::font_for.
    const QFont& font_for(QStringView text) const { return measure_.font_for(text); }
    qreal width() const { return width_; }
    // The distance between tab stops, in pixels.
    qreal tab_stop() const;
    // Whether rows come from arithmetic alone.
    bool is_monospaced() const { return monospaced_; }

    // How many rows the text takes: exact where rows come from arithmetic or the index is
    // complete, else an estimate.
    std::size_t row_count() const;
    // Whether row `row` exists; indexes rows as far as needed.
    bool row_exists(std::size_t row) const;
    // `row` if it exists, else the last row.
    std::size_t existing_row(std::size_t row) const;
    // Where row `row` starts and ends (its line feed, if any, excluded).
    std::size_t row_start(std::size_t row) const;
    std::size_t row_end(std::size_t row) const;
    // The row holding `position`. At a wrap the position both ends one row and starts the next:
    // it is on the upper row when `upper_at_wrap`, or at the end of the text.
    std::size_t row_of(std::size_t position, bool upper_at_wrap) const;

private:
    void measure(const QFont& font, qreal width);
    void follow_change(std::size_t from, std::size_t removed, std::size_t inserted);
    void measure_table();
    void measure_by_clusters() noexcept;
    // Forgets the rows after `row`; they are indexed again when next looked at.
    void restart_index(std::size_t row);
    // Indexes rows until there are `rows` of them and the row holding `position` is complete,
    // or the text ends.
    void extend_index(std::size_t rows, std::size_t position) const;
    // Whether there are `rows` rows indexed and the row holding `position` is complete.
    bool indexed(std::size_t rows, std::size_t position) const;
    bool index_complete() const;
    // Adds a row starting at `start`; returns whether that took back the rows after an edit.
    bool push_row(std::size_t start) const;
    // Where the row after the one starting at `start` starts; the text's size if none does.
    std::size_t next_row(std::size_t start) const;
    // Where a row goes on after the cluster of no width from `position` to `end`: past the
    // clusters of no width that repeat it.
    std::size_t past_empty_run(std::size_t position, std::size_t end) const;
    // Indexes as many rows of one-cell characters as it can, up to `rows` rows and past
    // `position`, straight from the stored table indices.
    void extend_by_cells(std::size_t rows, std::size_t position) const;
    // The first character from `from` on that is not one cell.
    std::size_t next_other(std::size_t from) const;

    const TextModel& model_;
    TextMeasure measure_{model_};
    qreal width_ = 1;
    bool monospaced_ = true;
    std::size_t measured_table_ = 0;  // how much of the table `other_indices_` has seen
    TextModel::IndexSet other_indices_;
    std::array<CellKind, TextModel::max_table> index_kinds_{};
    bool all_cells_ = true;  // every table character so far is one cell and no space

    // When not monospaced: the rows indexed so far, and where indexing goes on.
    mutable std::vector<std::size_t> row_starts_;
    mutable std::size_t scan_at_ = 0;
    // The rows indexed before the last edit that start after it, moved by `stale_shift_`, and
    // how far that index had gone: all good again once a row indexed anew starts at one.
    mutable std::vector<std::size_t> stale_;
    mutable std::size_t stale_next_ = 0;
    std::size_t stale_shift_ = 0;  // added modulo 2^64, so it may take a row back too
    std::size_t stale_scan_at_ = 0;
    mutable std::size_t other_from_ = 0;  // the first non-cell character from here on is
    mutable std::size_t other_at_ = 0;    // at `other_at_` (valid when other_from_ <= it)
    mutable bool other_known_ = false;
};

}  // namespace window
