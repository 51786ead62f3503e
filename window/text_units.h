#pragma once

#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

namespace window {

class TextModel;

// The area counts positions in code points; QTextLayout, QTextBoundaryFinder, input methods and
// Qt's accessibility bridge count UTF-16 units. Every conversion between the two goes through here.

// The most characters the area holds: at two UTF-16 units each at most, every UTF-16 offset of
// its text still fits the int that Qt's text interfaces take.
constexpr std::size_t largest_content = 1'000'000'000;

// A UTF-16 offset or length as Qt's int API takes it, clamped to its range.
int qt_int(qsizetype units);

// Every character as it is, a leading U+FEFF too (QString::fromUcs4 takes it for a byte order
// mark and drops it).
QString to_qstring(std::u32string_view text);
std::u32string to_u32(const QString& text);

// The characters from `start` to `end` (both clamped to the text) as UTF-16.
QString text_of(const TextModel& model, std::size_t start, std::size_t end);

// How many UTF-16 units the code points of `text` take.
qsizetype utf16_length(std::u32string_view text);
// How many UTF-16 units the model's characters from `start` to `end` take.
qsizetype utf16_length(const TextModel& model, std::size_t start, std::size_t end);

// Where a UTF-16 offset inside a surrogate pair goes: to the pair's character (down) or past it
// (up), as the move that gave it goes.
enum class Rounding { down, up };

// How many code points the first `units` UTF-16 units of `text` hold.
std::size_t code_points_in(const QString& text, qsizetype units, Rounding rounding = Rounding::up);

// Where the model's code point `position` starts, in UTF-16 units from the beginning, and the
// code point at UTF-16 offset `units` (clamped to the text). Constant time while the table
// holds no character beyond the Basic Multilingual Plane, else a sum over the storage's parts.
qsizetype utf16_offset(const TextModel& model, std::size_t position);
std::size_t position_of_utf16(const TextModel& model, qsizetype units,
                              Rounding rounding = Rounding::down);

}  // namespace window
