#include "output_font.h"

#include "core/character_sets.h"

#include <QFontDatabase>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QString>

#include <algorithm>
#include <array>
#include <string>

namespace window {

bool has_one_advance(const QFont& font, std::u32string_view characters) {
    // The face itself, as the Latin text shows it: each character must be in it, since another
    // face that Qt would draw a missing one from has its own advance. Measured by glyph, in one
    // request, rather than by shaping each character: the window's start waits for this.
    const QRawFont face = QRawFont::fromFont(font, QFontDatabase::Latin);
    const QString text =
        QString::fromUcs4(characters.data(), static_cast<qsizetype>(characters.size()));
    const QList<quint32> glyphs = face.glyphIndexesForString(text);
    if (glyphs.isEmpty() || static_cast<std::size_t>(glyphs.size()) != characters.size() ||
        std::find(glyphs.begin(), glyphs.end(), 0u) != glyphs.end()) {
        return false;
    }
    const QList<QPointF> advances = face.advancesForGlyphIndexes(glyphs);
    const qreal first = advances.front().x();
    return first > 0 && std::all_of(advances.begin(), advances.end(),
                                    [&](const QPointF& advance) { return advance.x() == first; });
}

QFont choose_output_font(const QFont& system_fixed) {
    // The sets share most of their characters; each is measured once.
    std::u32string every_set;
    for (const auto& [key, characters] : core::character_sets) {
        every_set += characters;
    }
    std::sort(every_set.begin(), every_set.end());
    every_set.erase(std::unique(every_set.begin(), every_set.end()), every_set.end());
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
