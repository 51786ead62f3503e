#include "output_font.h"

#include "core/character_sets.h"

#include <QFontMetricsF>

#include <array>
#include <string>

namespace window {

bool has_one_advance(const QFont& font, std::u32string_view characters) {
    const QFontMetricsF metrics(font);
    const auto advance = [&](char32_t c) {
        return metrics.horizontalAdvance(QString::fromUcs4(&c, 1));
    };
    const qreal first = characters.empty() ? 0 : advance(characters.front());
    for (const char32_t c : characters) {
        if (advance(c) != first) {
            return false;
        }
    }
    return first > 0;
}

QFont choose_output_font(const QFont& system_fixed) {
    std::u32string every_set;
    for (const auto& [key, characters] : core::character_sets) {
        every_set += characters;
    }
    const auto fits = [&](const QFont& font) { return has_one_advance(font, every_set); };
    if (fits(system_fixed)) {
        return system_fixed;
    }
#ifdef Q_OS_WIN
    // Windows substitutes a proportional face for a family it lacks: only its own fixed fonts.
    constexpr std::array families = {"Consolas", "Courier New"};
#else
    constexpr std::array families = {"DejaVu Sans Mono", "Noto Sans Mono", "Liberation Mono",
                                     "monospace"};
#endif
    for (const char* family : families) {
        QFont font(QString::fromLatin1(family));
        font.setPointSizeF(system_fixed.pointSizeF());
        font.setStyleHint(QFont::Monospace);
        if (fits(font)) {
            return font;
        }
    }
    return system_fixed;  // nothing better on this system; wrapping still works, only less evenly
}

}  // namespace window
