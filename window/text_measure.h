#pragma once

#include "text_model.h"

#include <QFont>
#include <QFontMetricsF>
#include <QRawFont>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace window {

// What a character is to the arithmetic of rows: exactly one cell of the font, alone in its
// cluster and never pushed off a row's last cell by its glyph; a space of one cell that hangs at a
// wrap; or anything else.
enum class CellKind : std::uint8_t { unknown, cell, space, other };

// One grapheme cluster as line breaking sees it.
struct Cluster {
    std::size_t end;  // where it ends, in code points of the model
    qreal advance;
    // How much of its advance's overhang QTextLayout adds when it tries the cluster at a row's
    // end: the glyph's negative right bearing, as far as the font's least one goes.
    qreal overhang;
    bool line_feed;
    bool space;  // hangs at a wrap
    bool tab;
    // Whether it may be a piece of a longer cluster, cut before it: where a cut falls depends on
    // the position, not only on the text.
    bool cut;
};

// The measures of a text's clusters in a font and at a row width, as Scintilla's PositionCache
// keeps them: kinds and advances per character and per short cluster, each measured once, and the
// clusters of the stretch of text last read. Positions are code points of the model.
class TextMeasure {
public:
    explicit TextMeasure(const TextModel& model) : model_(model) {}

    // Measures for rows `width` pixels wide in `font`, and the text's table anew; keeps the
    // advances already measured while the font stays the same.
    void set_font(const QFont& font, qreal width);
    const QFont& font() const { return font_; }
    // The font to lay out `text` alone in: where each of its glyphs comes from the font's own
    // face and some is the face's missing glyph (no font has the character), the font without
    // fallbacks, which shapes alike without searching the system's fallback families for each
    // such character; else the font, which finds the face's glyphs without a search.
    const QFont& font_for(QStringView text) const;
    // The advance of a cell (the table's first character's, else a digit's), and how many whole
    // cells a row holds.
    qreal cell() const { return cell_; }
    std::size_t columns() const { return columns_; }

    CellKind kind_of(char32_t c) const;

    // The cluster that starts at `position`, a cluster boundary before the end of the text; valid
    // until the next call.
    const Cluster& cluster_at(std::size_t position) const;
    // Forgets the clusters read, after the text changed.
    void forget_clusters() const;

private:
    struct Measures {
        qreal advance;
        qreal overhang;
    };
    void load_clusters(std::size_t position) const;
    // Whether QTextLayout keeps the character at UTF-16 offset `at` of `text` in one glyph
    // cluster with the one before it, so that no row breaks between them.
    bool joins_glyph(const QString& text, qsizetype at) const;
    Measures measure(const QString& text, qsizetype from, qsizetype to) const;
    Measures measure_apart(const QString& cluster) const;
    // Where the font takes the glyph of `c` from.
    enum class Source : std::int8_t { unknown = -1, fallback, face, no_font };
    Source source_of(char32_t c) const;

    const TextModel& model_;
    QFont font_;
    bool measured_ = false;  // whether the measures below are of `font_`
    QFontMetricsF metrics_{font_};
    QRawFont primary_;  // the font itself, without its fallbacks
    // The font with no fallback merged in: Qt loads it apart, so only once a text needs it.
    QFont own_font_;
    QFontMetricsF own_metrics_{own_font_};
    mutable std::vector<Source> sources_;  // per character below 0x10000
    mutable std::unordered_map<char32_t, Source> sources_beyond_;
    qreal width_ = 1;
    qreal cell_ = 0;
    std::size_t columns_ = 1;
    qreal least_overhang_ = 0;  // beyond which QTextLayout looks at no glyph's bearing

    mutable std::vector<CellKind> kinds_;  // per character below 0x10000
    mutable std::unordered_map<char32_t, CellKind> kinds_beyond_;
    // Per character below 0x10000, NaN when not measured, in blocks of 256 made when first
    // used: one table for all would fault in a megabyte before the window's first paint.
    mutable std::array<std::unique_ptr<std::array<Measures, 256>>, 256> singles_;
    mutable std::unordered_map<std::uint64_t, Measures> clusters_measured_;  // up to four units
    mutable std::uint64_t last_key_ = 0;
    mutable Measures last_measures_{-1, 0};
    mutable QString last_piece_;  // the last cluster of more than four units measured
    mutable Measures last_piece_measures_{0, 0};
    mutable std::size_t clusters_start_ = 0;
    mutable std::vector<Cluster> clusters_;
    mutable std::size_t cluster_cursor_ = 0;  // the cluster last found
};

}  // namespace window
