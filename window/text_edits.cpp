#include "text_edits.h"

#include "text_model.h"
#include "text_rows.h"
#include "text_units.h"

#include <QAccessible>
#include <QAccessibleTextInsertEvent>
#include <QWidget>

#include <algorithm>

namespace window {

namespace {

// Of a long change, a screen reader hears only the beginning come or go: an event carries its
// text to every listener on the accessibility bus, whose messages are bounded.
constexpr std::size_t accessible_text_limit = 65536;

}  // namespace

std::u32string with_line_feeds(std::u32string_view text) {
    std::u32string lines;
    lines.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') {
            continue;
        }
        lines += c == U'\r' || c == U'\u2028' || c == U'\u2029' ? U'\n' : c;
    }
    return lines;
}

std::size_t TextEdits::replace(std::size_t start, std::size_t end, std::u32string_view typed) {
    std::u32string lines;
    std::u32string_view text = typed;
    if (std::ranges::any_of(
            typed, [](char32_t c) { return c == U'\r' || c == U'\u2028' || c == U'\u2029'; })) {
        lines = with_line_feeds(typed);
        text = lines;
    }
    end = std::min(end, model_.size());
    start = std::min(start, end);
    const bool announce = QAccessible::isActive();
    const QString removed =
        announce && start < end
            ? text_of(model_, start, std::min(end, start + accessible_text_limit))
            : QString();
    model_.replace(start, end - start, text);  // all or nothing
    rows_.content_changed(start, end - start, text.size());
    if (announce) {
        const auto at = static_cast<int>(utf16_offset(model_, start));
        if (start < end) {
            QAccessibleTextRemoveEvent event(&owner_, at, removed);
            QAccessible::updateAccessibility(&event);
        }
        if (!text.empty()) {
            QAccessibleTextInsertEvent inserted(
                &owner_, at,
                to_qstring(std::u32string_view(text).substr(0, accessible_text_limit)));
            QAccessible::updateAccessibility(&inserted);
        }
    }
    return start + text.size();
}

std::vector<std::span<std::uint8_t>> TextEdits::begin_assign(std::u32string_view table,
                                                             std::size_t count) {
    const bool announce = QAccessible::isActive() && !model_.empty();
    const QString removed = announce ? text_of(model_, 0, accessible_text_limit) : QString();
    auto runs = model_.assign_indices(table, count);  // all or nothing
    if (announce) {
        QAccessibleTextRemoveEvent event(&owner_, 0, removed);
        QAccessible::updateAccessibility(&event);
    }
    return runs;
}

void TextEdits::end_assign() {
    if (QAccessible::isActive() && !model_.empty()) {
        QAccessibleTextInsertEvent inserted(&owner_, 0, text_of(model_, 0, accessible_text_limit));
        QAccessible::updateAccessibility(&inserted);
    }
}

void TextEdits::caret_moved(std::size_t caret) const {
    if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent event(&owner_, static_cast<int>(utf16_offset(model_, caret)));
        QAccessible::updateAccessibility(&event);
    }
}

}  // namespace window
