#pragma once

#include <QPointer>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace window {

class ClipboardData;
class TextModel;
class TextRows;

// `text` with each CR LF, CR, line separator and paragraph separator made one line feed, the
// only line end the area knows, as QPlainTextEdit takes them.
std::u32string with_line_feeds(std::u32string_view text);

// The one path every change of the area's content takes. Each change is all or nothing: what it
// needs (its text, the primary selection's own copy, what a screen reader hears) is made first,
// then the storage changes, which either completes or throws std::bad_alloc having changed
// nothing; what follows cannot fail. The rows, then assistive technology, hear it as Qt's
// contentsChange(from, removed, added). The view moves its caret after each by what these return.
class TextEdits {
public:
    TextEdits(QWidget& owner, TextModel& model, TextRows& rows)
        : owner_(owner), model_(model), rows_(rows) {}
    // Gives the primary selection its own copy, or when memory runs out, takes it back.
    ~TextEdits();
    TextEdits(const TextEdits&) = delete;
    TextEdits& operator=(const TextEdits&) = delete;

    // Replaces the characters from `start` to `end` with `text`, its line ends made line feeds;
    // returns where the inserted text ends.
    std::size_t replace(std::size_t start, std::size_t end, std::u32string_view text);
    // Moves the characters from `start` to `end` to `to`, a position of the content as it stands
    // (within them: nothing changes); returns where the moved text ends.
    std::size_t move(std::size_t start, std::size_t end, std::size_t to);
    // Makes the content exactly `text`.
    void assign(std::u32string_view text);

    // Makes the content `count` characters of `table`, whose indices the caller writes into the
    // runs, in order; end_assign() then indexes the rows ahead and announces the new content.
    std::vector<std::span<std::uint8_t>> begin_assign(std::u32string_view table, std::size_t count);
    void end_assign() noexcept;

    // Offers characters [start, end) as the X primary selection, read as the content stands
    // until the next change.
    void offer_primary(std::size_t start, std::size_t end);

    // Tells assistive technology where the caret now is.
    void caret_moved(std::size_t caret) const;

private:
    // What assistive technology hears of one change, made before it.
    struct Announcement {
        qsizetype at = 0;  // in UTF-16 units
        QString removed;
        QString inserted;
    };
    Announcement announcement(std::size_t start, std::size_t end,
                              std::u32string_view inserted) const;
    // Gives the primary selection its own copy of what it reads, before a change.
    void freeze_primary();
    // After the storage changed: the rows, then assistive technology. Never throws.
    void contents_change(std::size_t from, std::size_t removed, std::size_t added,
                         const Announcement& heard) noexcept;
    // Tells assistive technology what was removed, what inserted; an event that finds no memory
    // goes unheard.
    void announce(const Announcement& heard, bool removed, bool added) const noexcept;

    QWidget& owner_;
    TextModel& model_;
    TextRows& rows_;
    QPointer<ClipboardData> primary_;  // while it reads the content as it stands
};

}  // namespace window
