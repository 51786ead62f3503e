#pragma once

#include <cstddef>

namespace window {

class TextModel;

// Where the caret goes by clusters, words and lines, by the rules of the toolkit's own editors;
// positions are code points of the model. Only a bounded stretch of text around a position is
// looked at, except that a line end is searched for as far as it is: a cluster longer than a few
// thousand characters (a base with as many marks) is crossed in steps of that length.

// The end of the grapheme cluster at `position`, and the start of the one before it.
std::size_t next_cluster(const TextModel& model, std::size_t position);
std::size_t previous_cluster(const TextModel& model, std::size_t position);

// Where Ctrl+Right and Ctrl+Left go: past a word or a run of punctuation and the spaces after
// it, stopping at a line feed; a word longer than 65,536 characters ends the move there.
std::size_t next_word(const TextModel& model, std::size_t position);
std::size_t previous_word(const TextModel& model, std::size_t position);

// The start of the word that `position` is in or after, and the end of the word or run of
// punctuation that starts at `position`, as a double click finds them.
std::size_t start_of_word(const TextModel& model, std::size_t position);
std::size_t end_of_word(const TextModel& model, std::size_t position);

struct TextSpan {
    std::size_t start = 0;
    std::size_t end = 0;
};
// What a double click at `position` selects.
TextSpan word_at(const TextModel& model, std::size_t position);

// The start and the end (before its line feed) of the line that holds `position`.
std::size_t line_start(const TextModel& model, std::size_t position);
std::size_t line_end(const TextModel& model, std::size_t position);

}  // namespace window
