#include "text_area.h"

#include "text_area_accessible.h"

#include <QAccessible>
#include <QAccessibleTextInsertEvent>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace window {

namespace {

constexpr int margin = 4;             // around the text, as QPlainTextEdit's document margin
constexpr std::size_t context = 256;  // characters either side of the caret for boundaries
constexpr qsizetype accessible_text_limit = 65536;

QString to_qstring(std::u32string_view text) {
    return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
}

std::u32string to_u32(const QString& text) {
    return text.toStdU32String();
}

// The UTF-16 length of code points, as QTextLayout and the input method count.
qsizetype utf16_length(std::u32string_view text) {
    return std::ranges::count_if(text, [](char32_t c) { return c >= 0x10000; }) +
           static_cast<qsizetype>(text.size());
}

// How many code points the first `units` UTF-16 units of `text` hold.
std::size_t code_points_in(const QString& text, qsizetype units) {
    std::size_t points = 0;
    for (qsizetype i = 0; i < units && i < text.size(); ++i) {
        if (!text[i].isLowSurrogate()) {
            ++points;
        }
    }
    return points;
}

bool is_mark_or_format(char32_t c) {
    switch (QChar::category(c)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
            return true;
        default:
            return false;
    }
}

// A character that takes exactly one cell when the font's advance for it is the cell's.
bool may_be_one_cell(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
        return false;
    }
    const QChar::Category category = QChar::category(c);
    if (is_mark_or_format(c) || category == QChar::Other_Control ||
        category == QChar::Separator_Line || category == QChar::Separator_Paragraph) {
        return false;
    }
    const QChar::Direction direction = QChar::direction(c);
    return direction != QChar::DirR && direction != QChar::DirAL;
}

// Whether a grapheme cluster may go on past `c` into what follows it.
bool joins_after(char32_t c) {
    return c == U'\r' || QChar::category(c) == QChar::Other_Format ||
           (c >= 0x1100 && c <= 0x115F) || (c >= 0xA960 && c <= 0xA97F) || c == 0x0D4E ||
           (c >= 0x111C2 && c <= 0x111C3) || c == 0x1193F || c == 0x11941 || c == 0x11A3A ||
           (c >= 0x11A84 && c <= 0x11A89) || c == 0x11D46;
}

// Whether `c` may continue the cluster before it.
bool joins_before(char32_t c) {
    return is_mark_or_format(c) || (c >= 0x1160 && c <= 0x11FF) || (c >= 0xD7B0 && c <= 0xD7FF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x1F1E6 && c <= 0x1F1FF) ||
           (c >= 0x1F3FB && c <= 0x1F3FF) || c == 0xFF9E || c == 0xFF9F;
}

// Whether a cluster boundary lies before `position` whatever the text around it: the finder
// can start or end there and still find every boundary between as in the whole text.
bool certain_boundary(const TextModel& text, std::size_t position) {
    return position == 0 || position >= text.size() ||
           (!joins_before(text.at(position)) && !joins_after(text.at(position - 1)));
}

constexpr std::size_t cluster_context = 64;

QString slice_of(const TextModel& text, std::size_t start, std::size_t end) {
    return to_qstring(text.slice(start, end - start));
}

}  // namespace

std::size_t next_cluster(const TextModel& text, std::size_t position) {
    if (position >= text.size()) {
        return text.size();
    }
    std::size_t end = std::min(text.size(), position + cluster_context);
    while (!certain_boundary(text, end)) {
        ++end;
    }
    const QString around = slice_of(text, position, end);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, around);
    const qsizetype next = finder.toNextBoundary();
    return position +
           std::max<std::size_t>(1, code_points_in(around, next < 0 ? around.size() : next));
}

std::size_t previous_cluster(const TextModel& text, std::size_t position) {
    position = std::min(position, text.size());
    if (position == 0) {
        return 0;
    }
    std::size_t from = position > cluster_context ? position - cluster_context : 0;
    while (!certain_boundary(text, from)) {
        --from;
    }
    const QString around = slice_of(text, from, position);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, around);
    finder.toEnd();
    const qsizetype previous = finder.toPreviousBoundary();
    return from + code_points_in(around, previous < 0 ? 0 : previous);
}

namespace {

// The characters at which the toolkit's word moves stop, besides spaces.
bool is_word_separator(char32_t c) {
    return c < 0x80 && std::u32string_view(U".,?!@#$:;-<>[](){}=/+%&^*'\"`~|\\").find(c) !=
                           std::u32string_view::npos;
}

bool is_space(char32_t c) {
    return c != U'\n' && QChar::isSpace(c);
}

// How far one word move may look; a longer word ends the move at this distance.
constexpr std::size_t word_context = std::size_t{1} << 16;

}  // namespace

std::size_t next_word(const TextModel& text, std::size_t position) {
    const std::size_t size = text.size();
    if (position >= size) {
        return size;
    }
    if (text.at(position) == U'\n') {
        return position + 1;
    }
    const std::size_t limit = std::min(size, position + word_context);
    const auto stops = [&](std::size_t at) { return at >= limit || text.at(at) == U'\n'; };
    if (is_word_separator(text.at(position))) {
        while (!stops(++position) && is_word_separator(text.at(position))) {
        }
    } else {
        while (!stops(position) && !is_space(text.at(position)) &&
               !is_word_separator(text.at(position))) {
            ++position;
        }
    }
    while (!stops(position) && is_space(text.at(position))) {
        ++position;
    }
    return position < limit || certain_boundary(text, position) ? position
                                                                : next_cluster(text, position);
}

std::size_t previous_word(const TextModel& text, std::size_t position) {
    position = std::min(position, text.size());
    if (position == 0) {
        return 0;
    }
    if (text.at(position - 1) == U'\n') {
        return position - 1;
    }
    const std::size_t limit = position > word_context ? position - word_context : 0;
    const auto stops = [&](std::size_t at) { return at <= limit || text.at(at - 1) == U'\n'; };
    while (!stops(position) && is_space(text.at(position - 1))) {
        --position;
    }
    if (!stops(position) && is_word_separator(text.at(position - 1))) {
        while (!stops(--position) && is_word_separator(text.at(position - 1))) {
        }
    } else {
        while (!stops(position) && !is_space(text.at(position - 1)) &&
               !is_word_separator(text.at(position - 1))) {
            --position;
        }
    }
    return position > limit || certain_boundary(text, position)
               ? position
               : previous_cluster(text, next_cluster(text, position));
}

std::size_t start_of_word(const TextModel& text, std::size_t position) {
    position = std::min(position, text.size());
    const bool line_start = position == 0 || text.at(position - 1) == U'\n';
    const bool line_end = position == text.size() || text.at(position) == U'\n';
    if (line_start || (line_end && (is_space(text.at(position - 1)) ||
                                    is_word_separator(text.at(position - 1))))) {
        return position;
    }
    return previous_word(text, line_end ? position : next_cluster(text, position));
}

std::size_t end_of_word(const TextModel& text, std::size_t position) {
    const std::size_t limit = std::min(text.size(), position + word_context);
    const auto in_line = [&](std::size_t at) { return at < limit && text.at(at) != U'\n'; };
    if (in_line(position) && is_word_separator(text.at(position))) {
        while (in_line(++position) && is_word_separator(text.at(position))) {
        }
    } else {
        while (in_line(position) && !is_space(text.at(position)) &&
               !is_word_separator(text.at(position))) {
            ++position;
        }
    }
    return position < limit || certain_boundary(text, position) ? position
                                                                : next_cluster(text, position);
}

std::size_t line_start(const TextModel& text, std::size_t position) {
    position = std::min(position, text.size());
    while (position > 0 && text.at(position - 1) != U'\n') {
        --position;
    }
    return position;
}

std::size_t line_end(const TextModel& text, std::size_t position) {
    while (position < text.size() && text.at(position) != U'\n') {
        ++position;
    }
    return position;
}

namespace {

// Whether a key event carries text to insert, as the toolkit's editors take it: format
// characters always, else printable, private-use and supplementary characters and tabs, unless
// Ctrl is held without Alt (which with Ctrl is AltGr on some layouts).
bool is_typed_text(const QKeyEvent& event) {
    const QString text = event.text();
    if (text.isEmpty()) {
        return false;
    }
    const QChar c = text.front();
    if (c.category() == QChar::Other_Format) {
        return true;
    }
    const auto modifiers = event.modifiers();
    if (modifiers == Qt::ControlModifier ||
        modifiers == (Qt::ShiftModifier | Qt::ControlModifier)) {
        return false;
    }
    return c.isPrint() || c.category() == QChar::Other_PrivateUse ||
           (c.isHighSurrogate() && text.size() > 1 && text[1].isLowSurrogate()) || c == u'\t';
}

// The clipboard's copy of the text, converted to a QString only when a program asks for it.
class LazyText : public QMimeData {
public:
    explicit LazyText(TextModel text) : text_(std::move(text)) {}

    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    bool hasFormat(const QString& type) const override {
        return type == QStringLiteral("text/plain");
    }

protected:
    QVariant retrieveData(const QString& type, QMetaType) const override {
        if (type != QStringLiteral("text/plain")) {
            return {};
        }
        QString text;
        text.reserve(static_cast<qsizetype>(text_.size()));
        constexpr std::size_t block = 1 << 16;
        for (std::size_t done = 0; done < text_.size(); done += block) {
            text += to_qstring(text_.slice(done, block));
        }
        return text;
    }

private:
    TextModel text_;
};

}  // namespace

TextArea::TextArea(QWidget* parent) : QAbstractScrollArea(parent) {
    static const bool accessible = [] {
        QAccessible::installFactory(text_area_accessible);
        return true;
    }();
    (void)accessible;
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    relayout();
}

TextArea::~TextArea() = default;

void TextArea::set_text(std::u32string_view text) {
    begin_replace(U"", 0);
    model_.assign(text);
    end_replace();
}

std::vector<std::span<std::uint8_t>> TextArea::begin_replace(std::u32string_view table,
                                                             std::size_t count) {
    // A screen reader hears the old content go; of a long one, only its beginning is sent.
    if (QAccessible::isActive() && !model_.empty()) {
        QAccessibleTextRemoveEvent removed(this, 0, text_of(0, accessible_text_limit));
        QAccessible::updateAccessibility(&removed);
    }
    return model_.assign_indices(table, count);
}

void TextArea::end_replace() {
    caret_ = anchor_ = 0;
    clicking_ = Unit::character;
    caret_after_row_end_ = false;
    goal_x_ = -1;
    top_row_ = 0;
    preedit_.clear();
    relayout();
    if (QAccessible::isActive() && !model_.empty()) {
        QAccessibleTextInsertEvent inserted(this, 0, text_of(0, accessible_text_limit));
        QAccessible::updateAccessibility(&inserted);
    }
    notify_caret();
}

QString TextArea::text_of(std::size_t start, std::size_t end) const {
    start = std::min(start, model_.size());
    end = std::clamp(end, start, model_.size());
    return to_qstring(model_.slice(start, end - start));
}

QMimeData* TextArea::content_as_mime() const {
    return new LazyText(model_);
}

void TextArea::set_caret(std::size_t position, bool keep_anchor) {
    clicking_ = Unit::character;
    move_caret(std::min(position, model_.size()), keep_anchor);
}

void TextArea::select_all() {
    anchor_ = 0;
    caret_ = model_.size();
    caret_after_row_end_ = false;
    ensure_caret_visible();
    selection_to_primary();
    notify_caret();
}

std::size_t TextArea::row_count() const {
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

bool TextArea::row_exists(std::size_t row) const {
    if (monospaced_) {
        return row < row_count();
    }
    extend_index(row + 1, 0);
    return row < row_starts_.size();
}

std::size_t TextArea::row_start(std::size_t row) const {
    if (monospaced_) {
        return std::min(row * columns_, model_.size());
    }
    extend_index(row + 1, 0);
    return row_starts_[std::min(row, row_starts_.size() - 1)];
}

std::size_t TextArea::row_end(std::size_t row) const {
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

std::size_t TextArea::existing_row(std::size_t row) const {
    if (row_exists(row)) {
        return row;
    }
    return row_count() - 1;  // the index is complete now
}

std::size_t TextArea::row_of(std::size_t position) const {
    std::size_t row = 0;
    if (monospaced_) {
        row = std::min(position / columns_, row_count() - 1);
    } else {
        extend_index(0, position);
        row = static_cast<std::size_t>(
            std::upper_bound(row_starts_.begin(), row_starts_.end(), position) -
            row_starts_.begin() - 1);
    }
    // At a wrap the position is both the end of one row and the start of the next.
    const bool at_wrap = row > 0 && position == row_start(row) && row_end(row - 1) == position;
    if (at_wrap && (caret_after_row_end_ || position == model_.size())) {
        --row;
    }
    return row;
}

qreal TextArea::text_width() const {
    return std::max<qreal>(1, viewport()->width() - 2 * margin);
}

int TextArea::row_height() const {
    return std::max(1, QFontMetrics(font()).lineSpacing());
}

int TextArea::visible_rows() const {
    return std::max(1, (viewport()->height() - 2 * margin) / row_height());
}

qreal TextArea::cluster_advance(const QString& cluster, qreal x) const {
    if (cluster == QStringLiteral("\t")) {
        const qreal stop = 8 * QFontMetricsF(font()).horizontalAdvance(u' ');
        return (std::floor(x / stop) + 1) * stop - x;
    }
    if (cluster.size() != 1) {
        return QFontMetricsF(font()).horizontalAdvance(cluster);
    }
    // Most clusters are one character: measured once, then looked up.
    const char16_t c = cluster[0].unicode();
    if (advances_.empty()) {
        advances_.assign(0x10000, std::numeric_limits<qreal>::quiet_NaN());
    }
    if (std::isnan(advances_[c])) {
        advances_[c] = QFontMetricsF(font()).horizontalAdvance(cluster);
    }
    return advances_[c];
}

void TextArea::relayout() {
    const QFontMetricsF metrics(font());
    advances_.clear();
    const std::u32string& table = model_.table();
    cell_ = metrics.horizontalAdvance(table.empty() ? QStringLiteral("0")
                                                    : to_qstring(table.substr(0, 1)));
    monospaced_ = table_is_one_cell();
    measured_table_ = model_.table().size();
    columns_ = std::max<std::size_t>(1, static_cast<std::size_t>(text_width() / cell_));
    restart_index(0);
    top_row_ = std::min(top_row_, row_count() - 1);
    viewport()->update();
}

void TextArea::restart_index(std::size_t row) {
    row_starts_.resize(std::min(row + 1, std::max<std::size_t>(1, row_starts_.size())));
    if (row_starts_.empty()) {
        row_starts_.push_back(0);
    }
    scan_at_ = row_starts_.back();
    scan_x_ = 0;
}

void TextArea::extend_index(std::size_t rows, std::size_t position) const {
    const std::size_t size = model_.size();
    const qreal width = text_width();
    constexpr std::size_t chunk = 4096;
    const auto enough = [&] {
        return row_starts_.size() >= rows && (position == 0 || row_starts_.back() > position);
    };
    while (scan_at_ < size && !enough()) {
        const bool last_chunk = size - scan_at_ <= chunk;
        const QString text = text_of(scan_at_, scan_at_ + chunk);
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
                if (scan_x_ + advance > width && scan_at_ > row_starts_.back()) {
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

bool TextArea::table_is_one_cell() const {
    const QFontMetricsF metrics(font());
    return model_.is_narrow() && std::ranges::all_of(model_.table(), [&](char32_t c) {
               return may_be_one_cell(c) &&
                      metrics.horizontalAdvance(to_qstring(std::u32string(1, c))) == cell_;
           });
}

void TextArea::content_changed(std::size_t from) {
    // The table only grows between assigns: only a grown one needs measuring again.
    const bool table_unchanged = model_.is_narrow() && model_.table().size() == measured_table_;
    if (monospaced_ && (table_unchanged || table_is_one_cell())) {
        measured_table_ = model_.table().size();
        top_row_ = std::min(top_row_, row_count() - 1);
        viewport()->update();
        return;
    }
    if (monospaced_) {
        relayout();
        return;
    }
    // Rows before the one holding the character before the edit keep their breaks; the rest is
    // indexed again as far as it is looked at.
    const std::size_t before = from > 0 ? from - 1 : 0;
    const auto found = std::upper_bound(row_starts_.begin(), row_starts_.end(), before);
    restart_index(
        static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, found - row_starts_.begin() - 1)));
    top_row_ = std::min(top_row_, row_count() - 1);
    viewport()->update();
}

int TextArea::lay_out_row(QTextLayout& layout, std::size_t row, bool preedit) const {
    const std::size_t start = row_start(row);
    const std::size_t end = row_end(row);
    layout.setText(text_of(start, end));
    layout.setFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(8 * QFontMetricsF(font()).horizontalAdvance(u' '));
    const bool composing = preedit && !preedit_.isEmpty() && row == row_of(caret_);
    if (composing) {
        // Text being composed may not fit the row: it goes on below, as in the toolkit's editors.
        option.setWrapMode(QTextOption::WrapAnywhere);
        layout.setPreeditArea(static_cast<int>(utf16_length(model_.slice(start, caret_ - start))),
                              preedit_);
    }
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(composing ? text_width() : std::numeric_limits<int>::max() / 256);
        line.setPosition(QPointF(0, lines * row_height()));
        ++lines;
        if (!composing) {
            break;
        }
    }
    layout.endLayout();
    return std::max(1, lines);
}

void TextArea::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const int height = row_height();
    const std::size_t caret_row = row_of(caret_);
    const std::size_t selected_from = selection_start();
    const std::size_t selected_to = selection_end();
    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));
    painter.setPen(palette().color(QPalette::Text));
    for (std::size_t row = top_row_, y = margin, lines = 1;
         row_exists(row) && static_cast<int>(y) < viewport()->height();
         ++row, y += height * lines) {
        QTextLayout layout;
        lines = static_cast<std::size_t>(lay_out_row(layout, row, true));
        const std::size_t start = row_start(row);
        const std::size_t end = row_end(row);
        QList<QTextLayout::FormatRange> ranges;
        if (selected_from < end && selected_to > start) {
            const std::size_t from = std::max(selected_from, start);
            const std::size_t to = std::min(selected_to, end);
            const auto first = static_cast<int>(utf16_length(model_.slice(start, from - start)));
            const auto length = static_cast<int>(utf16_length(model_.slice(from, to - from)));
            ranges.append({first, length, selected});
        }
        if (!preedit_.isEmpty() && row == caret_row) {
            QTextCharFormat underlined;
            underlined.setFontUnderline(true);
            const auto at = static_cast<int>(utf16_length(model_.slice(start, caret_ - start)));
            ranges.append({at, static_cast<int>(preedit_.size()), underlined});
        }
        const QPointF origin(margin, static_cast<qreal>(y));
        layout.draw(&painter, origin, ranges);
        if (row == caret_row && hasFocus() && caret_shown_) {
            int at = static_cast<int>(utf16_length(model_.slice(start, caret_ - start)));
            if (!preedit_.isEmpty()) {
                at += static_cast<int>(preedit_.size());
            }
            layout.drawCursor(&painter, origin, at, 1);
        }
    }
}

void TextArea::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    const std::size_t first = row_start(top_row_);
    relayout();
    top_row_ = row_of(first);
}

void TextArea::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        relayout();
    }
}

std::size_t TextArea::position_at(QPoint point) const {
    const int height = row_height();
    const int offset = point.y() < margin ? -1 : (point.y() - margin) / height;
    std::size_t row = 0;
    if (offset < 0 && top_row_ == 0 && point.y() < 0) {
        return 0;  // above the text
    }
    if (offset < 0) {
        row = top_row_ > 0 ? top_row_ - 1 : 0;
    } else if (!row_exists(top_row_ + static_cast<std::size_t>(offset))) {
        return model_.size();  // below the text
    } else {
        row = top_row_ + static_cast<std::size_t>(offset);
    }
    QTextLayout layout;
    lay_out_row(layout, row, false);
    const QTextLine line = layout.lineAt(0);
    const int units = line.isValid() ? line.xToCursor(point.x() - margin) : 0;
    return row_start(row) + code_points_in(layout.text(), units);
}

QRect TextArea::character_rect(std::size_t position) const {
    position = std::min(position, model_.size());
    const std::size_t row = row_of(position);
    QTextLayout layout;
    lay_out_row(layout, row, false);
    const QTextLine line = layout.lineAt(0);
    const std::size_t start = row_start(row);
    const auto units = static_cast<int>(utf16_length(model_.slice(start, position - start)));
    const qreal x = line.isValid() ? line.cursorToX(units) : 0;
    const qreal next = line.isValid() && position < row_end(row)
                           ? line.cursorToX(static_cast<int>(
                                 utf16_length(model_.slice(start, next_cluster(position) - start))))
                           : x + 1;
    const auto y =
        (static_cast<int>(row) - static_cast<int>(std::min(row, top_row_))) * row_height() + margin;
    return {static_cast<int>(std::min(x, next)) + margin, row < top_row_ ? -row_height() : y,
            std::max(1, static_cast<int>(std::abs(next - x))), row_height()};
}

QRect TextArea::caret_rect() const {
    QRect rect = character_rect(caret_);
    rect.setWidth(1);
    return rect;
}

void TextArea::scroll_to_row(std::size_t row) {
    const auto shown = static_cast<std::size_t>(visible_rows());
    const auto last_top = [&] { return row_count() > shown ? row_count() - shown : 0; };
    top_row_ = std::min(row, last_top());
    if (!row_exists(top_row_ + shown - 1)) {
        top_row_ = std::min(top_row_, last_top());  // the estimate was high: now it is exact
    }
    viewport()->update();
    updateMicroFocus();
}

void TextArea::ensure_caret_visible() {
    const std::size_t row = row_of(caret_);
    const auto shown = static_cast<std::size_t>(visible_rows());
    if (row < top_row_) {
        top_row_ = row;
    } else if (row >= top_row_ + shown) {
        top_row_ = row - shown + 1;
    }
    viewport()->update();
}

void TextArea::move_caret(std::size_t position, bool keep_anchor) {
    caret_ = position;
    if (!keep_anchor) {
        anchor_ = position;
    }
    ensure_caret_visible();
    restart_blink();
    if (keep_anchor) {
        selection_to_primary();
    }
    notify_caret();
}

std::size_t TextArea::next_cluster(std::size_t position) const {
    return window::next_cluster(model_, position);
}

std::size_t TextArea::previous_cluster(std::size_t position) const {
    return window::previous_cluster(model_, position);
}

std::size_t TextArea::next_word(std::size_t position) const {
    return window::next_word(model_, position);
}

std::size_t TextArea::previous_word(std::size_t position) const {
    return window::previous_word(model_, position);
}

void TextArea::select_range(std::size_t anchor, std::size_t caret) {
    caret_after_row_end_ = false;
    goal_x_ = -1;
    anchor_ = std::min(anchor, model_.size());
    move_caret(std::min(caret, model_.size()), true);
}

void TextArea::extend_by_words(std::size_t position, int x) {
    const auto [first, last] = clicked_;
    if (position >= first && position <= last) {
        select_range(first, last);
        return;
    }
    // As the toolkit does: only over a word, and to whichever of its ends is nearer.
    const std::size_t start = start_of_word(model_, position);
    const std::size_t end = start == position ? start : end_of_word(model_, start);
    if (end == start || row_of(start) != row_of(end)) {
        return;
    }
    const int start_x = character_rect(start).left();
    const int end_x = character_rect(end).left();
    if (x < start_x || x > end_x) {
        return;
    }
    select_range(position < last ? last : first, x - start_x < end_x - x ? start : end);
}

void TextArea::extend_by_lines(std::size_t position) {
    const auto [first, last] = clicked_;
    if (position >= first && position <= last) {
        select_range(first, last);
    } else if (position < first) {
        select_range(last, line_start(model_, position));
    } else {
        const std::size_t end = line_end(model_, position);
        select_range(first, end < model_.size() ? end + 1 : end);
    }
}

void TextArea::drag_to(QPoint point) {
    const std::size_t position = position_at(point);
    if (clicking_ == Unit::word) {
        extend_by_words(position, point.x());
    } else if (clicking_ == Unit::line) {
        extend_by_lines(position);
    } else {
        caret_after_row_end_ = false;
        goal_x_ = -1;
        move_caret(position, true);
    }
}

void TextArea::insert_text(std::u32string_view text) {
    std::size_t at = caret_;
    if (has_selection()) {
        at = selection_start();
        remove_text(selection_start(), selection_end());
    }
    model_.insert(at, text);
    content_changed(at);
    if (QAccessible::isActive()) {
        QAccessibleTextInsertEvent inserted(this, static_cast<int>(at), to_qstring(text));
        QAccessible::updateAccessibility(&inserted);
    }
    caret_after_row_end_ = false;
    goal_x_ = -1;
    clicking_ = Unit::character;
    move_caret(at + text.size(), false);
}

void TextArea::remove_text(std::size_t start, std::size_t end) {
    end = std::min(end, model_.size());
    if (start >= end) {
        return;
    }
    const QString removed = QAccessible::isActive() ? text_of(start, end) : QString();
    model_.remove(start, end - start);
    content_changed(start);
    if (QAccessible::isActive()) {
        QAccessibleTextRemoveEvent event(this, static_cast<int>(start), removed);
        QAccessible::updateAccessibility(&event);
    }
    caret_after_row_end_ = false;
    goal_x_ = -1;
    clicking_ = Unit::character;
    move_caret(start, false);
}

void TextArea::delete_selection() {
    remove_text(selection_start(), selection_end());
}

void TextArea::copy() const {
    if (has_selection()) {
        QGuiApplication::clipboard()->setText(text_of(selection_start(), selection_end()));
    }
}

void TextArea::cut() {
    copy();
    delete_selection();
}

void TextArea::paste(bool from_selection) {
    const QString text = QGuiApplication::clipboard()->text(from_selection ? QClipboard::Selection
                                                                           : QClipboard::Clipboard);
    if (!text.isEmpty()) {
        insert_text(to_u32(text));
    }
}

void TextArea::selection_to_primary() const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (has_selection() && clipboard->supportsSelection()) {
        clipboard->setText(text_of(selection_start(), selection_end()), QClipboard::Selection);
    }
}

void TextArea::restart_blink() {
    caret_shown_ = true;
    const int period = QGuiApplication::styleHints()->cursorFlashTime();
    if (period > 0 && hasFocus()) {
        blink_.start(period / 2, this);
    } else {
        blink_.stop();
    }
    viewport()->update();
}

void TextArea::notify_caret() {
    // The input method places its candidate window by the caret.
    updateMicroFocus();
    if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent event(this, static_cast<int>(caret_));
        QAccessible::updateAccessibility(&event);
    }
}

bool TextArea::event(QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab && !(key->modifiers() & ~Qt::KeypadModifier)) {
            keyPressEvent(key);
            return true;
        }
    }
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key == QKeySequence::Copy || key == QKeySequence::Paste || key == QKeySequence::Cut ||
            key == QKeySequence::SelectAll) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TextArea::keyPressEvent(QKeyEvent* event) {
    const auto row_move = [&](std::ptrdiff_t rows, bool keep) {
        const std::size_t row = row_of(caret_);
        if (goal_x_ < 0) {
            goal_x_ = caret_rect().x() - margin;
        }
        const auto target = existing_row(static_cast<std::size_t>(
            std::max(static_cast<std::ptrdiff_t>(row) + rows, std::ptrdiff_t{0})));
        QTextLayout layout;
        lay_out_row(layout, target, false);
        const QTextLine line = layout.lineAt(0);
        const int units = line.isValid() ? line.xToCursor(goal_x_) : 0;
        const std::size_t position = row_start(target) + code_points_in(layout.text(), units);
        caret_after_row_end_ = position == row_end(target) && row_exists(target + 1) &&
                               row_start(target + 1) == position;
        const qreal goal = goal_x_;
        move_caret(position, keep);
        goal_x_ = goal;
    };
    const auto to = [&](std::size_t position, bool keep) {
        caret_after_row_end_ = false;
        goal_x_ = -1;
        move_caret(position, keep);
    };
    const auto page = static_cast<std::ptrdiff_t>(visible_rows());
    const std::size_t size = model_.size();
    const std::size_t row = row_of(caret_);

    if (event == QKeySequence::SelectAll) {
        select_all();
    } else if (event == QKeySequence::Copy ||
               (event->key() == Qt::Key_Insert && event->modifiers() == Qt::ControlModifier)) {
        copy();
    } else if (event == QKeySequence::Cut ||
               (event->key() == Qt::Key_Delete && event->modifiers() == Qt::ShiftModifier)) {
        cut();
    } else if (event == QKeySequence::Paste ||
               (event->key() == Qt::Key_Insert && event->modifiers() == Qt::ShiftModifier)) {
        paste();
    } else if (event == QKeySequence::MoveToNextChar || event == QKeySequence::SelectNextChar) {
        const bool keep = event == QKeySequence::SelectNextChar;
        to(has_selection() && !keep ? selection_end() : next_cluster(caret_), keep);
    } else if (event == QKeySequence::MoveToPreviousChar ||
               event == QKeySequence::SelectPreviousChar) {
        const bool keep = event == QKeySequence::SelectPreviousChar;
        to(has_selection() && !keep ? selection_start() : previous_cluster(caret_), keep);
    } else if (event == QKeySequence::MoveToNextWord || event == QKeySequence::SelectNextWord) {
        to(next_word(caret_), event == QKeySequence::SelectNextWord);
    } else if (event == QKeySequence::MoveToPreviousWord ||
               event == QKeySequence::SelectPreviousWord) {
        to(previous_word(caret_), event == QKeySequence::SelectPreviousWord);
    } else if (event == QKeySequence::MoveToStartOfLine ||
               event == QKeySequence::SelectStartOfLine) {
        to(row_start(row), event == QKeySequence::SelectStartOfLine);
    } else if (event == QKeySequence::MoveToEndOfLine || event == QKeySequence::SelectEndOfLine) {
        to(row_end(row), event == QKeySequence::SelectEndOfLine);
    } else if (event == QKeySequence::MoveToStartOfDocument ||
               event == QKeySequence::SelectStartOfDocument) {
        to(0, event == QKeySequence::SelectStartOfDocument);
    } else if (event == QKeySequence::MoveToEndOfDocument ||
               event == QKeySequence::SelectEndOfDocument) {
        to(size, event == QKeySequence::SelectEndOfDocument);
    } else if (event == QKeySequence::SelectNextLine && !row_exists(row + 1)) {
        to(size, true);  // on the last row, as far as it goes
    } else if (event == QKeySequence::SelectPreviousLine && row == 0) {
        to(0, true);
    } else if (event == QKeySequence::MoveToNextLine || event == QKeySequence::SelectNextLine) {
        row_move(1, event == QKeySequence::SelectNextLine);
    } else if (event == QKeySequence::MoveToPreviousLine ||
               event == QKeySequence::SelectPreviousLine) {
        row_move(-1, event == QKeySequence::SelectPreviousLine);
    } else if (event == QKeySequence::MoveToNextPage || event == QKeySequence::SelectNextPage) {
        scroll_to_row(top_row_ + static_cast<std::size_t>(page));
        row_move(page, event == QKeySequence::SelectNextPage);
    } else if (event == QKeySequence::MoveToPreviousPage ||
               event == QKeySequence::SelectPreviousPage) {
        scroll_to_row(top_row_ > static_cast<std::size_t>(page)
                          ? top_row_ - static_cast<std::size_t>(page)
                          : 0);
        row_move(-page, event == QKeySequence::SelectPreviousPage);
    } else if (event == QKeySequence::DeleteStartOfWord) {
        has_selection() ? delete_selection() : remove_text(previous_word(caret_), caret_);
    } else if (event == QKeySequence::DeleteEndOfWord) {
        has_selection() ? delete_selection() : remove_text(caret_, next_word(caret_));
    } else if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
        // One code point, so that a mark can be corrected on its own.
        has_selection() ? delete_selection() : remove_text(caret_ > 0 ? caret_ - 1 : 0, caret_);
    } else if (event == QKeySequence::Delete) {
        has_selection() ? delete_selection() : remove_text(caret_, next_cluster(caret_));
    } else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
               !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
        insert_text(U"\n");
    } else if (is_typed_text(*event)) {
        insert_text(to_u32(event->text()));
    } else {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TextArea::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    const std::size_t position = position_at(point);
    if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
        caret_after_row_end_ = false;
        move_caret(position, false);
        paste(true);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        return;
    }
    dragging_ = true;
    if (triple_click_.isActive() &&
        (point - triple_point_).manhattanLength() < QApplication::startDragDistance()) {
        // The third click selects the line with its line feed, as the toolkit's editors do.
        triple_click_.stop();
        const std::size_t start = line_start(model_, position);
        const std::size_t end = line_end(model_, position);
        clicked_ = {start, end < model_.size() ? end + 1 : end};
        clicking_ = Unit::line;
        select_range(clicked_.first, clicked_.second);
        return;
    }
    drag_point_ = point;
    if (event->modifiers() == Qt::ShiftModifier) {
        drag_to(point);
        return;
    }
    clicking_ = Unit::character;
    caret_after_row_end_ = false;
    goal_x_ = -1;
    move_caret(position, false);
}

void TextArea::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_ || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    drag_point_ = event->position().toPoint();
    const bool outside = drag_point_.y() < 0 || drag_point_.y() > viewport()->height();
    if (outside && !drag_scroll_.isActive()) {
        drag_scroll_.start(50, this);
    } else if (!outside) {
        drag_scroll_.stop();
    }
    drag_to(drag_point_);
}

void TextArea::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && dragging_) {
        dragging_ = false;
        drag_scroll_.stop();
        ensure_caret_visible();
        selection_to_primary();
        notify_caret();
    }
}

void TextArea::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const std::size_t position = position_at(event->position().toPoint());
    const std::size_t start = start_of_word(model_, position);
    clicked_ = {start, end_of_word(model_, start)};
    if (line_start(model_, position) == line_end(model_, position)) {
        clicked_ = {position, position};
    }
    clicking_ = Unit::word;
    dragging_ = true;
    select_range(clicked_.first, clicked_.second);
    triple_point_ = event->position().toPoint();
    triple_click_.start(QApplication::doubleClickInterval(), this);
}

void TextArea::wheelEvent(QWheelEvent* event) {
    const int pixels = !event->pixelDelta().isNull()
                           ? event->pixelDelta().y()
                           : event->angleDelta().y() * 3 * row_height() / 120;
    wheel_pixels_ += pixels;
    const int rows = wheel_pixels_ / row_height();
    wheel_pixels_ -= rows * row_height();
    if (rows > 0) {
        scroll_to_row(top_row_ > static_cast<std::size_t>(rows)
                          ? top_row_ - static_cast<std::size_t>(rows)
                          : 0);
    } else if (rows < 0) {
        scroll_to_row(top_row_ + static_cast<std::size_t>(-rows));
    }
    event->accept();
}

void TextArea::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    // Qt's own words for these, in the language of its installed translation.
    const auto add = [&](const char* text, QKeySequence::StandardKey key, bool enabled,
                         auto action) {
        QString label = QCoreApplication::translate("QWidgetTextControl", text);
        if (const QKeySequence shortcut(key); !shortcut.isEmpty()) {
            label += u'\t' + shortcut.toString(QKeySequence::NativeText);
        }
        QAction* item = menu.addAction(label, this, action);
        item->setEnabled(enabled);
    };
    const bool selection = has_selection();
    // The area keeps no undo; the entries stay, greyed, where users of any editor look for them.
    add("&Undo", QKeySequence::Undo, false, [] {});
    add("&Redo", QKeySequence::Redo, false, [] {});
    menu.addSeparator();
    add("Cu&t", QKeySequence::Cut, selection, [this] { cut(); });
    add("&Copy", QKeySequence::Copy, selection, [this] { copy(); });
    add("&Paste", QKeySequence::Paste, !QGuiApplication::clipboard()->text().isEmpty(),
        [this] { paste(); });
    add("Delete", QKeySequence::UnknownKey, selection, [this] { delete_selection(); });
    menu.addSeparator();
    add("Select All", QKeySequence::SelectAll, !model_.empty(), [this] { select_all(); });
    menu.exec(event->globalPos());
}

std::size_t TextArea::moved_by_units(std::size_t position, qsizetype units) const {
    position = std::min(position, model_.size());
    const auto count = static_cast<std::size_t>(units < 0 ? -units : units);
    if (units < 0) {
        const std::size_t from = position > count ? position - count : 0;
        const QString before = text_of(from, position);
        return from + code_points_in(before, std::max<qsizetype>(
                                                 0, before.size() - static_cast<qsizetype>(count)));
    }
    return position + code_points_in(text_of(position, position + count), units);
}

void TextArea::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        if (event->replacementLength() > 0) {
            // The range counts UTF-16 units from the caret, as the surrounding text given out.
            const std::size_t from = moved_by_units(caret_, event->replacementStart());
            remove_text(from, moved_by_units(from, event->replacementLength()));
        }
        insert_text(to_u32(event->commitString()));
    }
    preedit_ = event->preeditString();
    viewport()->update();
    updateMicroFocus();
    event->accept();
}

QVariant TextArea::inputMethodQuery(Qt::InputMethodQuery query) const {
    // The input method sees a window of text around the caret, never the whole content.
    const std::size_t from = caret_ > context ? caret_ - context : 0;
    const auto local = [&](std::size_t position) {
        return static_cast<int>(utf16_length(model_.slice(from, position - from)));
    };
    switch (query) {
        case Qt::ImEnabled:
            return true;
        case Qt::ImCursorRectangle:
            return caret_rect().translated(viewport()->pos());  // in the area's coordinates
        case Qt::ImFont:
            return font();
        case Qt::ImCursorPosition:
            return local(caret_);
        case Qt::ImAnchorPosition:
            return local(std::clamp(anchor_, from, caret_ + context));
        case Qt::ImSurroundingText:
            return text_of(from, caret_ + context);
        case Qt::ImCurrentSelection:
            return text_of(selection_start(),
                           std::min(selection_end(), selection_start() + context));
        case Qt::ImHints:
            return static_cast<int>(Qt::ImhMultiLine);
        default:
            return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void TextArea::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    restart_blink();
}

void TextArea::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    blink_.stop();
    viewport()->update();
}

void TextArea::timerEvent(QTimerEvent* event) {
    if (event->timerId() == blink_.timerId()) {
        caret_shown_ = !caret_shown_;
        viewport()->update();
    } else if (event->timerId() == drag_scroll_.timerId()) {
        if (drag_point_.y() < 0 && top_row_ > 0) {
            scroll_to_row(top_row_ - 1);
        } else if (drag_point_.y() > viewport()->height()) {
            scroll_to_row(top_row_ + 1);
        }
        // The caret follows to the row at the edge, which is in view.
        const int last_row = margin + (visible_rows() - 1) * row_height();
        drag_to({drag_point_.x(), std::clamp(drag_point_.y(), margin, last_row)});
    } else if (event->timerId() == triple_click_.timerId()) {
        triple_click_.stop();
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

}  // namespace window
