#include "text_edits.h"

#include "clipboard_data.h"
#include "text_model.h"
#include "text_rows.h"
#include "text_units.h"

#include <QAccessible>
#include <QAccessibleTextInsertEvent>
#include <QGuiApplication>
#include <QWidget>

#include <algorithm>
#include <new>

namespace window {

namespace {

// Of a long change, a screen reader hears only the beginning come or go: an event carries its
// text to every listener on the accessibility bus, whose messages are bounded.
constexpr std::size_t accessible_text_limit = 65536;

// The area refuses a content beyond its largest as it refuses one that finds no memory, so that
// no offset of it overflows Qt's int.
void check_fits(std::size_t kept, std::size_t added) {
    if (added > largest_content - std::min(kept, largest_content)) {
        throw std::bad_alloc();
    }
}

bool is_line_end(char32_t c) {
    return c == U'\r' || c == U'\u2028' || c == U'\u2029';
}

}  // namespace

std::u32string with_line_feeds(std::u32string_view text) {
    std::u32string lines;
    lines.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') {
            continue;
        }
        lines += is_line_end(c) ? U'\n' : c;
    }
    return lines;
}

TextEdits::~TextEdits() {
    try {
        freeze_primary();
    } catch (const std::bad_alloc&) {
        // What cannot be copied is no longer offered: a program that asks is refused.
        primary_->forget();
    }
}

TextEdits::Announcement TextEdits::announcement(std::size_t start, std::size_t end,
                                                std::u32string_view inserted) const {
    if (!QAccessible::isActive()) {
        return {};
    }
    return {utf16_offset(model_, start),
            start < end ? text_of(model_, start, std::min(end, start + accessible_text_limit))
                        : QString(),
            to_qstring(inserted.substr(0, accessible_text_limit))};
}

void TextEdits::freeze_primary() {
    if (primary_) {
        primary_->freeze();  // all or nothing: it stays live when memory runs out
        primary_ = nullptr;
    }
}

void TextEdits::contents_change(std::size_t from, std::size_t removed, std::size_t added,
                                const Announcement& heard) noexcept {
    rows_.content_changed(from, removed, added);
    announce(heard, removed > 0, added > 0);
}

void TextEdits::announce(const Announcement& heard, bool removed, bool added) const noexcept {
    if (!QAccessible::isActive()) {
        return;
    }
    // An event that finds no memory goes unheard; the change stands.
    try {
        const int at = qt_int(heard.at);
        if (removed) {
            QAccessibleTextRemoveEvent event(&owner_, at, heard.removed);
            QAccessible::updateAccessibility(&event);
        }
        if (added) {
            QAccessibleTextInsertEvent event(&owner_, at, heard.inserted);
            QAccessible::updateAccessibility(&event);
        }
    } catch (const std::bad_alloc&) {
    }
}

std::size_t TextEdits::replace(std::size_t start, std::size_t end, std::u32string_view typed) {
    std::u32string lines;
    std::u32string_view text = typed;
    if (std::ranges::any_of(typed, is_line_end)) {
        lines = with_line_feeds(typed);
        text = lines;
    }
    end = std::min(end, model_.size());
    start = std::min(start, end);
    check_fits(model_.size() - (end - start), text.size());
    const Announcement heard = announcement(start, end, text);
    freeze_primary();
    model_.replace(start, end - start, text);
    contents_change(start, end - start, text.size(), heard);
    return start + text.size();
}

std::size_t TextEdits::move(std::size_t start, std::size_t end, std::size_t to) {
    end = std::min(end, model_.size());
    start = std::min(start, end);
    to = std::min(to, model_.size());
    if (to >= start && to <= end) {
        return end;
    }
    // Inserted first, so that a move that finds no memory loses nothing; the removal after it
    // cannot fail.
    const std::u32string text = model_.slice(start, end - start);
    const Announcement inserted = announcement(to, to, text);
    Announcement removed = announcement(start, end, U"");
    const std::size_t length = text.size();
    const std::size_t removed_at = to < start ? start + length : start;
    if (to < start) {
        removed.at += utf16_length(text);
    }
    freeze_primary();
    model_.insert(to, text);
    contents_change(to, 0, length, inserted);
    model_.remove(removed_at, length);
    contents_change(removed_at, length, 0, removed);
    return to < start ? to + length : to;
}

void TextEdits::assign(std::u32string_view text) {
    check_fits(0, text.size());
    const Announcement heard = announcement(0, model_.size(), text);
    freeze_primary();
    const bool removed = !model_.empty();
    model_.assign(text);
    // A new table: its characters are measured anew.
    rows_.relayout(rows_.font(), rows_.width());
    announce(heard, removed, !text.empty());
}

std::vector<std::span<std::uint8_t>> TextEdits::begin_assign(std::u32string_view table,
                                                             std::size_t count) {
    check_fits(0, count);
    const Announcement heard = announcement(0, model_.size(), U"");
    freeze_primary();
    const bool removed = !model_.empty();
    auto runs = model_.assign_indices(table, count);
    rows_.relayout(rows_.font(), rows_.width());
    announce(heard, removed, false);
    return runs;
}

void TextEdits::end_assign() noexcept {
    try {
        rows_.index_ahead();  // a generated text pays for its rows once, not at the next key
        if (!model_.empty()) {
            announce(announcement(0, 0, model_.slice(0, accessible_text_limit)), false, true);
        }
    } catch (const std::bad_alloc&) {
        // The rows are indexed as far as they are looked at, and the announcement goes unheard.
    }
}

void TextEdits::offer_primary(std::size_t start, std::size_t end) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (start >= end || !clipboard->supportsSelection()) {
        return;
    }
    // Read only when a program asks, so that a selection step costs nothing at any length.
    const QPointer<ClipboardData> replaced = primary_;
    primary_ = ClipboardData::live(model_, start, end);
    put_on_clipboard(primary_, QClipboard::Selection);
    if (replaced) {
        replaced->forget();
    }
}

void TextEdits::caret_moved(std::size_t caret) const {
    if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent event(&owner_, qt_int(utf16_offset(model_, caret)));
        QAccessible::updateAccessibility(&event);
    }
}

}  // namespace window
