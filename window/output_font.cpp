#include "output_font.h"

#include "core/character_sets.h"

#include <QByteArray>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QString>

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#include <fontconfig/fontconfig.h>
#endif

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace window {

namespace {

// The design advances of `glyphs` from the face's own horizontal metrics ('hhea', 'hmtx'), in
// font units, or nothing when the face has no such tables.
std::optional<std::vector<quint16>> design_advances(const QRawFont& face,
                                                    const QList<quint32>& glyphs) {
    const QByteArray header = face.fontTable("hhea");
    const QByteArray metrics = face.fontTable("hmtx");
    const auto word = [](const QByteArray& table, qsizetype at) {
        return static_cast<quint16>(static_cast<unsigned char>(table[at]) << 8 |
                                    static_cast<unsigned char>(table[at + 1]));
    };
    if (header.size() < 36) {
        return std::nullopt;
    }
    // Glyphs past the last of numberOfHMetrics take its advance.
    const quint16 counted = word(header, 34);
    if (counted == 0 || metrics.size() < 4 * qsizetype{counted}) {
        return std::nullopt;
    }
    std::vector<quint16> advances;
    advances.reserve(static_cast<std::size_t>(glyphs.size()));
    for (const quint32 glyph : glyphs) {
        advances.push_back(word(metrics, 4 * qsizetype{std::min<quint32>(glyph, counted - 1u)}));
    }
    return advances;
}

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
// The family that fontconfig matches for `family`, or "" when it matches none.
std::string matched_family(const std::string& family) {
    std::string matched;
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) {
        return matched;
    }
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* name = nullptr;
        if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch) {
            matched = reinterpret_cast<const char*>(name);
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return matched;
}

// The generic names that Qt's own desktop theme gives its default and fixed fonts, matched by
// the thread that reads fontconfig ahead, which has time to spare; read only once it has ended.
std::map<std::string, std::string> matched_ahead;

// `font` named by the family that fontconfig matches for its own: for a generic name
// ("monospace", "Sans Serif") Qt would sort every installed font to find it, once per script.
QFont by_matched_family(QFont font) {
    const std::string family = font.family().toStdString();
    const auto ahead = matched_ahead.find(family);
    const std::string matched =
        ahead != matched_ahead.end() ? ahead->second : matched_family(family);
    if (!matched.empty()) {
        font.setFamily(QString::fromStdString(matched));
    }
    return font;
}
#else
QFont by_matched_family(QFont font) {
    return font;
}
#endif

template <typename Advances>
bool all_equal(const Advances& advances) {
    return std::adjacent_find(advances.begin(), advances.end(), std::not_equal_to<>()) ==
           advances.end();
}

}  // namespace

std::jthread read_fonts_ahead() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // Reading the configuration and the font cache takes longer than anything else before the
    // window's first paint; it can go on while the toolkit connects to the display.
    return std::jthread([] {
        FcInit();
        for (const char* generic : {"Sans Serif", "monospace"}) {
            matched_ahead.emplace(generic, matched_family(generic));
        }
    });
#else
    return {};
#endif
}

void name_default_font_by_face() {
    const QFont font = QGuiApplication::font();
    const QFont named = by_matched_family(font);
    // A real family is kept as set, so that the desktop's later changes of it still apply.
    if (named.family().compare(font.family(), Qt::CaseInsensitive) != 0) {
        QGuiApplication::setFont(named);
    }
}

bool has_one_advance(const QFont& font, std::u32string_view characters) {
    // The face itself, as the Latin text shows it: each character must be in it, since another
    // face that Qt would draw a missing one from has its own advance. Its own table of advances
    // answers for all characters at once, where shaping each or loading each glyph would keep the
    // window's first paint waiting.
    const QRawFont face = QRawFont::fromFont(font, QFontDatabase::Latin);
    const QString text =
        QString::fromUcs4(characters.data(), static_cast<qsizetype>(characters.size()));
    const QList<quint32> glyphs = face.glyphIndexesForString(text);
    if (glyphs.isEmpty() || static_cast<std::size_t>(glyphs.size()) != characters.size() ||
        std::find(glyphs.begin(), glyphs.end(), 0u) != glyphs.end()) {
        return false;
    }
    if (const auto design = design_advances(face, glyphs)) {
        return design->front() > 0 && all_equal(*design);
    }
    std::vector<qreal> advances;
    for (const QPointF& advance : face.advancesForGlyphIndexes(glyphs)) {
        advances.push_back(advance.x());
    }
    return advances.front() > 0 && all_equal(advances);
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
    // The face is named by its own family: a generic name ("monospace") costs Qt a search of the
    // fallback fonts for each script the area shows, all before the window's first paint.
    const auto by_face = [](QFont font) {
        font.setFamily(QRawFont::fromFont(font, QFontDatabase::Latin).familyName());
        return font;
    };
    if (const QFont matched = by_matched_family(system_fixed); fits(matched)) {
        return by_face(matched);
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
            return by_face(font);
        }
    }
    return system_fixed;  // nothing better on this system; wrapping still works, only less evenly
}

}  // namespace window
