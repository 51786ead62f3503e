#include "text_area_accessible.h"

#include "text_area.h"
#include "text_model.h"
#include "text_units.h"

#include <QAccessibleWidget>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace window {

namespace {

// Offsets are UTF-16 units, as in Qt's own text widgets; its AT-SPI bridge passes them on as
// they are, and text_units converts them to the area's code points. Qt takes them as int: past
// its range every offset reads as the largest int, which the area's largest content never
// reaches.
//
// No reply is longer than reply_limit characters: at up to 4 bytes each in UTF-8 that stays
// far below the accessibility bus's message limit (a reply over it, about 128 MiB, takes the
// program off the bus), and it is more than a screen reader reads at once. Longer items (the
// whole text, a long paragraph) come in pieces on a fixed grid of that size, so that a reader
// goes on with the piece after, as from any item.
constexpr std::size_t reply_limit = std::size_t{1} << 20;
constexpr std::size_t context = 256;  // code points either side for word and sentence ends

struct Span {
    std::size_t start;
    std::size_t end;
};

class TextAreaAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    explicit TextAreaAccessible(TextArea* area)
        : QAccessibleWidget(area, QAccessible::EditableText), area_(area) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        if (type == QAccessible::EditableTextInterface) {
            return static_cast<QAccessibleEditableTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }

    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Value ? QString() : QAccessibleWidget::text(kind);
    }

    // QAccessibleTextInterface
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index == 0 && area_->has_selection()) {
            *start = units(area_->selection_start());
            *end = units(area_->selection_end());
        }
    }
    int selectionCount() const override { return area_->has_selection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override { area_->set_caret(area_->caret()); }
    void setSelection(int, int start, int end) override {
        area_->set_caret(position(start));
        area_->set_caret(position(end, start <= end ? Rounding::up : Rounding::down), true);
    }
    int cursorPosition() const override { return units(area_->caret()); }
    void setCursorPosition(int offset) override { area_->set_caret(position(offset)); }
    QString text(int start, int end) const override {
        if (end <= start) {
            return {};
        }
        const std::size_t from = position(start);
        return area_->text_of(from, std::min(position(end, Rounding::up), from + reply_limit));
    }
    int characterCount() const override { return units(size()); }
    QRect characterRect(int offset) const override {
        const QRect local = area_->character_rect(position(offset));
        return {area_->viewport()->mapToGlobal(local.topLeft()), local.size()};
    }
    int offsetAtPoint(const QPoint& point) const override {
        return units(area_->position_at(area_->viewport()->mapFromGlobal(point)));
    }
    void scrollToSubstring(int start, int) override { area_->set_caret(position(start)); }
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return {};
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                         int* end) const override {
        return reply(span_at(position(offset), boundary), start, end);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                             int* end) const override {
        const Span current = span_at(position(offset), boundary);
        if (current.start == 0) {
            return reply({0, 0}, start, end);
        }
        // The item holding the character before; a line feed belongs to the line it ends.
        return reply(span_at(current.start - 1, boundary), start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                            int* end) const override {
        const Span current = span_at(position(offset), boundary);
        std::size_t next = current.end;
        // Lines and paragraphs end before their line feed; the next one starts after it.
        const bool by_lines =
            boundary == QAccessible::LineBoundary || boundary == QAccessible::ParagraphBoundary;
        if (by_lines && next < size() && area_->model().at(next) == U'\n') {
            ++next;
        }
        if (next >= size() || next == current.start) {
            return reply({size(), size()}, start, end);
        }
        return reply(span_at(next, boundary), start, end);
    }

    // QAccessibleEditableTextInterface
    void deleteText(int start, int end) override {
        area_->remove_text(position(start), position(end, Rounding::up));
    }
    void insertText(int offset, const QString& text) override {
        area_->set_caret(position(offset));
        area_->insert_text(text.toStdU32String());
    }
    void replaceText(int start, int end, const QString& text) override {
        setSelection(0, start, end);
        area_->insert_text(text.toStdU32String());
    }

private:
    std::size_t size() const { return area_->model().size(); }
    // An offset inside a surrogate pair names the pair's character, or, ending a span, what is
    // after it.
    std::size_t position(int offset, Rounding rounding = Rounding::down) const {
        return position_of_utf16(area_->model(), std::max(0, offset), rounding);
    }
    int units(std::size_t position) const { return qt_int(utf16_offset(area_->model(), position)); }

    QString reply(Span span, int* start, int* end) const {
        *start = units(span.start);
        *end = units(span.end);
        return area_->text_of(span.start, span.end);
    }

    // The grid piece of reply_limit characters holding `at`.
    Span piece_at(std::size_t at) const {
        const std::size_t first = at / reply_limit * reply_limit;
        return {first, std::min(size(), first + reply_limit)};
    }

    // The item of kind `boundary` holding code point `at`, in code points.
    Span span_at(std::size_t at, QAccessible::TextBoundaryType boundary) const {
        at = std::min(at, size());
        switch (boundary) {
            case QAccessible::CharBoundary:
                return {at, std::min(at + 1, size())};
            case QAccessible::LineBoundary: {
                const std::size_t row = area_->row_of(at);
                return {area_->row_start(row), area_->row_end(row)};
            }
            case QAccessible::WordBoundary:
                return found_around(at, QTextBoundaryFinder::Word);
            case QAccessible::SentenceBoundary:
                return found_around(at, QTextBoundaryFinder::Sentence);
            case QAccessible::ParagraphBoundary: {
                // Between line feeds, looked for only within the piece, which bounds the work.
                const Span piece = piece_at(at);
                const QString before = area_->text_of(piece.start, at);
                const QString after = area_->text_of(at, piece.end);
                const qsizetype feed_before = before.lastIndexOf(u'\n');
                const qsizetype feed_after = after.indexOf(u'\n');
                return {feed_before < 0 ? piece.start
                                        : piece.start + code_points_in(before, feed_before + 1),
                        feed_after < 0 ? piece.end : at + code_points_in(after, feed_after)};
            }
            case QAccessible::NoBoundary:
            default:
                return piece_at(at);
        }
    }

    // Word or sentence ends as QTextBoundaryFinder finds them in the text around `at`.
    Span found_around(std::size_t at, QTextBoundaryFinder::BoundaryType type) const {
        const std::size_t begin = at > context ? at - context : 0;
        const QString before = area_->text_of(begin, at);
        const QString local = before + area_->text_of(at, at + context);
        QTextBoundaryFinder finder(type, local);
        finder.setPosition(before.size());
        const qsizetype previous =
            finder.isAtBoundary() ? finder.position() : finder.toPreviousBoundary();
        finder.setPosition(before.size());
        const qsizetype next = finder.toNextBoundary();
        return {begin + code_points_in(local, std::max<qsizetype>(0, previous)),
                begin + code_points_in(local, next < 0 ? local.size() : next)};
    }

    TextArea* area_;
};

}  // namespace

QAccessibleInterface* text_area_accessible(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String(TextArea::staticMetaObject.className())) {
        if (auto* area = qobject_cast<TextArea*>(object)) {
            return new TextAreaAccessible(area);
        }
    }
    return nullptr;
}

}  // namespace window
