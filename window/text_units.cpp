#include "text_units.h"

#include "text_model.h"

#include <algorithm>
#include <limits>

namespace window {

int qt_int(qsizetype units) {
    return static_cast<int>(std::clamp<qsizetype>(units, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
}

QString to_qstring(std::u32string_view text) {
    QString units(utf16_length(text), Qt::Uninitialized);
    QChar* out = units.data();
    for (const char32_t c : text) {
        if (c < 0x10000) {
            *out++ = QChar(static_cast<char16_t>(c));
        } else {
            *out++ = QChar(QChar::highSurrogate(c));
            *out++ = QChar(QChar::lowSurrogate(c));
        }
    }
    return units;
}

std::u32string to_u32(const QString& text) {
    return text.toStdU32String();
}

QString text_of(const TextModel& model, std::size_t start, std::size_t end) {
    start = std::min(start, model.size());
    end = std::clamp(end, start, model.size());
    return to_qstring(model.slice(start, end - start));
}

qsizetype utf16_length(std::u32string_view text) {
    return std::ranges::count_if(text, [](char32_t c) { return c >= 0x10000; }) +
           static_cast<qsizetype>(text.size());
}

qsizetype utf16_length(const TextModel& model, std::size_t start, std::size_t end) {
    end = std::max(start, end);
    return utf16_offset(model, end) - utf16_offset(model, start);
}

std::size_t code_points_in(const QString& text, qsizetype units, Rounding rounding) {
    units = std::clamp<qsizetype>(units, 0, text.size());
    std::size_t points = 0;
    for (qsizetype i = 0; i < units; ++i) {
        if (!text[i].isLowSurrogate()) {
            ++points;
        }
    }
    const bool inside_pair = units > 0 && units < text.size() &&
                             text[units - 1].isHighSurrogate() && text[units].isLowSurrogate();
    return inside_pair && rounding == Rounding::down ? points - 1 : points;
}

qsizetype utf16_offset(const TextModel& model, std::size_t position) {
    return static_cast<qsizetype>(model.utf16_offset(position));
}

std::size_t position_of_utf16(const TextModel& model, qsizetype units, Rounding rounding) {
    if (units <= 0) {
        return 0;
    }
    const std::size_t position = model.position_of_utf16(static_cast<std::size_t>(units));
    const bool inside_pair =
        position < model.size() && model.utf16_offset(position) < static_cast<std::size_t>(units);
    return inside_pair && rounding == Rounding::up ? position + 1 : position;
}

}  // namespace window
