#include "count_field.h"

#include "clipboard_data.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QValidator>

#include <algorithm>
#include <new>
#include <optional>

namespace window {

namespace {

// Code points in `text`: a surrogate pair counts once.
qsizetype code_points(QStringView text) {
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i, ++count) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        }
    }
    return count;
}

// Takes every text that fits as it is. QLineEdit undoes an edit the validator finds Invalid as a
// whole, so an edit that no check before it caught is refused whole too.
class CapacityValidator : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString& text, int&) const override {
        return code_points(text) > count_field_capacity ? Invalid : Acceptable;
    }
};

QClipboard& clipboard() {
    return *QGuiApplication::clipboard();
}

// At least how many code points the text of `data` holds, measured without converting it where
// its form allows: the output area's own copy knows its length, and UTF-8 from another program
// holds at least one code point for each byte that starts one.
// Runs `edit`; one that finds no memory changes nothing more and only beeps.
template <typename Edit>
void guarded(Edit edit) {
    try {
        edit();
    } catch (const std::bad_alloc&) {
        QApplication::beep();
    }
}

std::optional<std::size_t> text_length(const QMimeData* data) {
    if (data == nullptr) {
        return std::nullopt;
    }
    if (const auto* ours = qobject_cast<const ClipboardData*>(data)) {
        return ours->length();
    }
    const QString utf8_type = QStringLiteral("text/plain;charset=utf-8");
    if (!data->hasFormat(utf8_type)) {
        return std::nullopt;
    }
    const QByteArray bytes = data->data(utf8_type);
    return static_cast<std::size_t>(std::ranges::count_if(
        bytes, [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }));
}

class RefusalNote : public QLabel {
public:
    // The text and the parent come only once this is a RefusalNote: an accessibility event they
    // send makes Qt pick and keep the interface, which must be the one for a notification.
    RefusalNote(CountField& field, QWidget& window) : field_(field) {
        setObjectName("num_chars_note");
        setParent(&window);
        setText(count_field_refusal());
        setAccessibleName(text());
        // Drawn over the top of the output area, so it looks like a tooltip, not like the text.
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::ToolTipBase);
        setForegroundRole(QPalette::ToolTipText);
        setFrameShape(QFrame::Box);
        setMargin(2);
        hide();
        connect(&field, &QLineEdit::inputRejected, this, &RefusalNote::appear);
        connect(&field, &QLineEdit::textEdited, this, &RefusalNote::disappear);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress ||
            (event->type() == QEvent::KeyPress && !is_modifier(*static_cast<QKeyEvent*>(event)))) {
            disappear();
        }
        return QLabel::eventFilter(watched, event);
    }

private:
    static bool is_modifier(const QKeyEvent& event) {
        return (event.key() >= Qt::Key_Shift && event.key() <= Qt::Key_ScrollLock) ||
               event.key() == Qt::Key_AltGr;
    }

    void appear() {
        resize(sizeHint());
        QPoint place = field_.mapTo(parentWidget(), QPoint(0, field_.height() + 2));
        place.setX(std::clamp(place.x(), 0, std::max(0, parentWidget()->width() - width())));
        move(place);
        raise();
        if (!isVisible()) {
            show();
            // Installed only now: the key or click that caused the refusal has been seen.
            QCoreApplication::instance()->installEventFilter(this);
        }
    }

    void disappear() {
        if (isVisible()) {
            QCoreApplication::instance()->removeEventFilter(this);
            hide();
        }
    }

    CountField& field_;
};

QAccessibleInterface* refusal_note_accessible(const QString&, QObject* object) {
    auto* note = dynamic_cast<RefusalNote*>(object);
    return note == nullptr ? nullptr : new QAccessibleWidget(note, QAccessible::Notification);
}

}  // namespace

QString count_field_refusal() {
    return QStringLiteral("Не принято: в поле помещается не больше %1 символов.")
        .arg(count_field_capacity);
}

CountField::CountField(QWidget* parent) : QLineEdit(parent) {
    setValidator(new CapacityValidator(this));
    // A code point more than the field holds, in UTF-16 units: QLineEdit cuts a longer edit to a
    // text the validator refuses, rather than keeping it cut short.
    setMaxLength(2 * (count_field_capacity + 1));
    // setText, which a screen reader's insertion goes through, keeps a text cut short where the
    // validator finds it too long: the text before it comes back whole.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& now) {
        if (code_points(now) <= count_field_capacity) {
            accepted_ = now;
        } else {
            setText(accepted_);
        }
    });
}

bool CountField::fits(const QString& inserted, bool replaces_selection) {
    const qsizetype room = count_field_capacity - code_points(text()) +
                           (replaces_selection ? code_points(selectedText()) : 0);
    // A code point is one or two UTF-16 units, so a long text needs no counting.
    const bool fitting =
        inserted.size() <= room || (inserted.size() <= 2 * room && code_points(inserted) <= room);
    if (!fitting) {
        emit inputRejected();
    }
    return fitting;
}

bool CountField::data_fits(const QMimeData* data, bool replaces_selection) {
    // A text too long to read in the memory left is refused as a long one; the field keeps no
    // copy of what it refused.
    try {
        if (const std::optional<std::size_t> length = text_length(data);
            length && *length > std::size_t{count_field_capacity}) {
            emit inputRejected();
            return false;
        }
        return fits(data != nullptr ? data->text() : QString(), replaces_selection);
    } catch (const std::bad_alloc&) {
        emit inputRejected();
        return false;
    }
}

void CountField::paste_if_it_fits() {
    guarded([&] {
        if (data_fits(clipboard().mimeData(), true)) {
            paste();
        }
    });
}

void CountField::keyPressEvent(QKeyEvent* event) {
    guarded([&] {
        bool refused = false;
        if (!isReadOnly() && event->matches(QKeySequence::Paste)) {
            // As QLineEdit does, Ctrl+Shift+Insert pastes the X selection.
            const bool selection =
                event->key() == Qt::Key_Insert &&
                event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) &&
                clipboard().supportsSelection();
            refused = !data_fits(
                clipboard().mimeData(selection ? QClipboard::Selection : QClipboard::Clipboard),
                true);
        } else if (!isReadOnly() && !event->text().isEmpty() && event->text().front().isPrint()) {
            refused = !fits(event->text(), true);
        }
        if (refused) {
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
    });
}

void CountField::mouseReleaseEvent(QMouseEvent* event) {
    guarded([&] {
        // QLineEdit drops the selection, then pastes the X selection at the caret.
        if (event->button() == Qt::MiddleButton && !isReadOnly() &&
            clipboard().supportsSelection() &&
            !data_fits(clipboard().mimeData(QClipboard::Selection), false)) {
            event->accept();
            return;
        }
        QLineEdit::mouseReleaseEvent(event);
    });
}

void CountField::dropEvent(QDropEvent* event) {
    guarded([&] {
        // QLineEdit drops the selection, then inserts the text at the drop point. A refused drop
        // is ignored, so that a source that moves its text keeps it.
        if (!isReadOnly() && event->mimeData()->hasText() && !data_fits(event->mimeData(), false)) {
            event->setDropAction(Qt::IgnoreAction);
            event->ignore();
            QDragLeaveEvent leave;
            QLineEdit::dragLeaveEvent(&leave);  // hides the drop caret
            return;
        }
        QLineEdit::dropEvent(event);
    });
}

void CountField::contextMenuEvent(QContextMenuEvent* event) {
    guarded([&] {
        // Qt's menu reads the clipboard's whole text to tell whether Paste has anything to take.
        QMenu* menu = createStandardContextMenu();
        const QString paste_label = QLineEdit::tr("&Paste");
        for (QAction* action : menu->actions()) {
            if (action->text().section(u'\t', 0, 0) == paste_label) {
                disconnect(action, &QAction::triggered, this, nullptr);
                connect(action, &QAction::triggered, this, &CountField::paste_if_it_fits);
            }
        }
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    });
}

QLabel* add_refusal_note(CountField& field, QWidget& window) {
    static const bool accessible = [] {
        QAccessible::installFactory(refusal_note_accessible);
        return true;
    }();
    (void)accessible;
    return new RefusalNote(field, window);
}

}  // namespace window
