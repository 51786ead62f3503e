#include "text_rows.h"

#include "text_model.h"
#include "text_units.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <limits>

namespace window {

namespace {

// A character that takes exactly one cell when the font's advance for it is the cell's.
bool may_be_one_cell(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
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

}  // namespace

TextRows::TextRows(const TextModel& model) : model_(model) {
    restart_index(0);
}

qreal TextRows::tab_stop() const {
    return 80;  // QTextLayout's default, and so QPlainTextEdit's, in pixels whatever the font
}

void TextRows::relayout(const QFont& font, qreal width) {
    font_ = font;
    width_ = width;
    const QFontMetricsF metrics(font_);
    advances_.clear();
    const std::u32string& table = model_.table();
    cell_ = metrics.horizontalAdvance(table.empty() ? QStringLiteral("0")
                                                    : to_qstring(table.substr(0, 1)));
    // A first character of no width (a joiner, a mark) gives no cell to count columns by.
    monospaced_ = cell_ > 0 && table_is_one_cell();
    measured_table_ = model_.table().size();
    columns_ = monospaced_ ? std::max<std::size_t>(1, static_cast<std::size_t>(width_ / cell_)) : 1;
    restart_index(0);
}

void TextRows::content_changed(std::size_t from) {
    // The table only grows between assigns: only a grown one needs measuring again.
    const bool table_unchanged = model_.is_narrow() && model_.table().size() == measured_table_;
    if (monospaced_ && (table_unchanged || table_is_one_cell())) {
        measured_table_ = model_.table().size();
        return;
    }
    if (monospaced_) {
        relayout(font_, width_);
        return;
    }
    // Rows before the one holding the character before the edit keep their breaks; the rest is
    // indexed again as far as it is looked at.
    const std::size_t before = from > 0 ? from - 1 : 0;
    const auto found = std::upper_bound(row_starts_.begin(), row_starts_.end(), before);
    restart_index(
        static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, found - row_starts_.begin() - 1)));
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

bool TextRows::index_complete() const {
    return monospaced_ || scan_at_ >= model_.size();
}

qreal TextRows::cluster_advance(const QString& cluster, qreal x) const {
    if (cluster == QStringLiteral("\t")) {
        const qreal stop = tab_stop();
        return (std::floor(x / stop) + 1) * stop - x;
    }
    if (cluster.size() != 1) {
        return QFontMetricsF(font_).horizontalAdvance(cluster);
    }
    // Most clusters are one character: measured once, then looked up.
    const char16_t c = cluster[0].unicode();
    if (advances_.empty()) {
        advances_.assign(0x10000, std::numeric_limits<qreal>::quiet_NaN());
    }
    if (std::isnan(advances_[c])) {
        advances_[c] = QFontMetricsF(font_).horizontalAdvance(cluster);
    }
    return advances_[c];
}

bool TextRows::table_is_one_cell() const {
    const QFontMetricsF metrics(font_);
    return model_.is_narrow() && std::ranges::all_of(model_.table(), [&](char32_t c) {
               return may_be_one_cell(c) &&
                      metrics.horizontalAdvance(to_qstring(std::u32string(1, c))) == cell_;
           });
}

void TextRows::restart_index(std::size_t row) {
    row_starts_.resize(std::min(row + 1, std::max<std::size_t>(1, row_starts_.size())));
    if (row_starts_.empty()) {
        row_starts_.push_back(0);
    }
    scan_at_ = row_starts_.back();
    scan_x_ = 0;
}

void TextRows::extend_index(std::size_t rows, std::size_t position) const {
    const std::size_t size = model_.size();
    constexpr std::size_t chunk = 4096;
    const auto enough = [&] {
        return row_starts_.size() >= rows && (position == 0 || row_starts_.back() > position);
    };
    while (scan_at_ < size && !enough()) {
        const bool last_chunk = size - scan_at_ <= chunk;
        const QString text = text_of(model_, scan_at_, scan_at_ + chunk);
        QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
        qsizetype from = 0;
        for (qsizetype to = clusters.toNextBoundary(); to > 0 && !enough();
             to = clusters.toNextBoundary()) {
            // The last cluster of a chunk may go on in the next one: start it there instead.
            if (!last_chunk && to == text.size() && from > 0) {
                break;
            }
            const QString cluster = text.mid(from, to - from);
            const std::size_t points = code_points_in(cluster, cluster.size());
            if (cluster == QStringLiteral("\n")) {
                scan_at_ += points;
                row_starts_.push_back(scan_at_);
                scan_x_ = 0;
            } else {
                qreal advance = cluster_advance(cluster, scan_x_);
                if (scan_x_ + advance > width_ && scan_at_ > row_starts_.back()) {
                    row_starts_.push_back(scan_at_);
                    scan_x_ = 0;
                    advance = cluster_advance(cluster, 0);
                }
                scan_x_ += advance;
                scan_at_ += points;
            }
            from = to;
        }
    }
}

}  // namespace window
