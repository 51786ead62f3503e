#pragma once

#include <cstddef>

namespace window {

class TextModel;

// Where the caret goes by clusters and words; positions are code points of the model, and only
// a window of text around a position is looked at.

// The end of the grapheme cluster at `position`, and the start of the one before it.
std::size_t next_cluster(const TextModel& model, std::size_t position);
std::size_t previous_cluster(const TextModel& model, std::size_t position);

// The end of the word at or after `position`, and the start of the word at or before it.
std::size_t next_word(const TextModel& model, std::size_t position);
std::size_t previous_word(const TextModel& model, std::size_t position);

struct TextSpan {
    std::size_t start = 0;
    std::size_t end = 0;
};
// The word (or the run between words) that `position` falls in, as a double-click selects it.
TextSpan word_at(const TextModel& model, std::size_t position);

}  // namespace window
