#include "text_measure.h"

#include "text_unicode.h"
#include "text_units.h"

#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace window {

namespace {

// Characters given to the boundary finder at a time: what one look for a cluster boundary costs,
// whatever the text holds.
constexpr std::size_t chunk = 4096;

char32_t code_point_at(const QString& text, qsizetype at) {
    return text[at].isHighSurrogate() && at + 1 < text.size()
               ? QChar::surrogateToUcs4(text[at], text[at + 1])
               : text[at].unicode();
}

char32_t code_point_before(const QString& text, qsizetype at) {
    return text[at - 1].isLowSurrogate() && at >= 2 ? code_point_at(text, at - 2)
                                                    : text[at - 1].unicode();
}

}  // namespace

void TextMeasure::set_font(const QFont& font, qreal width) {
    // Advances and overhangs depend on the font alone: a new width or a new text in the same
    // font (a resize, an assign, both at start-up) keeps them.
    if (!measured_ || font != font_) {
        font_ = font;
        metrics_ = QFontMetricsF(font_);
        primary_ = QRawFont::fromFont(font_);
        own_font_ = font_;
        own_font_.setStyleStrategy(
            QFont::StyleStrategy(font_.styleStrategy() | QFont::NoFontMerging));
        own_metrics_ = QFontMetricsF(own_font_);
        sources_.clear();
        sources_beyond_.clear();
        singles_ = {};
        clusters_measured_.clear();
        last_measures_ = {-1, 0};
        last_piece_.clear();
        // QTextLayout tries a glyph's bearing only where the font's least one could matter, and
        // then counts it only as far as that least one goes (in its 1/64 pixel units).
        least_overhang_ = std::trunc(std::max<qreal>(0, -metrics_.minRightBearing()) * 64) / 64;
        measured_ = true;
    }
    width_ = width;
    kinds_.clear();
    kinds_beyond_.clear();
    forget_clusters();
    const std::u32string& table = model_.table();
    const QString first = table.empty() ? QString() : to_qstring(table.substr(0, 1));
    cell_ = first.isEmpty() ? 0 : measure(first, 0, first.size()).advance;
    if (cell_ <= 0) {
        // A first character of no width (a joiner, a mark) gives no cell to count by.
        cell_ = metrics_.horizontalAdvance(u'0');
    }
    columns_ =
        std::max<std::size_t>(1, static_cast<std::size_t>(width_ / std::max<qreal>(cell_, 1)));
}

CellKind TextMeasure::kind_of(char32_t c) const {
    CellKind* known = nullptr;
    if (c < 0x10000) {
        if (kinds_.empty()) {
            kinds_.assign(0x10000, CellKind::unknown);
        }
        known = &kinds_[c];
    } else {
        known = &kinds_beyond_[c];
    }
    if (*known == CellKind::unknown) {
        *known = CellKind::other;
        if (cell_ > 0 && may_be_one_cell(c)) {
            const QString text = to_qstring(std::u32string_view(&c, 1));
            const Measures measures = measure(text, 0, text.size());
            // A glyph reaching past a row's last whole cell by more than the room left there
            // makes that row a character shorter: such rows are not arithmetic.
            const qreal room = width_ - static_cast<qreal>(columns_) * cell_;
            if (measures.advance == cell_ && (hangs(c) || measures.overhang <= room)) {
                *known = hangs(c) ? CellKind::space : CellKind::cell;
            }
        }
    }
    return *known;
}

void TextMeasure::forget_clusters() const {
    clusters_.clear();
    cluster_cursor_ = 0;
}

const Cluster& TextMeasure::cluster_at(std::size_t position) const {
    // Clusters are mostly read one after the other: the one after the last found comes first.
    if (cluster_cursor_ + 1 < clusters_.size() && clusters_[cluster_cursor_].end == position) {
        return clusters_[++cluster_cursor_];
    }
    if (!clusters_.empty() && position >= clusters_start_) {
        const auto after = std::ranges::upper_bound(clusters_, position, {}, &Cluster::end);
        const std::size_t start = after == clusters_.begin() ? clusters_start_ : (after - 1)->end;
        if (after != clusters_.end() && start == position) {
            cluster_cursor_ = static_cast<std::size_t>(after - clusters_.begin());
            return clusters_[cluster_cursor_];
        }
    }
    load_clusters(position);
    cluster_cursor_ = 0;
    return clusters_[0];
}

void TextMeasure::load_clusters(std::size_t position) const {
    // The finder sees one chunk from a boundary on. Every boundary it reports inside the chunk
    // is one of the whole text, since no rule looks further right than the next character; only
    // the chunk's end is not, so its last cluster is read again, whole, with the next chunk.
    // A cluster longer than `cluster_cut` is cut at each multiple of it, as moves cut it; where
    // it fills the chunk, what follows its last cut is read with the next chunk.
    clusters_.clear();
    clusters_start_ = position;
    const std::u32string characters = model_.slice(position, chunk);
    const bool last_chunk = position + characters.size() >= model_.size();
    const QString text = to_qstring(characters);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const auto add = [&](qsizetype from, qsizetype to, std::size_t end, bool cut) {
        const char32_t first = code_point_at(text, from);
        const bool line_feed = first == U'\n' && to - from == 1;
        const bool space = !line_feed && hangs(first);
        const bool tab = first == U'\t' && to - from == 1;
        const Measures measures = line_feed || tab ? Measures{0, 0} : measure(text, from, to);
        clusters_.push_back(
            {end, measures.advance, space ? 0 : measures.overhang, line_feed, space, tab, cut});
    };
    // Rows break between HarfBuzz's clusters, which pair regional indicators from the first of a
    // run, as Unicode does; Qt 6.4's finder pairs them from the second after a pictograph.
    const auto pairs_at = [&](qsizetype at) {
        return at + 2 < text.size() && is_regional_indicator(code_point_at(text, at)) &&
               is_regional_indicator(code_point_at(text, at + 2));
    };
    const auto boundary_after = [&](qsizetype at) {
        if (pairs_at(at)) {
            const qsizetype pair_end = at + 4;
            finder.setPosition(pair_end);
            if (pair_end == text.size() || finder.isAtBoundary() ||
                is_regional_indicator(code_point_at(text, pair_end))) {
                return pair_end;
            }
        } else {
            finder.setPosition(at);
        }
        return finder.toNextBoundary();
    };
    // Read from a cut on, the finder takes what follows it for a cluster of its own.
    const bool read_from_cut = position % cluster_cut == 0 && position > 0;
    std::size_t at = position;
    qsizetype from = 0;
    for (qsizetype to = boundary_after(0); to > 0; to = boundary_after(to)) {
        if (to < text.size() && text[to].isLowSurrogate()) {
            continue;  // Qt 6.4 may report a boundary inside a surrogate pair (after U+094D)
        }
        if (to < text.size() && joins_glyph(text, to)) {
            continue;
        }
        const bool chunk_end = !last_chunk && to == text.size();
        if (chunk_end && from > 0) {
            break;
        }
        const std::size_t start = at;
        for (qsizetype i = from; i < to; ++i) {
            at += text[i].isLowSurrogate() ? 0 : 1;
        }
        const bool maybe_cut = read_from_cut && start == position;
        if (at - start <= cluster_cut) {
            add(from, to, at, maybe_cut);
        } else {
            std::size_t piece_end = start;
            qsizetype piece_from = from;
            for (qsizetype i = from; i < to; ++i) {
                if (text[i].isLowSurrogate()) {
                    continue;
                }
                if (i > piece_from && piece_end % cluster_cut == 0) {
                    add(piece_from, i, piece_end, piece_from != from || maybe_cut);
                    piece_from = i;
                }
                ++piece_end;
            }
            if (chunk_end) {
                break;  // the next chunk starts at the last cut
            }
            add(piece_from, to, at, piece_from != from || maybe_cut);
        }
        from = to;
    }
}

bool TextMeasure::joins_glyph(const QString& text, qsizetype at) const {
    // HarfBuzz is given a line, a tab alone, and a run of characters of one font at a time:
    // the font itself or its fallbacks, taken as one.
    const char32_t before = code_point_before(text, at);
    const char32_t c = code_point_at(text, at);
    return before != U'\t' && before != U'\n' && continues_glyph(before, c) &&
           primary_.supportsCharacter(before) == primary_.supportsCharacter(c);
}

TextMeasure::Measures TextMeasure::measure(const QString& text, qsizetype from,
                                           qsizetype to) const {
    const qsizetype length = to - from;
    if (length == 1) {
        // Most clusters are one character: measured once, then looked up.
        const char16_t c = text[from].unicode();
        auto& block = singles_[c >> 8];
        if (!block) {
            const qreal unknown = std::numeric_limits<qreal>::quiet_NaN();
            block = std::make_unique<std::array<Measures, 256>>();
            block->fill({unknown, unknown});
        }
        Measures& single = (*block)[c & 0xff];
        if (std::isnan(single.advance)) {
            single = measure_apart(QString(text[from]));
        }
        return single;
    }
    if (length > 4) {
        // A long cluster cut in pieces repeats its pieces.
        const QStringView piece = QStringView(text).mid(from, length);
        if (piece != last_piece_) {
            last_piece_ = piece.toString();
            last_piece_measures_ = measure_apart(last_piece_);
        }
        return last_piece_measures_;
    }
    // Up to four units make the key, left-aligned: no unit inside a cluster is zero.
    std::uint64_t key = 0;
    for (qsizetype i = 0; i < 4; ++i) {
        key = key << 16 | (i < length ? text[from + i].unicode() : 0);
    }
    if (key == last_key_ && last_measures_.advance >= 0) {
        return last_measures_;  // bulk text repeats its clusters
    }
    const auto [found, added] = clusters_measured_.try_emplace(key, Measures{0, 0});
    if (added) {
        found->second = measure_apart(text.mid(from, length));
    }
    last_key_ = key;
    last_measures_ = found->second;
    return found->second;
}

TextMeasure::Measures TextMeasure::measure_apart(const QString& cluster) const {
    // Laid out alone on a line wide enough, the cluster's natural width goes past its advance by
    // its glyph's negative right bearing, as QTextLayout finds it when it tries a row's end.
    const QFont& font = font_for(cluster);
    QTextLayout layout(cluster, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1 << 20);
    layout.endLayout();
    const qreal overhang = std::max<qreal>(0, line.naturalTextWidth() - line.horizontalAdvance());
    const QFontMetricsF& metrics = &font == &font_ ? metrics_ : own_metrics_;
    return {metrics.horizontalAdvance(cluster), std::min(overhang, least_overhang_)};
}

TextMeasure::Source TextMeasure::source_of(char32_t c) const {
    const auto classify = [&] {
        if (primary_.supportsCharacter(c)) {
            return Source::face;
        }
        return metrics_.inFontUcs4(c) ? Source::fallback : Source::no_font;
    };
    if (c >= 0x10000) {
        const auto [found, added] = sources_beyond_.try_emplace(c, Source::unknown);
        if (added) {
            found->second = classify();
        }
        return found->second;
    }
    if (sources_.empty()) {
        sources_.assign(0x10000, Source::unknown);
    }
    if (sources_[c] == Source::unknown) {
        sources_[c] = classify();
    }
    return sources_[c];
}

const QFont& TextMeasure::font_for(QStringView text) const {
    // Qt takes a face per item of one script (those up to Latin share one) and falls back from
    // it per character. Where the items' scripts are all one and each character shows from that
    // face, the font without fallbacks gives the same glyphs; a text of several scripts may give
    // a character of no script another's face, and keeps the font.
    std::optional<QChar::Script> shared;
    bool missing = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        const QChar::Script script = std::max(QChar::script(c), QChar::Script_Latin);
        const Source source = source_of(c);
        if (shared.value_or(script) != script || source == Source::fallback) {
            return font_;
        }
        missing = missing || source == Source::no_font;
        shared = script;
    }
    return missing ? own_font_ : font_;
}

}  // namespace window
