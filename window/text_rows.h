#pragma once

#include "text_measure.h"
#include "text_model.h"

#include <QFont>

#include <array>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace window {

// The rows a text wraps into at a width, in a font, as QTextLayout wraps anywhere: never
// inside a grapheme cluster, after each line feed, and with spaces and tabs at a wrap hanging
// at the end of the row. While every character is one cell of the font and none is a space,
// rows come from arithmetic; otherwise from an index of row starts, built only as far as it is
// looked at, a row of one-cell characters at a time by arithmetic and the rest a cluster at a
// time, as TextMeasure measures them. Positions are code points of the model.
//
// A row is found from the start of its paragraph, so the index may start at any paragraph's
// start: a jump far past what is indexed, or far before it, starts it anew there rather than
// indexing all the text between, and it grows back a paragraph at a time as rows before it are
// looked at. Row numbers are then exact between rows indexed, but not counted from the text's
// start: the first row's number is 0 only while the index has started there.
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
    // Where `position` is too far from the rows indexed to index the text between in a frame,
    // starts the index anew at its paragraph's start, and returns the number of the row there:
    // every row number changes.
    std::optional<std::size_t> anchor_near(std::size_t position) const;

    const QFont& font() const { return measure_.font(); }
    // The font to lay out `text` of the rows alone in, as TextMeasure::font_for.
    const QFont& font_for(QStringView text) const { return measure_.font_for(text); }
    qreal width() const { return width_; }
    // The distance between tab stops, in pixels.
    qreal tab_stop() const;
    // Whether rows come from arithmetic alone.
    bool is_monospaced() const { return monospaced_; }

    // The number after the last row's: exact where rows come from arithmetic or the index is
    // complete to the end, else an estimate.
    std::size_t row_count() const;
    // Whether row `row` exists; indexes rows as far as needed.
    bool row_exists(std::size_t row) const;
    // `row` if it exists, else the first or the last row.
    std::size_t existing_row(std::size_t row) const;
    // Whether `row` is the text's first row.
    bool is_first(std::size_t row) const { return row_start(row) == 0; }
    // Where row `row` starts and ends (its line feed, if any, excluded).
    std::size_t row_start(std::size_t row) const;
    std::size_t row_end(std::size_t row) const;
    // The row holding `position`. At a wrap the position both ends one row and starts the next:
    // it is on the upper row when `upper_at_wrap`, or at the end of the text.
    std::size_t row_of(std::size_t position, bool upper_at_wrap) const;

    // The bytes the index of rows holds.
    std::size_t index_bytes() const;

private:
    // The index holds runs of rows, not a start per row, so that its memory is bounded however
    // short the rows are: a run either has its rows a fixed `step` apart (a run of line feeds,
    // short lines or full rows of one-cell characters, any block of rows of one length), costing
    // nothing per row, or, of step 0, is a block of at most `block_rows` rows within `block_span`
    // characters, found again from its start by the steps that indexed it. A run but those an
    // edit cuts holds 64 rows or `block_span` characters, or is a block before one that does. A row
    // is found by a binary search over the runs and, in a block, a walk of at most the block; the
    // last blocks walked stay decoded, so that reading rows in order, as a paint or the Up and Down
    // keys do, walks each block once.
    struct Run {
        std::size_t row;
        std::size_t start;
        std::size_t step;
    };
    static constexpr std::size_t block_rows = 64;
    static constexpr std::size_t block_span = 8192;
    static constexpr std::size_t npos = std::size_t(-1);
    struct Block {
        std::size_t run = npos;
        std::vector<std::size_t> starts;
        std::uint64_t used = 0;
    };

    void measure(const QFont& font, qreal width);
    void follow_change(std::size_t from, std::size_t removed, std::size_t inserted);
    void measure_table();
    void measure_by_clusters() noexcept;
    // Forgets every row and what the last edit left to take back, and indexes from `origin`, a
    // paragraph's start, numbering its row `base`.
    void restart_index(std::size_t origin, std::size_t base) const noexcept;
    // Indexes from paragraphs' starts before the index's until it holds `position` and row `row`,
    // or starts at the text's start; the rows indexed keep their numbers.
    void extend_back(std::size_t position, std::size_t row) const;
    // Where the paragraph holding `position` starts.
    std::size_t paragraph_start(std::size_t position) const;
    // Forgets the rows after `row`, or after the first of its block when that block's starts
    // are not at hand; they are indexed again when next looked at.
    void truncate(std::size_t row) const noexcept;
    // Indexes rows until there are `rows` of them and the row holding `position` is complete,
    // or the text ends.
    void extend_index(std::size_t rows, std::size_t position) const;
    // Whether there are `rows` rows indexed and the row holding `position` is complete.
    bool indexed(std::size_t rows, std::size_t position) const;
    bool index_complete() const;
    // Adds a row starting at `start`; returns whether that took back the rows after an edit.
    bool push_row(std::size_t start) const;
    void append_row(std::size_t start) const;
    // Adds a row starting at each position from `first` to `last`, after a run of line feeds.
    void push_line_feeds(std::size_t first, std::size_t last) const;
    void append_line_feeds(std::size_t first, std::size_t last) const;
    // Adds `count` rows `step` apart from `first`.
    void append_steps(std::size_t first, std::size_t step, std::size_t count) const;
    // After the row from `start` to `next`, the rows like it that follow where the text repeats
    // itself a row's length later.
    void push_repeats(std::size_t start, std::size_t next) const;
    // Whether the row from `start` to `next`, or the cluster after it, holds a piece of a cluster
    // cut by position.
    bool cuts_a_cluster(std::size_t start, std::size_t next) const;
    // Starts a run after the last, keeping the last's block decoded.
    void start_run(const Run& run) const;
    // Where the rows after an edit meet the rows indexed before it: the first of those that
    // starts at or after `position`, else npos; and adopting them once a row starts at one.
    std::size_t stale_from(std::size_t position) const;
    bool take_back(std::size_t start) const;
    std::size_t stale_rows_in(std::size_t run) const;
    // The run holding row `row`, and the one holding the row that holds `position`.
    std::size_t run_of_row(std::size_t row) const;
    std::size_t run_of_position(std::size_t position) const;
    std::size_t end_row(std::size_t run) const;
    // The starts of the rows of block `run`, decoding it if needed; or only if at hand.
    const std::vector<std::size_t>& block(std::size_t run) const;
    const std::vector<std::size_t>* known_block(std::size_t run) const;
    std::size_t start_of(std::size_t row) const;
    // The last indexed row starting at or before `position`.
    std::size_t row_at(std::size_t position) const;
    // Where the row after the one starting at `start` starts, as indexing finds it.
    std::size_t next_start(std::size_t start) const;
    // Where the row after the one starting at `start` starts; the text's size if none does.
    std::size_t next_row(std::size_t start) const;
    // Where a row goes on after the cluster of no width from `position` to `end`: past the
    // clusters of no width that repeat it.
    std::size_t past_empty_run(std::size_t position, std::size_t end) const;
    // Where the row of one-cell characters starting at `start` ends (full, or at a line feed),
    // found straight from the stored table indices; npos where that needs a character past them
    // or one that is not a cell.
    std::size_t next_by_cells(std::size_t start, std::span<const std::uint8_t> run) const;
    // Indexes, up to `rows` rows and past `position`, the lines of one-cell characters that fit
    // a row one after another in `run`, the stored indices from `start`: each ends at its line
    // feed. Returns whether there was one.
    bool extend_by_lines(std::size_t start, std::span<const std::uint8_t> run, std::size_t rows,
                         std::size_t position) const;
    // Whether a line feed stands at `position`, whose stored indices from there are `run`.
    bool line_feed_at(std::size_t position, std::span<const std::uint8_t> run) const;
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

    // When not monospaced: where the index starts, a paragraph's start, and its first row's
    // number, never less than the characters before it, and so than the rows before it at any
    // width (each holds a character at least). Runs number rows from there.
    mutable std::size_t origin_ = 0;
    mutable std::size_t base_ = 0;
    // How far from what is indexed a position may be and be indexed to rather than started at.
    static constexpr std::size_t far_reach = std::size_t{1} << 16;
    // The runs of rows indexed so far, how many rows they hold, where the
    // last starts, where indexing goes on, and the starts of the last run's rows if a block.
    mutable std::vector<Run> runs_;
    mutable std::size_t rows_ = 1;
    mutable std::size_t last_start_ = 0;
    mutable std::size_t scan_at_ = 0;
    // Where the text last looked at for repeats stops repeating itself.
    mutable std::size_t repeats_checked_ = 0;
    mutable bool repeats_due_ = false;  // a block of rows of one length just became a run
    mutable std::vector<std::size_t> open_;
    mutable std::array<Block, 4> blocks_;
    mutable std::uint64_t uses_ = 0;
    // The runs indexed before the last edit from its end on (rows and starts as they were; the
    // starts to be moved by `stale_shift_`), the starts of the last if a block, and how far that
    // index had gone: all good again once a row indexed anew starts at one of their rows.
    mutable std::vector<Run> stale_;
    mutable std::vector<std::size_t> stale_open_;
    mutable std::size_t stale_next_ = 0;
    mutable std::size_t stale_shift_ = 0;  // added modulo 2^64, so it may take a row back too
    mutable std::size_t stale_rows_ = 0;
    mutable std::size_t stale_last_start_ = 0;
    mutable std::size_t stale_scan_at_ = 0;
    mutable std::size_t other_from_ = 0;  // the first non-cell character from here on is
    mutable std::size_t other_at_ = 0;    // at `other_at_` (valid when other_from_ <= it)
    mutable bool other_known_ = false;
};

}  // namespace window
