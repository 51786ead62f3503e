#pragma once

#include <QFont>

#include <cstddef>
#include <vector>

namespace window {

class TextModel;

// The rows a text wraps into at a width, in a font: wrapped at any character, never inside a
// grapheme cluster, and after each line feed. While every character is one cell of the font
// the rows come from arithmetic; otherwise from an index of row starts, built only as far as
// it is looked at. Positions are code points of the model.
class TextRows {
public:
    explicit TextRows(const TextModel& model);

    // Measures the font anew, wraps at `width` pixels and forgets the index.
    void relayout(const QFont& font, qreal width);
    // After a change of the model from `from` on: keeps what the change cannot have moved.
    void content_changed(std::size_t from);

    const QFont& font() const { return font_; }
    // The distance between tab stops, in pixels.
    qreal tab_stop() const;
    // Whether rows come from arithmetic, every character being one cell wide.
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
    bool table_is_one_cell() const;
    // Forgets the rows after `row`; they are indexed again when next looked at.
    void restart_index(std::size_t row);
    // Indexes rows until there are `rows` of them and the row holding `position` is complete,
    // or the text ends.
    void extend_index(std::size_t rows, std::size_t position) const;
    bool index_complete() const;
    qreal cluster_advance(const QString& cluster, qreal x) const;

    const TextModel& model_;
    QFont font_;
    qreal width_ = 1;
    qreal cell_ = 0;
    std::size_t measured_table_ = 0;  // the table's size when its advances were last checked
    std::size_t columns_ = 1;
    bool monospaced_ = true;
    // When not monospaced: the rows indexed so far, and where indexing goes on.
    mutable std::vector<std::size_t> row_starts_;
    mutable std::size_t scan_at_ = 0;
    mutable qreal scan_x_ = 0;
    mutable std::vector<qreal> advances_;  // per character below 0x10000, NaN when not measured
};

}  // namespace window
