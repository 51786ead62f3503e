#include "text_rows.h"

#include "text_unicode.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace window {

TextRows::TextRows(const TextModel& model) : model_(model) {
    restart_index(0);
}

qreal TextRows::tab_stop() const {
    return 80;  // QTextLayout's default, and so QPlainTextEdit's, in pixels whatever the font
}

void TextRows::relayout(const QFont& font, qreal width) noexcept {
    try {
        measure(font, width);
    } catch (const std::bad_alloc&) {
        measure_by_clusters();
    }
}

void TextRows::content_changed(std::size_t from, std::size_t removed,
                               std::size_t inserted) noexcept {
    try {
        follow_change(from, removed, inserted);
    } catch (const std::bad_alloc&) {
        measure_by_clusters();
    }
}

void TextRows::measure_by_clusters() noexcept {
    // Every character takes the general step, which measures its cluster when it comes: the rows
    // stay right, only slower, until the next relayout.
    monospaced_ = false;
    all_cells_ = false;
    other_indices_.set();
    restart_index(0);
}

void TextRows::measure(const QFont& font, qreal width) {
    measure_.set_font(font, width);
    width_ = width;
    measured_table_ = 0;
    other_indices_.reset();
    all_cells_ = true;
    measure_table();
    monospaced_ = model_.is_narrow() && all_cells_ && measure_.cell() > 0;
    restart_index(0);
}

void TextRows::measure_table() {
    const std::u32string& table = model_.table();
    for (; measured_table_ < table.size(); ++measured_table_) {
        const CellKind kind = measure_.kind_of(table[measured_table_]);
        index_kinds_[measured_table_] = kind;
        if (kind == CellKind::other) {
            other_indices_.set(measured_table_);
        }
        all_cells_ = all_cells_ && kind == CellKind::cell;
    }
}

void TextRows::follow_change(std::size_t from, std::size_t removed, std::size_t inserted) {
    other_known_ = false;
    measure_.forget_clusters();
    if (!model_.is_narrow() || model_.table().size() < measured_table_) {
        all_cells_ = false;
    } else {
        measure_table();  // the table only grows between assigns
    }
    if (monospaced_ && all_cells_ && model_.is_narrow()) {
        return;
    }
    if (monospaced_) {
        monospaced_ = false;
        restart_index(0);
        return;
    }
    // Rows before the one holding the character before the edit keep their breaks, but for the
    // last of them: it ended where the first cluster of the next did not fit, and that cluster
    // may reach into the edit. The rest is indexed again as far as it is looked at.
    const std::size_t before = from > 0 ? from - 1 : 0;
    const auto found = std::upper_bound(row_starts_.begin(), row_starts_.end(), before);
    const auto kept =
        static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, found - row_starts_.begin() - 2));
    // The text after the change is as it was, only moved: a row that starts there starts as
    // it did, and so do all after it.
    std::vector<std::size_t> stale;
    const std::size_t changed_end = from + removed;
    if (scan_at_ > changed_end) {
        const auto after = std::lower_bound(row_starts_.begin(), row_starts_.end(), changed_end);
        stale.assign(after, row_starts_.end());
    }
    const std::size_t scanned = scan_at_;
    restart_index(kept);
    stale_ = std::move(stale);
    stale_shift_ = inserted - removed;
    stale_scan_at_ = scanned + stale_shift_;
}

void TextRows::index_ahead() const {
    if (!monospaced_ && model_.is_narrow() && other_indices_.none()) {
        extend_index(std::numeric_limits<std::size_t>::max(), 0);
    }
}

std::size_t TextRows::row_count() const {
    if (monospaced_) {
        return std::max<std::size_t>(1,
                                     (model_.size() + measure_.columns() - 1) / measure_.columns());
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

bool TextRows::row_exists(std::size_t row) const {
    if (monospaced_) {
        return row < row_count();
    }
    extend_index(row + 1, 0);
    return row < row_starts_.size();
}

std::size_t TextRows::existing_row(std::size_t row) const {
    if (row_exists(row)) {
        return row;
    }
    return row_count() - 1;  // the index is complete now
}

std::size_t TextRows::row_start(std::size_t row) const {
    if (monospaced_) {
        return std::min(row * measure_.columns(), model_.size());
    }
    extend_index(row + 1, 0);
    return row_starts_[std::min(row, row_starts_.size() - 1)];
}

std::size_t TextRows::row_end(std::size_t row) const {
    if (monospaced_) {
        return std::min((row + 1) * measure_.columns(), model_.size());
    }
    extend_index(row + 2, 0);
    row = std::min(row, row_starts_.size() - 1);
    std::size_t end = row + 1 < row_starts_.size() ? row_starts_[row + 1] : model_.size();
    if (end > row_starts_[row] && model_.at(end - 1) == U'\n') {
        --end;
    }
    return end;
}

std::size_t TextRows::row_of(std::size_t position, bool upper_at_wrap) const {
    std::size_t row = 0;
    if (monospaced_) {
        row = std::min(position / measure_.columns(), row_count() - 1);
    } else {
        extend_index(0, position);
        row = static_cast<std::size_t>(
            std::upper_bound(row_starts_.begin(), row_starts_.end(), position) -
            row_starts_.begin() - 1);
    }
    const bool at_wrap = row > 0 && position == row_start(row) && row_end(row - 1) == position;
    if (at_wrap && (upper_at_wrap || position == model_.size())) {
        --row;
    }
    return row;
}

bool TextRows::indexed(std::size_t rows, std::size_t position) const {
    return row_starts_.size() >= rows && (position == 0 || row_starts_.back() > position);
}

bool TextRows::index_complete() const {
    return monospaced_ || scan_at_ >= model_.size();
}

void TextRows::restart_index(std::size_t row) {
    row_starts_.resize(std::min(row + 1, std::max<std::size_t>(1, row_starts_.size())));
    if (row_starts_.empty()) {
        row_starts_.push_back(0);
    }
    scan_at_ = row_starts_.back();
    other_known_ = false;
    measure_.forget_clusters();
    stale_.clear();
    stale_next_ = 0;
}

bool TextRows::push_row(std::size_t start) const {
    row_starts_.push_back(start);
    scan_at_ = start;
    if (stale_.empty()) {
        return false;
    }
    while (stale_next_ < stale_.size() && stale_[stale_next_] + stale_shift_ < start) {
        ++stale_next_;
    }
    const bool again = stale_next_ < stale_.size() && stale_[stale_next_] + stale_shift_ == start;
    if (again) {
        row_starts_.reserve(row_starts_.size() + stale_.size() - stale_next_);
        for (std::size_t i = stale_next_ + 1; i < stale_.size(); ++i) {
            row_starts_.push_back(stale_[i] + stale_shift_);
        }
        scan_at_ = stale_scan_at_;
    }
    if (again || stale_next_ == stale_.size()) {
        stale_.clear();
        stale_next_ = 0;
    }
    return again;
}

void TextRows::extend_index(std::size_t rows, std::size_t position) const {
    const std::size_t size = model_.size();
    while (scan_at_ < size && !indexed(rows, position)) {
        extend_by_cells(rows, position);
        if (indexed(rows, position)) {
            break;
        }
        const std::size_t next = next_row(row_starts_.back());
        if (next < size || (next > row_starts_.back() && model_.at(next - 1) == U'\n')) {
            push_row(next);
        } else {
            scan_at_ = next;
        }
    }
}

std::size_t TextRows::next_other(std::size_t from) const {
    if (!other_known_ || from < other_from_ || from > other_at_) {
        other_from_ = from;
        other_at_ = model_.find_first_of(from, other_indices_);
        other_known_ = true;
    }
    return other_at_;
}

void TextRows::extend_by_cells(std::size_t rows, std::size_t position) const {
    const auto enough = [&] { return indexed(rows, position); };
    while (!enough()) {
        std::size_t start = row_starts_.back();
        const std::span<const std::uint8_t> run = model_.indices_from(start);
        const std::size_t base = start;
        const std::size_t limit = std::min(base + run.size(), next_other(start));
        const std::size_t before = row_starts_.size();
        // A row of one-cell characters is full when they fill its whole cells; the spaces after
        // them hang, and the next row starts after them. Where that needs a character past the run
        // or one that is not a cell, the row is left to the general step.
        while (!enough() && start + measure_.columns() < limit &&
               index_kinds_[run[start - base]] == CellKind::cell) {
            std::size_t next = start + measure_.columns();
            while (next < limit && index_kinds_[run[next - base]] == CellKind::space) {
                next = std::min(limit, model_.run_end(next));
            }
            if (next >= limit) {
                break;
            }
            if (push_row(next)) {
                return extend_by_cells(rows, position);
            }
            start = next;
        }
        if (row_starts_.size() == before) {
            return;
        }
    }
}

std::size_t TextRows::past_empty_run(std::size_t position, std::size_t end) const {
    // QTextLayout keeps a run of clusters of no width in one row, however long: the clusters of
    // one character repeated change nothing after the first, and are stepped over to the one that
    // may join what follows. A cluster of one character is followed by the same; the cut pieces
    // of a long cluster of one character repeat the next piece.
    const std::size_t run_end = model_.run_end(position);
    if (end == position + 1) {
        return std::max(end, run_end - 1);
    }
    if (end % cluster_cut != 0 || run_end < end + cluster_cut) {
        return end;
    }
    const Cluster& next = measure_.cluster_at(end);
    if (next.end != end + cluster_cut || next.advance != 0 || next.overhang != 0 || next.space) {
        return end;
    }
    return std::max(next.end, run_end / cluster_cut * cluster_cut);
}

std::size_t TextRows::next_row(std::size_t start) const {
    // A cluster at a time, as QTextLayout's line breaking goes: spaces wait until what follows
    // them fits, and hang at the end of the row when it does not.
    const std::size_t size = model_.size();
    qreal used = 0;
    qreal pending = 0;
    bool content = false;
    bool full = false;  // by spaces wider than the row
    std::size_t position = start;
    while (position < size) {
        const Cluster& cluster = measure_.cluster_at(position);
        if (cluster.line_feed) {
            return cluster.end;
        }
        if (full && (cluster.tab || !cluster.space)) {
            return position;  // whatever it is, even of no width
        }
        if (cluster.tab) {
            // A tab takes the spaces before it into the row if they fit, then hangs itself
            // when it does not fit.
            if (content && used + pending > width_) {
                return position;
            }
            content = content || pending > 0;
            used += pending;
            pending = 0;
            const qreal advance = (std::floor(used / tab_stop()) + 1) * tab_stop() - used;
            if (content && used + advance > width_) {
                // A line feed right after it ends this same row.
                const bool line_end = cluster.end < size && model_.at(cluster.end) == U'\n';
                return cluster.end + (line_end ? 1 : 0);
            }
            used += advance;
            content = true;
        } else if (cluster.space) {
            pending += cluster.advance;
            // Spaces wider than the row fill it, and what follows goes on the next row.
            if (pending > width_) {
                pending = width_;
                content = true;
                full = true;
            }
            if ((full || cluster.advance == 0) && cluster.end == position + 1) {
                // The rest of a run of this one space changes nothing now: it is stepped over
                // at once, to its last, which starts the cluster that may join what follows.
                position = std::max(cluster.end, model_.run_end(position) - 1);
                continue;
            }
        } else {
            if (content && used + pending + cluster.advance + cluster.overhang > width_) {
                return position;
            }
            used += pending + cluster.advance;
            pending = 0;
            content = true;
            if (cluster.advance == 0 && cluster.overhang == 0) {
                position = past_empty_run(position, cluster.end);
                continue;
            }
        }
        position = cluster.end;
    }
    return size;
}

}  // namespace window
