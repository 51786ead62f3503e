#include "text_area_accessible.h"

#include "text_area.h"

#include <QAccessibleWidget>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace window {

namespace {

// Offsets are counted in code points, as the area counts them; for the sets' characters, all
// in the Basic Multilingual Plane, they are also the UTF-16 offsets that Qt's bridge expects.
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
            *start = static_cast<int>(area_->selection_start());
            *end = static_cast<int>(area_->selection_end());
        }
    }
    int selectionCount() const override { return area_->has_selection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override { area_->set_caret(area_->caret()); }
    void setSelection(int, int start, int end) override {
        area_->set_caret(clamped(start));
        area_->set_caret(clamped(end), true);
    }
    int cursorPosition() const override { return static_cast<int>(area_->caret()); }
    void setCursorPosition(int position) override { area_->set_caret(clamped(position)); }
    QString text(int start, int end) const override {
        return area_->text_of(clamped(start), clamped(end));
    }
    int characterCount() const override { return static_cast<int>(area_->model().size()); }
    QRect characterRect(int offset) const override {
        const QRect local = area_->character_rect(clamped(offset));
        return {area_->viewport()->mapToGlobal(local.topLeft()), local.size()};
    }
    int offsetAtPoint(const QPoint& point) const override {
        return static_cast<int>(area_->position_at(area_->viewport()->mapFromGlobal(point)));
    }
    void scrollToSubstring(int start, int) override { area_->set_caret(clamped(start)); }
    QString attributes(int offset, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        (void)offset;
        return {};
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                         int* end) const override {
        const std::size_t at = clamped(offset);
        std::size_t from = at;
        std::size_t to = std::min(at + 1, area_->model().size());
        switch (boundary) {
            case QAccessible::LineBoundary: {
                const std::size_t row = area_->row_of(at);
                from = area_->row_start(row);
                to = area_->row_end(row);
                break;
            }
            case QAccessible::WordBoundary:
            case QAccessible::SentenceBoundary:
            case QAccessible::ParagraphBoundary: {
                const std::size_t begin = at > 256 ? at - 256 : 0;
                const QString local = area_->text_of(begin, at + 256);
                const auto type = boundary == QAccessible::WordBoundary
                                      ? QTextBoundaryFinder::Word
                                      : QTextBoundaryFinder::Sentence;
                QTextBoundaryFinder finder(type, local);
                finder.setPosition(static_cast<qsizetype>(at - begin));
                const qsizetype before =
                    finder.isAtBoundary() ? finder.position() : finder.toPreviousBoundary();
                finder.setPosition(static_cast<qsizetype>(at - begin));
                const qsizetype after = finder.toNextBoundary();
                from = begin + static_cast<std::size_t>(std::max<qsizetype>(0, before));
                to = begin + static_cast<std::size_t>(after < 0 ? local.size() : after);
                break;
            }
            case QAccessible::NoBoundary:
                from = 0;
                to = area_->model().size();
                break;
            default:
                break;
        }
        *start = static_cast<int>(from);
        *end = static_cast<int>(to);
        return area_->text_of(from, to);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                             int* end) const override {
        int current_start = 0;
        int current_end = 0;
        textAtOffset(offset, boundary, &current_start, &current_end);
        if (current_start == 0) {
            *start = *end = 0;
            return {};
        }
        return textAtOffset(current_start - 1, boundary, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                            int* end) const override {
        int current_start = 0;
        int current_end = 0;
        textAtOffset(offset, boundary, &current_start, &current_end);
        if (current_end >= characterCount()) {
            *start = *end = characterCount();
            return {};
        }
        return textAtOffset(current_end, boundary, start, end);
    }

    // QAccessibleEditableTextInterface
    void deleteText(int start, int end) override {
        area_->remove_text(clamped(start), clamped(end));
    }
    void insertText(int offset, const QString& text) override {
        area_->set_caret(clamped(offset));
        area_->insert_text(text.toStdU32String());
    }
    void replaceText(int start, int end, const QString& text) override {
        setSelection(0, start, end);
        area_->insert_text(text.toStdU32String());
    }

private:
    std::size_t clamped(int offset) const {
        return std::min(static_cast<std::size_t>(std::max(0, offset)), area_->model().size());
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
