#include "text_units.h"

#include "text_model.h"

#include <algorithm>

namespace window {

QString to_qstring(std::u32string_view text) {
    return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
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
    start = std::min(start, model.size());
    end = std::clamp(end, start, model.size());
    return utf16_length(model.slice(start, end - start));
}

std::size_t code_points_in(const QString& text, qsizetype units) {
    std::size_t points = 0;
    for (qsizetype i = 0; i < units && i < text.size(); ++i) {
        if (!text[i].isLowSurrogate()) {
            ++points;
        }
    }
    return points;
}

}  // namespace window
