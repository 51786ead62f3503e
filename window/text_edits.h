#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace window {

class TextModel;
class TextRows;

// `text` with each CR LF, CR, line separator and paragraph separator made one line feed, the
// only line end the area knows, as QPlainTextEdit takes them.
std::u32string with_line_feeds(std::u32string_view text);

// The one path every change of the area's content takes: the storage, then the rows, then what
// assistive technology hears. The view moves its caret after each by what these return.
class TextEdits {
public:
    TextEdits(QWidget& owner, TextModel& model, TextRows& rows)
        : owner_(owner), model_(model), rows_(rows) {}

    // Replaces the characters from `start` to `end` with `text`, its line ends made line feeds;
    // returns where the inserted text ends.
    std::size_t replace(std::size_t start, std::size_t end, std::u32string_view text);

    // Replaces the whole content with `count` characters of `table`, whose indices the caller
    // writes into the runs, in order; end_assign() then announces the new content.
    std::vector<std::span<std::uint8_t>> begin_assign(std::u32string_view table, std::size_t count);
    void end_assign();

    // Tells assistive technology where the caret now is.
    void caret_moved(std::size_t caret) const;

private:
    QWidget& owner_;
    TextModel& model_;
    TextRows& rows_;
};

}  // namespace window
