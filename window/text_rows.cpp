#include "text_rows.h"

#include "text_units.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace window {

namespace {

constexpr std::size_t chunk = 4096;  // characters given to the boundary finder at a time

// A character that may take exactly one cell of a monospaced font, alone in its cluster.
bool may_be_one_cell(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
        return false;
    }
    // Hangul jamo and regional indicators join their neighbours into clusters.
    if ((c >= 0x1100 && c < 0x1200) || (c >= 0xA960 && c < 0xA980) || (c >= 0xD7B0 && c < 0xD800) ||
        (c >= 0x1F1E6 && c < 0x1F200)) {
        return false;
    }
    switch (QChar::category(c)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Other_Format:
        case QChar::Other_Control:
        case QChar::Other_Surrogate:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return false;
        default:
            break;
    }
    const QChar::Direction direction = QChar::direction(c);
    return direction != QChar::DirR && direction != QChar::DirAL;
}

// Whether QTextLayout lets `c`, starting a cluster, hang past the end of a row.
bool hangs(char32_t c) {
    return QChar::isSpace(c) && QChar::decompositionTag(c) != QChar::NoBreak;
}

}  // namespace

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
    font_ = font;
    metrics_ = QFontMetricsF(font_);
    width_ = width;
    kinds_.clear();
    kinds_beyond_.clear();
    advances_.clear();
    cluster_advances_.clear();
    last_cluster_advance_ = -1;
    const std::u32string& table = model_.table();
    cell_ = table.empty() ? 0 : metrics_.horizontalAdvance(to_qstring(table.substr(0, 1)));
    if (cell_ <= 0) {
        // A first character of no width (a joiner, a mark) gives no cell to count by.
        cell_ = metrics_.horizontalAdvance(u'0');
    }
    columns_ =
        std::max<std::size_t>(1, static_cast<std::size_t>(width_ / std::max<qreal>(cell_, 1)));
    measured_table_ = 0;
    other_indices_.reset();
    all_cells_ = true;
    measure_table();
    monospaced_ = model_.is_narrow() && all_cells_ && cell_ > 0;
    restart_index(0);
}

void TextRows::measure_table() {
    const std::u32string& table = model_.table();
    for (; measured_table_ < table.size(); ++measured_table_) {
        const Kind kind = kind_of(table[measured_table_]);
        index_kinds_[measured_table_] = kind;
        if (kind == Kind::other) {
            other_indices_.set(measured_table_);
        }
        all_cells_ = all_cells_ && kind == Kind::cell;
    }
}

void TextRows::follow_change(std::size_t from, std::size_t removed, std::size_t inserted) {
    other_known_ = false;
    clusters_.clear();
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
    // Rows before the one holding the character before the edit keep their breaks; the rest is
    // indexed again as far as it is looked at.
    const std::size_t before = from > 0 ? from - 1 : 0;
    const auto found = std::upper_bound(row_starts_.begin(), row_starts_.end(), before);
    const auto kept =
        static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, found - row_starts_.begin() - 1));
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

TextRows::Kind TextRows::kind_of(char32_t c) const {
    Kind* known = nullptr;
    if (c < 0x10000) {
        if (kinds_.empty()) {
            kinds_.assign(0x10000, Kind::unknown);
        }
        known = &kinds_[c];
    } else {
        known = &kinds_beyond_[c];
    }
    if (*known == Kind::unknown) {
        const bool one_cell =
            cell_ > 0 && may_be_one_cell(c) &&
            metrics_.horizontalAdvance(to_qstring(std::u32string_view(&c, 1))) == cell_;
        *known = !one_cell ? Kind::other : hangs(c) ? Kind::space : Kind::cell;
    }
    return *known;
}

std::size_t TextRows::row_count() const {
    if (monospaced_) {
        return std::max<std::size_t>(1, (model_.size() + columns_ - 1) / columns_);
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
        return std::min(row * columns_, model_.size());
    }
    extend_index(row + 1, 0);
    return row_starts_[std::min(row, row_starts_.size() - 1)];
}

std::size_t TextRows::row_end(std::size_t row) const {
    if (monospaced_) {
        return std::min((row + 1) * columns_, model_.size());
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
        row = std::min(position / columns_, row_count() - 1);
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
    clusters_.clear();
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
        // A row of one-cell characters is full after `columns_` of them; the spaces after it
        // hang, and the next row starts after them. Where that needs a character past the run
        // or one that is not a cell, the row is left to the general step.
        while (!enough() && start + columns_ < limit &&
               index_kinds_[run[start - base]] == Kind::cell) {
            std::size_t next = start + columns_;
            while (next < limit && index_kinds_[run[next - base]] == Kind::space) {
                ++next;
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

std::size_t TextRows::next_row(std::size_t start) const {
    // A cluster at a time, as QTextLayout's line breaking goes: spaces wait until what follows
    // them fits, and hang at the end of the row when it does not.
    const std::size_t size = model_.size();
    qreal used = 0;
    qreal pending = 0;
    bool content = false;
    std::size_t position = start;
    while (position < size) {
        const Cluster& cluster = clusters_[cluster_at(position)];
        if (cluster.line_feed) {
            return cluster.end;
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
            }
        } else {
            if (content && used + pending + cluster.advance > width_) {
                return position;
            }
            used += pending + cluster.advance;
            pending = 0;
            content = true;
        }
        position = cluster.end;
    }
    return size;
}

std::size_t TextRows::cluster_at(std::size_t position) const {
    // Clusters are mostly read one after the other: the one after the last found comes first.
    if (cluster_cursor_ + 1 < clusters_.size() && clusters_[cluster_cursor_].end == position) {
        return ++cluster_cursor_;
    }
    if (!clusters_.empty() && position >= clusters_start_) {
        const auto after = std::ranges::upper_bound(clusters_, position, {}, &Cluster::end);
        const std::size_t start = after == clusters_.begin() ? clusters_start_ : (after - 1)->end;
        if (after != clusters_.end() && start == position) {
            return cluster_cursor_ = static_cast<std::size_t>(after - clusters_.begin());
        }
    }
    load_clusters(position);
    return cluster_cursor_ = 0;
}

void TextRows::load_clusters(std::size_t position) const {
    clusters_.clear();
    clusters_start_ = position;
    const std::size_t size = model_.size();
    const bool last_chunk = size - position <= chunk;
    const QString text = text_of(model_, position, position + chunk);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    std::size_t at = position;
    qsizetype from = 0;
    for (qsizetype to = finder.toNextBoundary(); to > 0; to = finder.toNextBoundary()) {
        // The last cluster of a chunk may go on in the next one: start it there instead.
        if (!last_chunk && to == text.size() && from > 0) {
            break;
        }
        const char32_t first = text[from].isHighSurrogate() && from + 1 < to
                                   ? QChar::surrogateToUcs4(text[from], text[from + 1])
                                   : text[from].unicode();
        std::size_t points = 0;
        for (qsizetype i = from; i < to; ++i) {
            points += text[i].isLowSurrogate() ? 0 : 1;
        }
        at += points;
        const bool line_feed = first == U'\n' && to - from == 1;
        const bool space = !line_feed && hangs(first);
        const bool tab = first == U'\t' && to - from == 1;
        clusters_.push_back(
            {at, line_feed || tab ? 0 : cluster_advance(text, from, to), line_feed, space, tab});
        from = to;
    }
}

qreal TextRows::cluster_advance(const QString& text, qsizetype from, qsizetype to) const {
    const qsizetype length = to - from;
    if (length == 1) {
        // Most clusters are one character: measured once, then looked up.
        const char16_t c = text[from].unicode();
        if (advances_.empty()) {
            advances_.assign(0x10000, std::numeric_limits<qreal>::quiet_NaN());
        }
        if (std::isnan(advances_[c])) {
            advances_[c] = metrics_.horizontalAdvance(QString(text[from]));
        }
        return advances_[c];
    }
    if (length > 4) {
        return metrics_.horizontalAdvance(text.mid(from, length));
    }
    // Up to four units make the key, left-aligned: no unit inside a cluster is zero.
    std::uint64_t key = 0;
    for (qsizetype i = 0; i < 4; ++i) {
        key = key << 16 | (i < length ? text[from + i].unicode() : 0);
    }
    if (key == last_cluster_ && last_cluster_advance_ >= 0) {
        return last_cluster_advance_;  // bulk text repeats its clusters
    }
    const auto [found, added] = cluster_advances_.try_emplace(key, 0);
    if (added) {
        found->second = metrics_.horizontalAdvance(text.mid(from, length));
    }
    last_cluster_ = key;
    last_cluster_advance_ = found->second;
    return found->second;
}

}  // namespace window
