#include "text_rows.h"

#include "text_unicode.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace window {

TextRows::TextRows(const TextModel& model) : model_(model) {
    // Every buffer of starts holds a block at most, so that indexing never grows them.
    runs_.push_back({0, 0, 0});
    open_.reserve(block_rows);
    stale_open_.reserve(block_rows);
    for (Block& block : blocks_) {
        block.starts.reserve(block_rows);
    }
    restart_index(0, 0);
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
    restart_index(0, 0);
}

void TextRows::measure(const QFont& font, qreal width) {
    measure_.set_font(font, width);
    width_ = width;
    measured_table_ = 0;
    other_indices_.reset();
    all_cells_ = true;
    measure_table();
    monospaced_ = model_.is_narrow() && all_cells_ && measure_.cell() > 0;
    // A paragraph's start stays one at any width, and its row keeps its number, which the
    // characters before it bound: the rows shown keep theirs, as from the text's start.
    restart_index(monospaced_ ? 0 : origin_, monospaced_ ? 0 : base_);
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
        restart_index(0, 0);
        return;
    }
    if (from < origin_) {
        // Before the index's start: it starts at the same paragraph's start, moved, unless the
        // line feed before it is changed too.
        const std::size_t origin =
            from + removed < origin_ ? origin_ - removed + inserted : paragraph_start(from);
        restart_index(origin, origin == 0 ? 0 : std::max(base_, origin));
        return;
    }
    // Rows before the one holding the character before the edit keep their breaks, but for the
    // last of them: it ended where the first cluster of the next did not fit, and that cluster
    // may reach into the edit. The rest is indexed again as far as it is looked at. The rows are
    // told by what the index holds, never found again in the changed text.
    const std::size_t before = from > origin_ ? from - 1 : origin_;
    const std::size_t holding_run = run_of_position(before);
    std::size_t kept = runs_[holding_run].row > 0 ? runs_[holding_run].row - 1 : 0;
    if (runs_[holding_run].step != 0 || known_block(holding_run) != nullptr) {
        const std::size_t holding = row_at(before);
        kept = holding > 0 ? holding - 1 : 0;
    }
    // The text after the change is as it was, only moved: a row that starts there starts as
    // it did, and so do all after it.
    stale_.clear();
    stale_open_.clear();
    stale_next_ = 0;
    const std::size_t changed_end = from + removed;
    if (scan_at_ > changed_end && last_start_ >= changed_end) {
        const std::size_t first = run_of_position(changed_end);
        const Run& run = runs_[first];
        const bool last = first + 1 == runs_.size();
        std::size_t open_from = 0;
        if (run.start == changed_end) {
            stale_.push_back(run);
        } else if (run.step != 0) {
            const std::size_t rows = (changed_end - run.start + run.step - 1) / run.step;
            if (run.row + rows < end_row(first)) {
                stale_.push_back({run.row + rows, run.start + rows * run.step, run.step});
            }
        } else if (const std::vector<std::size_t>* starts = known_block(first)) {
            const auto after = std::ranges::lower_bound(*starts, changed_end);
            if (after != starts->end()) {
                open_from = static_cast<std::size_t>(after - starts->begin());
                stale_.push_back({run.row + open_from, *after, 0});
            }
        }
        stale_.insert(stale_.end(), runs_.begin() + static_cast<std::ptrdiff_t>(first) + 1,
                      runs_.end());
        if (!stale_.empty() && stale_.back().step == 0) {
            // The last run is the one being indexed, whose starts are all at hand.
            stale_open_.assign(open_.begin() + static_cast<std::ptrdiff_t>(last ? open_from : 0),
                               open_.end());
        }
        stale_shift_ = inserted - removed;
        stale_rows_ = rows_;
        stale_last_start_ = last_start_;
        stale_scan_at_ = scan_at_ + stale_shift_;
    }
    truncate(kept);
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
    if (index_complete()) {
        return base_ + rows_;
    }
    // Beyond the rows indexed so far, as many again as the characters left would fill at the
    // average so far; the index grows, and the figure with it, as the view goes further.
    const std::size_t per_row = std::max<std::size_t>(1, (scan_at_ - origin_) / rows_);
    return base_ + rows_ + (model_.size() - scan_at_) / per_row + 1;
}

bool TextRows::row_exists(std::size_t row) const {
    if (monospaced_) {
        return row < row_count();
    }
    extend_back(origin_, row);
    if (row < base_) {
        return false;  // before the first row
    }
    extend_index(row - base_ + 1, 0);
    return row - base_ < rows_;
}

std::size_t TextRows::existing_row(std::size_t row) const {
    if (row_exists(row)) {
        return row;
    }
    return row < base_ ? base_ : row_count() - 1;  // the index is complete either way
}

std::size_t TextRows::row_start(std::size_t row) const {
    if (monospaced_) {
        return std::min(row * measure_.columns(), model_.size());
    }
    extend_back(origin_, row);
    row = std::max(row, base_) - base_;
    extend_index(row + 1, 0);
    return start_of(std::min(row, rows_ - 1));
}

std::size_t TextRows::row_end(std::size_t row) const {
    if (monospaced_) {
        return std::min((row + 1) * measure_.columns(), model_.size());
    }
    extend_back(origin_, row);
    row = std::max(row, base_) - base_;
    extend_index(row + 2, 0);
    row = std::min(row, rows_ - 1);
    const std::size_t start = start_of(row);
    std::size_t end = row + 1 < rows_ ? start_of(row + 1) : model_.size();
    if (end > start && model_.at(end - 1) == U'\n') {
        --end;
    }
    return end;
}

std::size_t TextRows::row_of(std::size_t position, bool upper_at_wrap) const {
    std::size_t row = 0;
    if (monospaced_) {
        row = std::min(position / measure_.columns(), row_count() - 1);
    } else {
        extend_back(position, base_);
        extend_index(0, position);
        row = base_ + row_at(position);
    }
    // The first row indexed (0 while rows come from arithmetic) starts a paragraph, or the text,
    // where no row wraps.
    const bool at_wrap = row > base_ && position == row_start(row) && row_end(row - 1) == position;
    if (at_wrap && (upper_at_wrap || position == model_.size())) {
        --row;
    }
    return row;
}

std::size_t TextRows::index_bytes() const {
    std::size_t starts = open_.capacity() + stale_open_.capacity();
    for (const Block& block : blocks_) {
        starts += block.starts.capacity();
    }
    return (runs_.capacity() + stale_.capacity()) * sizeof(Run) + starts * sizeof(std::size_t);
}

bool TextRows::indexed(std::size_t rows, std::size_t position) const {
    return rows_ >= rows && (position == 0 || last_start_ > position);
}

bool TextRows::index_complete() const {
    return monospaced_ || scan_at_ >= model_.size();
}

std::size_t TextRows::run_of_row(std::size_t row) const {
    const auto after = std::ranges::upper_bound(runs_, row, {}, &Run::row);
    return static_cast<std::size_t>(after - runs_.begin()) - 1;
}

std::size_t TextRows::run_of_position(std::size_t position) const {
    const auto after = std::ranges::upper_bound(runs_, position, {}, &Run::start);
    return static_cast<std::size_t>(after - runs_.begin()) - 1;
}

std::size_t TextRows::end_row(std::size_t run) const {
    return run + 1 < runs_.size() ? runs_[run + 1].row : rows_;
}

const std::vector<std::size_t>* TextRows::known_block(std::size_t run) const {
    if (run + 1 == runs_.size()) {
        return &open_;
    }
    for (Block& known : blocks_) {
        if (known.run == run) {
            known.used = ++uses_;
            return &known.starts;
        }
    }
    return nullptr;
}

const std::vector<std::size_t>& TextRows::block(std::size_t run) const {
    if (const std::vector<std::size_t>* known = known_block(run)) {
        return *known;
    }
    Block& decoded = *std::ranges::min_element(blocks_, {}, &Block::used);
    decoded.run = npos;  // until decoded whole
    decoded.starts.assign(1, runs_[run].start);
    const std::size_t rows = end_row(run) - runs_[run].row;
    while (decoded.starts.size() < rows) {
        decoded.starts.push_back(next_start(decoded.starts.back()));
    }
    decoded.run = run;
    decoded.used = ++uses_;
    return decoded.starts;
}

std::size_t TextRows::start_of(std::size_t row) const {
    const std::size_t run = run_of_row(row);
    const Run& found = runs_[run];
    if (found.step != 0) {
        return found.start + (row - found.row) * found.step;
    }
    return block(run)[row - found.row];
}

std::size_t TextRows::row_at(std::size_t position) const {
    const std::size_t run = run_of_position(position);
    const Run& found = runs_[run];
    if (found.step != 0) {
        return found.row +
               std::min((position - found.start) / found.step, end_row(run) - found.row - 1);
    }
    const std::vector<std::size_t>& starts = block(run);
    return found.row +
           static_cast<std::size_t>(std::ranges::upper_bound(starts, position) - starts.begin()) -
           1;
}

void TextRows::restart_index(std::size_t origin, std::size_t base) const noexcept {
    stale_.clear();
    stale_open_.clear();
    stale_next_ = 0;
    origin_ = origin;
    base_ = base;
    runs_.resize(1);
    runs_[0] = {0, origin, 0};
    open_.assign(1, origin);
    truncate(0);
}

std::size_t TextRows::paragraph_start(std::size_t position) const {
    const std::size_t feed = model_.find_last(U'\n', position);
    return feed == TextModel::npos ? 0 : feed + 1;
}

std::optional<std::size_t> TextRows::anchor_near(std::size_t position) const {
    const auto near = [&](std::size_t at) {
        return at >= origin_ ? at <= scan_at_ + far_reach : origin_ - at <= far_reach;
    };
    if (monospaced_ || near(position)) {
        return std::nullopt;
    }
    const std::size_t start = paragraph_start(position);
    if (near(start)) {
        return std::nullopt;  // in a paragraph that reaches what is indexed
    }
    // Near the text's start, from there, so that its rows are numbered from 0.
    const std::size_t origin = start <= far_reach ? 0 : start;
    restart_index(origin, origin);
    return origin;
}

void TextRows::extend_back(std::size_t position, std::size_t row) const {
    while (origin_ > 0 && (position < origin_ || row < base_)) {
        // A stretch at a time, so that going up a row at a time indexes a short paragraph once.
        constexpr std::size_t stretch = 4096;
        const std::size_t old_origin = origin_;
        const std::size_t start =
            paragraph_start(std::min(position, old_origin - std::min(old_origin, stretch + 1)));
        // The rows indexed so far are taken back when indexing from `start` comes to a row at
        // the old start, as after an edit: one starts there, after a line feed, whatever comes
        // before. What an edit left to take back is dropped; it is indexed again when looked at.
        // A row after the old start first, so that indexing stops where the old rows come back
        // and nothing after that can find no memory.
        extend_index(2, 0);
        if (runs_.back().step != 0) {
            open_.clear();
        }
        stale_.swap(runs_);
        stale_open_.swap(open_);
        stale_next_ = 0;
        stale_shift_ = 0;
        stale_rows_ = rows_;
        stale_last_start_ = last_start_;
        stale_scan_at_ = scan_at_;
        try {
            runs_.assign(1, {0, start, 0});
            open_.assign(1, start);  // within the capacity every buffer of starts has
            origin_ = start;
            truncate(0);
            extend_index(0, old_origin);
        } catch (const std::bad_alloc&) {
            // As it was: the old rows were set aside whole.
            runs_.swap(stale_);
            open_.swap(stale_open_);
            origin_ = old_origin;
            rows_ = stale_rows_;
            last_start_ = stale_last_start_;
            scan_at_ = stale_scan_at_;
            stale_.clear();
            stale_open_.clear();
            for (Block& known : blocks_) {
                known.run = npos;
            }
            throw;
        }
        const std::size_t before = row_at(old_origin);  // the rows from `start` to the old start
        base_ = base_ > before ? base_ - before : 0;
    }
}

void TextRows::truncate(std::size_t row) const noexcept {
    std::size_t run = run_of_row(row);
    const Run& found = runs_[run];
    if (found.step != 0) {
        open_.clear();
        last_start_ = found.start + (row - found.row) * found.step;
    } else {
        const std::vector<std::size_t>* starts = known_block(run);
        if (starts == nullptr) {
            row = found.row;
            open_.assign(1, found.start);
        } else if (starts != &open_) {
            open_.assign(starts->begin(),
                         starts->begin() + static_cast<std::ptrdiff_t>(row - found.row) + 1);
        }
        open_.resize(row - found.row + 1);
        last_start_ = open_.back();
    }
    runs_.resize(run + 1);
    rows_ = row + 1;
    scan_at_ = last_start_;
    repeats_checked_ = 0;
    repeats_due_ = false;
    for (Block& known : blocks_) {
        if (known.run != npos && known.run >= run) {
            known.run = npos;
        }
    }
    other_known_ = false;
    measure_.forget_clusters();
}

void TextRows::start_run(const Run& run) const {
    runs_.push_back(run);
    if (runs_[runs_.size() - 2].step == 0 && !open_.empty()) {  // not a block taken back
        Block& kept = *std::ranges::min_element(blocks_, {}, &Block::used);
        kept.starts.swap(open_);
        kept.run = runs_.size() - 2;
        kept.used = ++uses_;
    }
    open_.clear();
}

void TextRows::append_row(std::size_t start) const {
    Run& last = runs_.back();
    const std::size_t length = start - last_start_;
    if (last.step != 0) {
        if (length != last.step) {
            start_run({rows_, start, 0});
            open_.push_back(start);
        }
    } else if (open_.size() < block_rows && start - last.start < block_span) {
        open_.push_back(start);
    } else if (open_.size() == block_rows &&
               std::ranges::adjacent_find(open_, [&](std::size_t a, std::size_t b) {
                   return b - a != length;
               }) == open_.end()) {
        last.step = length;  // a whole block of rows of one length
        open_.clear();
        repeats_due_ = stale_.empty();
    } else {
        start_run({rows_, start, 0});
        open_.push_back(start);
    }
    ++rows_;
    last_start_ = start;
    scan_at_ = start;
}

bool TextRows::push_row(std::size_t start) const {
    if (!stale_.empty() && take_back(start)) {
        return true;
    }
    append_row(start);
    return false;
}

void TextRows::append_line_feeds(std::size_t first, std::size_t last) const {
    if (first <= last) {
        append_steps(first, 1, last - first + 1);
    }
}

void TextRows::append_steps(std::size_t first, std::size_t step, std::size_t count) const {
    Run& run = runs_.back();
    if (run.step == 0 && open_.size() == 1 && first == run.start + step && count >= block_rows) {
        run.step = step;
        open_.clear();
    } else if (run.step != step || first != last_start_ + step) {
        if (count < block_rows) {
            for (std::size_t i = 0; i < count; ++i) {
                append_row(first + i * step);
            }
            return;
        }
        start_run({rows_, first, step});
    }
    rows_ += count;
    last_start_ = scan_at_ = first + (count - 1) * step;
}

void TextRows::push_repeats(std::size_t start, std::size_t next) const {
    // A row is found from its own start, looking no further than the cluster after it (and the
    // runs of one character it takes whole), and clusters from a boundary on depend on nothing
    // before it: where the text repeats itself a row's length later, every row that starts in the
    // repeats with a cluster of them after its end is as long as the first.
    repeats_due_ = false;
    const std::size_t step = next - start;
    // Worth it only if the repeats go so far.
    const std::size_t far = next + (block_rows + 1) * step;
    if (step == 0 || far >= model_.size() || next < repeats_checked_) {
        return;
    }
    // Probes first, as most rows are in no such repeats.
    if (model_.at(next) != model_.at(start) || model_.at(far) != model_.at(far - step)) {
        return;
    }
    const std::size_t end = model_.repeat_end(start, step);
    repeats_checked_ = end;  // so that the rows before it look no more
    const std::size_t rows = end > next + cluster_cut ? (end - next - cluster_cut - 1) / step : 0;
    if (rows < block_rows || cuts_a_cluster(start, next)) {
        return;
    }
    append_steps(next + step, step, rows);
}

bool TextRows::cuts_a_cluster(std::size_t start, std::size_t next) const {
    for (std::size_t position = start; position <= next;) {
        const Cluster& cluster = measure_.cluster_at(position);
        if (cluster.cut) {
            return true;
        }
        position = cluster.end;
    }
    return false;
}

void TextRows::push_line_feeds(std::size_t first, std::size_t last) const {
    if (!stale_.empty()) {
        // Rows start at every position here, so the first old row among them is where they meet.
        const std::size_t meet = stale_from(first);
        if (meet <= last) {
            append_line_feeds(first, meet - 1);
            push_row(meet);
            return;
        }
    }
    append_line_feeds(first, last);
}

std::size_t TextRows::stale_rows_in(std::size_t run) const {
    return (run + 1 < stale_.size() ? stale_[run + 1].row : stale_rows_) - stale_[run].row;
}

std::size_t TextRows::stale_from(std::size_t position) const {
    for (std::size_t run = stale_next_; run < stale_.size(); ++run) {
        const Run& old = stale_[run];
        const std::size_t first = old.start + stale_shift_;
        if (position <= first) {
            return first;
        }
        const bool last = run + 1 == stale_.size();
        const std::size_t end =
            last ? stale_last_start_ + stale_shift_ + 1 : stale_[run + 1].start + stale_shift_;
        if (position >= end) {
            continue;
        }
        if (old.step != 0) {
            const std::size_t rows = (position - first + old.step - 1) / old.step;
            if (rows < stale_rows_in(run)) {
                return first + rows * old.step;
            }
        } else if (last) {
            return *std::ranges::lower_bound(stale_open_, position - stale_shift_) + stale_shift_;
        }
    }
    return npos;
}

bool TextRows::take_back(std::size_t start) const {
    for (; stale_next_ < stale_.size(); ++stale_next_) {
        const bool last = stale_next_ + 1 == stale_.size();
        const std::size_t end = last ? stale_last_start_ + stale_shift_ + 1
                                     : stale_[stale_next_ + 1].start + stale_shift_;
        if (start < end) {
            break;
        }
    }
    if (stale_next_ == stale_.size()) {
        stale_.clear();
        stale_open_.clear();
        stale_next_ = 0;
        return false;
    }
    const Run& old = stale_[stale_next_];
    const std::size_t first = old.start + stale_shift_;
    if (start < first) {
        return false;
    }
    std::size_t offset = npos;
    if (start == first) {
        offset = 0;
    } else if (old.step != 0) {
        if ((start - first) % old.step == 0 &&
            (start - first) / old.step < stale_rows_in(stale_next_)) {
            offset = (start - first) / old.step;
        }
    } else if (stale_next_ + 1 == stale_.size()) {
        const auto found = std::ranges::lower_bound(stale_open_, start - stale_shift_);
        if (*found + stale_shift_ == start) {
            offset = static_cast<std::size_t>(found - stale_open_.begin());
        }
    }
    if (offset == npos) {
        return false;
    }
    // The rows from here on are the old ones, renumbered and moved.
    runs_.reserve(runs_.size() + stale_.size() - stale_next_);
    const std::size_t renumber = rows_ - (old.row + offset);
    const Run& current = runs_.back();
    if (old.step == 0 || current.step != old.step || start - last_start_ != old.step) {
        start_run({rows_, start, old.step});
    }
    for (std::size_t run = stale_next_ + 1; run < stale_.size(); ++run) {
        start_run({stale_[run].row + renumber, stale_[run].start + stale_shift_, stale_[run].step});
    }
    if (runs_.back().step == 0) {
        const std::size_t skipped = stale_next_ + 1 == stale_.size() ? offset : 0;
        for (std::size_t i = skipped; i < stale_open_.size(); ++i) {
            open_.push_back(stale_open_[i] + stale_shift_);
        }
    }
    rows_ = stale_rows_ + renumber;
    last_start_ = stale_last_start_ + stale_shift_;
    scan_at_ = stale_scan_at_;
    stale_.clear();
    stale_open_.clear();
    stale_next_ = 0;
    return true;
}

void TextRows::extend_index(std::size_t rows, std::size_t position) const {
    const std::size_t size = model_.size();
    while (scan_at_ < size && !indexed(rows, position)) {
        if (repeats_due_) {
            // Rows of one length so far may go on so where the text repeats itself.
            push_repeats(last_start_ - runs_.back().step, last_start_);
            continue;
        }
        const std::size_t start = last_start_;
        const std::span<const std::uint8_t> run = model_.indices_from(start);
        if (line_feed_at(start, run)) {
            // A row of its line feed alone for each of a run of them.
            push_line_feeds(start + 1, model_.run_end(start));
            continue;
        }
        if (extend_by_lines(start, run, rows, position)) {
            continue;
        }
        const std::size_t by_cells = next_by_cells(start, run);
        if (by_cells != npos) {
            push_row(by_cells);
            continue;
        }
        const std::size_t next = next_row(start);
        if (next < size || (next > start && model_.at(next - 1) == U'\n')) {
            if (!push_row(next) && stale_.empty()) {
                push_repeats(start, next);
            }
        } else {
            scan_at_ = next;
        }
    }
}

std::size_t TextRows::next_start(std::size_t start) const {
    const std::span<const std::uint8_t> run = model_.indices_from(start);
    if (line_feed_at(start, run)) {
        return start + 1;
    }
    const std::size_t by_cells = next_by_cells(start, run);
    return by_cells != npos ? by_cells : next_row(start);
}

std::size_t TextRows::next_other(std::size_t from) const {
    if (!other_known_ || from < other_from_ || from > other_at_) {
        other_from_ = from;
        other_at_ = model_.find_first_of(from, other_indices_);
        other_known_ = true;
    }
    return other_at_;
}

bool TextRows::extend_by_lines(std::size_t start, std::span<const std::uint8_t> run,
                               std::size_t rows, std::size_t position) const {
    const std::u32string& table = model_.table();
    const std::size_t columns = measure_.columns();
    bool any = false;
    std::size_t line = 0;
    while (line < run.size() && !indexed(rows, position) && !repeats_due_) {
        const std::size_t reach = std::min(run.size(), line + columns + 1);
        std::size_t end = line;
        while (end < reach && index_kinds_[run[end]] != CellKind::other) {
            ++end;
        }
        if (end == line || end == reach || table[run[end]] != U'\n') {
            break;  // a run of line feeds, a line too long, or one going past the stored run
        }
        any = true;
        if (push_row(start + end + 1)) {
            break;
        }
        line = end + 1;
    }
    return any;
}

bool TextRows::line_feed_at(std::size_t position, std::span<const std::uint8_t> run) const {
    return run.empty() ? model_.at(position) == U'\n' : model_.table()[run[0]] == U'\n';
}

std::size_t TextRows::next_by_cells(std::size_t start, std::span<const std::uint8_t> run) const {
    // A row of one-cell characters is full when they fill its whole cells; the spaces after them
    // hang, and the next row starts after them. Where that needs a character past the stored run
    // or one that is not a cell, the row is left to the general step.
    const std::size_t columns = measure_.columns();
    if (run.empty()) {
        return npos;
    }
    const std::size_t other = next_other(start);
    if (other - start <= columns && other < model_.size() &&
        (other - start < run.size() ? model_.table()[run[other - start]] == U'\n'
                                    : model_.at(other) == U'\n')) {
        return other + 1;  // a line of one-cell characters that fits, spaces or not
    }
    if (run.size() <= columns || index_kinds_[run[0]] != CellKind::cell) {
        return npos;
    }
    const std::size_t limit = std::min(start + run.size(), other);
    std::size_t next = start + columns;
    if (next >= limit) {
        return npos;
    }
    while (next < limit && index_kinds_[run[next - start]] == CellKind::space) {
        next = std::min(limit, model_.run_end(next));
    }
    return next < limit ? next : npos;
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
