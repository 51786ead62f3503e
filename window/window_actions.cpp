#include "window_actions.h"

#include "clipboard_data.h"
#include "text_area.h"
#include "text_units.h"

#include "core/character_sets.h"
#include "core/text_generation.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScopeGuard>

#include <new>

namespace window {

namespace {

// A line for a screen reader. Each line is a new one: readers keep an object's name, and Qt
// 6.4 tells them of a new name without the name.
class Notice : public QWidget {
public:
    // The text and the parent come only once this is a Notice: an accessibility event they send
    // makes Qt pick and keep the interface, which must be the one for a notification.
    Notice(QWidget& window, const QString& text) {
        setObjectName("notice");
        setParent(&window);
        setAccessibleName(text);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(0, 0, 0, 0);
        show();  // tells the reader
    }
};

// Orca speaks an object that shows only when it is a notification (or a tooltip); an alert it
// reads only once it takes the focus, which would move the user away from the control.
QAccessibleInterface* notice_accessible(const QString&, QObject* object) {
    auto* notice = dynamic_cast<Notice*>(object);
    return notice == nullptr ? nullptr : new QAccessibleWidget(notice, QAccessible::Notification);
}

}  // namespace

Announcer::Announcer(QWidget& window) : QObject(&window), window_(window) {
    static const bool accessible = [] {
        QAccessible::installFactory(notice_accessible);
        return true;
    }();
    (void)accessible;
}

void Announcer::announce(const QString& text) noexcept {
    if (!QAccessible::isActive()) {
        return;
    }
    delete last_;  // read by now, or cut short by this one
    try {
        last_ = new Notice(window_, text);
    } catch (const std::bad_alloc&) {
        // The line goes unheard; what the action did stands.
    }
}

void replace_output(TextArea& text_output, std::u32string_view text) {
    text_output.set_text(text);
}

void generate_text(const QComboBox& alphabet_menu, const QLineEdit& num_chars_entry,
                   TextArea& text_output, Announcer& announcer) {
    QString heard;
    const bool done = text_output.guarded([&] {
        const std::string key = alphabet_menu.currentText().toStdString();
        const auto count = core::parse_count(num_chars_entry.text().toStdU32String());
        if (!count || *count > core::max_count) {
            const auto message =
                !count ? core::invalid_count_message : core::too_large_count_message;
            replace_output(text_output, message);
            heard = to_qstring(message);
            return;
        }
        if (*count <= 0) {
            replace_output(text_output, U"");
        } else {
            const auto characters = core::find_character_set(key);
            // Ten million characters take about a tenth of a second to draw.
            const bool slow = *count >= 10'000'000;
            if (slow) {
                QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            }
            const auto restore = qScopeGuard([slow] {
                if (slow) {
                    QGuiApplication::restoreOverrideCursor();
                }
            });
            // The draw writes straight into the area's storage, a byte per character, in order.
            const auto n = static_cast<std::uint32_t>(characters.size());
            for (const auto run :
                 text_output.begin_replace(characters, static_cast<std::size_t>(*count))) {
                core::draw_indices(run, n, core::random_source());
            }
            text_output.end_replace();
        }
        heard = QStringLiteral("Сгенерировано символов: %1.").arg(text_output.model().size());
    });
    announcer.announce(done ? heard : to_qstring(TextArea::memory_fault_message));
}

void copy_to_clipboard(TextArea& text_output, Announcer& announcer) {
    // The clipboard gets a copy of the text that it converts only when a program asks for it.
    const bool done = text_output.guarded([&] {
        if (!put_text_on_clipboard(text_output.model(), 0, text_output.model().size())) {
            throw std::bad_alloc();  // reported as any other fault
        }
    });
    QCoreApplication::processEvents();
    announcer.announce(
        done ? QStringLiteral("Скопировано в буфер символов: %1.").arg(text_output.model().size())
             : to_qstring(TextArea::memory_fault_message));
}

void show_help(TextArea& text_output, Announcer& announcer) {
    const bool done = text_output.guarded([&] { replace_output(text_output, core::help_text()); });
    announcer.announce(done ? QStringLiteral("Показана справка.")
                            : to_qstring(TextArea::memory_fault_message));
}

}  // namespace window
