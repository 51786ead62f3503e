/*
 * Converts between the code points the model counts in and the UTF-16 units Qt counts in, for text
 * and for offsets. The length count underlies the rest: it sizes converted strings exactly and
 * sums the model's text block by block. Offset lookups skip that sum when each character is known
 * to take one unit.
 */
#include "text_units.h"

#include "text_model.h"

#include <algorithm>

namespace window {

QString to_qstring(std::u32string_view text) {
    // Not QString::fromUcs4, which takes a leading U+FEFF for a byte order mark and drops it.
    QString units(utf16_length(text), Qt::Uninitialized);
    QChar* out = units.data();
    for (const char32_t c : text) {
        if (QChar::requiresSurrogates(c)) {
            *out++ = QChar(QChar::highSurrogate(c));
            *out++ = QChar(QChar::lowSurrogate(c));
        } else {
            *out++ = QChar(static_cast<char16_t>(c));
        }
    }
    return units;
}

std::u32string to_u32(const QString& text) {
    return text.toStdU32String();
}

QString text_of(const TextModel& model, std::size_t start, std::size_t end) {
    start = std::min(start, model.size());
    // `start` is clamped first because it is the lower bound here; an `end` before it gives empty
    // text.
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
        // A pair counts at its high half, so an offset inside it includes its character: in "a",
        // U+1F600, "b", 2 units give 2.
        if (!text[i].isLowSurrogate()) {
            ++points;
        }
    }
    return points;
}

namespace {

bool units_are_code_points(const TextModel& model) {
    return model.is_narrow() &&
           std::ranges::none_of(model.table(), [](char32_t c) { return c >= 0x10000; });
}

// Bounds how many code points a scan copies out of the model at once.
constexpr std::size_t scan_block = std::size_t{1} << 16;

}  // namespace

qsizetype utf16_offset(const TextModel& model, std::size_t position) {
    position = std::min(position, model.size());
    if (units_are_code_points(model)) {
        return static_cast<qsizetype>(position);
    }
    qsizetype units = 0;
    for (std::size_t at = 0; at < position; at += scan_block) {
        units += utf16_length(model.slice(at, std::min(scan_block, position - at)));
    }
    return units;
}

std::size_t position_of_utf16(const TextModel& model, qsizetype units) {
    if (units <= 0) {
        return 0;
    }
    if (units_are_code_points(model)) {
        return std::min(static_cast<std::size_t>(units), model.size());
    }
    qsizetype counted = 0;
    for (std::size_t at = 0; at < model.size(); at += scan_block) {
        const std::u32string block = model.slice(at, scan_block);
        for (std::size_t i = 0; i < block.size(); ++i) {
            counted += block[i] >= 0x10000 ? 2 : 1;
            // The first character ending past `units` holds that offset: in "a", U+1F600, "b",
            // offset 2 gives position 1, offset 3 gives 2.
            if (counted > units) {
                return at + i;
            }
        }
    }
    return model.size();
}

}  // namespace window
