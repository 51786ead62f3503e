#include "text_unicode.h"

#include <QChar>

namespace window {

namespace {

// Hangul's parts by their Grapheme_Cluster_Break values.
enum class Jamo { none, leading, vowel, trailing, syllable_lv, syllable_lvt };

Jamo jamo_of(char32_t c) {
    if ((c >= 0x1100 && c <= 0x115F) || (c >= 0xA960 && c <= 0xA97C)) {
        return Jamo::leading;
    }
    if ((c >= 0x1160 && c <= 0x11A7) || (c >= 0xD7B0 && c <= 0xD7C6)) {
        return Jamo::vowel;
    }
    if ((c >= 0x11A8 && c <= 0x11FF) || (c >= 0xD7CB && c <= 0xD7FB)) {
        return Jamo::trailing;
    }
    if (c >= 0xAC00 && c <= 0xD7A3) {
        return (c - 0xAC00) % 28 == 0 ? Jamo::syllable_lv : Jamo::syllable_lvt;
    }
    return Jamo::none;
}

// L × (L | V | LV | LVT), (LV | V) × (V | T), (LVT | T) × T.
bool jamo_join(Jamo before, Jamo after) {
    switch (before) {
        case Jamo::leading:
            return after != Jamo::trailing;
        case Jamo::vowel:
        case Jamo::syllable_lv:
            return after == Jamo::vowel || after == Jamo::trailing;
        case Jamo::trailing:
        case Jamo::syllable_lvt:
            return after == Jamo::trailing;
        case Jamo::none:
            break;
    }
    return false;
}

// Controls by their Grapheme_Cluster_Break, those of the format characters aside.
bool is_control(char32_t c) {
    switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            return false;
    }
}

bool is_mark(char32_t c) {
    switch (QChar::category(c)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
            return true;
        default:
            return false;
    }
}

// The blocks of Hangul jamo, whose characters join their neighbours into clusters.
bool in_jamo_block(char32_t c) {
    return (c >= 0x1100 && c < 0x1200) || (c >= 0xA960 && c < 0xA980) ||
           (c >= 0xD7B0 && c < 0xD800);
}

}  // namespace

bool is_regional_indicator(char32_t c) {
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

bool is_mark_or_format(char32_t c) {
    const QChar::Category category = QChar::category(c);
    return is_mark(c) || category == QChar::Other_Format || category == QChar::Other_Surrogate;
}

bool joins_after(char32_t c) {
    return c == U'\r' || QChar::category(c) == QChar::Other_Format || c == 0x0D4E ||
           (c >= 0x111C2 && c <= 0x111C3) || c == 0x1193F || c == 0x11941 || c == 0x11A3A ||
           (c >= 0x11A84 && c <= 0x11A89) || c == 0x11D46;
}

bool joins_before(char32_t c) {
    return is_mark_or_format(c) || is_regional_indicator(c) || (c >= 0x1F3FB && c <= 0x1F3FF) ||
           c == 0xFF9E || c == 0xFF9F || c == 0x0E33 || c == 0x0EB3;
}

bool certain_boundary(char32_t before, char32_t after) {
    // Nothing joins a control, a line or a paragraph separator, but CR before LF.
    if (before == U'\r') {
        return after != U'\n';
    }
    if (is_control(before) || is_control(after)) {
        return true;
    }
    const Jamo first = jamo_of(before);
    const Jamo second = jamo_of(after);
    if (first != Jamo::none && second != Jamo::none) {
        return !jamo_join(first, second);
    }
    // Hangul joins only Hangul; with anything else the general rules decide.
    return !joins_before(after) && !joins_after(before);
}

bool may_be_one_cell(char32_t c) {
    // Controls (C0 and C1 among them) and whatever may join a neighbour into a cluster.
    if (is_control(c) || joins_before(c) || joins_after(c) || in_jamo_block(c)) {
        return false;
    }
    const QChar::Direction direction = QChar::direction(c);
    return direction != QChar::DirR && direction != QChar::DirAL;
}

bool hangs(char32_t c) {
    return QChar::isSpace(c) && QChar::decompositionTag(c) != QChar::NoBreak;
}

bool continues_glyph(char32_t before, char32_t c) {
    if (c < 0x0300) {
        return false;  // before the first mark: most text, asked about at every cluster
    }
    const bool pictograph =
        (c >= 0x1F000 && c < 0x1FB00 && !is_regional_indicator(c)) || (c >= 0x2600 && c < 0x27C0);
    return is_mark(c) || (c >= 0x1F3FB && c < 0x1F400) || c == 0x200D || c == 0xFF9E ||
           c == 0xFF9F || (c >= 0xE0020 && c < 0xE0080) || (before == 0x200D && pictograph);
}

}  // namespace window
