#include "text_navigation.h"

#include "text_model.h"
#include "text_units.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <string_view>

namespace window {

namespace {

bool is_mark_or_format(char32_t c) {
    switch (QChar::category(c)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
            return true;
        default:
            return false;
    }
}

// Whether a grapheme cluster may go on past `c` into what follows it: CR before LF, joiners and
// other format characters, Hangul leading jamo and the prepended signs of a few scripts.
bool joins_after(char32_t c) {
    return c == U'\r' || QChar::category(c) == QChar::Other_Format ||
           (c >= 0x1100 && c <= 0x115F) || (c >= 0xA960 && c <= 0xA97F) || c == 0x0D4E ||
           (c >= 0x111C2 && c <= 0x111C3) || c == 0x1193F || c == 0x11941 || c == 0x11A3A ||
           (c >= 0x11A84 && c <= 0x11A89) || c == 0x11D46;
}

// Whether `c` may continue the cluster before it: marks, format characters, Hangul vowels,
// finals and syllables, regional indicators (which pair up), skin tones and kana sound marks.
bool joins_before(char32_t c) {
    return is_mark_or_format(c) || (c >= 0x1160 && c <= 0x11FF) || (c >= 0xD7B0 && c <= 0xD7FF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x1F1E6 && c <= 0x1F1FF) ||
           (c >= 0x1F3FB && c <= 0x1F3FF) || c == 0xFF9E || c == 0xFF9F;
}

// Whether a cluster boundary lies before `position` whatever the text around it: the finder
// can start or end there and still find every boundary between as in the whole text.
bool certain_boundary(const TextModel& text, std::size_t position) {
    return position == 0 || position >= text.size() ||
           (!joins_before(text.at(position)) && !joins_after(text.at(position - 1)));
}

constexpr std::size_t cluster_context = 64;

}  // namespace

std::size_t next_cluster(const TextModel& text, std::size_t position) {
    if (position >= text.size()) {
        return text.size();
    }
    std::size_t end = std::min(text.size(), position + cluster_context);
    while (!certain_boundary(text, end)) {
        ++end;
    }
    const QString around = text_of(text, position, end);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, around);
    const qsizetype next = finder.toNextBoundary();
    return position +
           std::max<std::size_t>(1, code_points_in(around, next < 0 ? around.size() : next));
}

std::size_t previous_cluster(const TextModel& text, std::size_t position) {
    position = std::min(position, text.size());
    if (position == 0) {
        return 0;
    }
    std::size_t from = position > cluster_context ? position - cluster_context : 0;
    while (!certain_boundary(text, from)) {
        --from;
    }
    const QString around = text_of(text, from, position);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, around);
    finder.toEnd();
    const qsizetype previous = finder.toPreviousBoundary();
    return from + code_points_in(around, previous < 0 ? 0 : previous);
}

namespace {

// The characters at which the toolkit's word moves stop, besides spaces.
bool is_word_separator(char32_t c) {
    return c < 0x80 && std::u32string_view(U".,?!@#$:;-<>[](){}=/+%&^*'\"`~|\\").find(c) !=
                           std::u32string_view::npos;
}

bool is_space(char32_t c) {
    return c != U'\n' && QChar::isSpace(c);
}

// How far one word move may look; a longer word ends the move at this distance.
constexpr std::size_t word_context = std::size_t{1} << 16;

}  // namespace

std::size_t next_word(const TextModel& text, std::size_t position) {
    const std::size_t size = text.size();
    if (position >= size) {
        return size;
    }
    if (text.at(position) == U'\n') {
        return position + 1;
    }
    const std::size_t limit = std::min(size, position + word_context);
    const auto stops = [&](std::size_t at) { return at >= limit || text.at(at) == U'\n'; };
    if (is_word_separator(text.at(position))) {
        while (!stops(++position) && is_word_separator(text.at(position))) {
        }
    } else {
        while (!stops(position) && !is_space(text.at(position)) &&
               !is_word_separator(text.at(position))) {
            ++position;
        }
    }
    while (!stops(position) && is_space(text.at(position))) {
        ++position;
    }
    return position < limit || certain_boundary(text, position) ? position
                                                                : next_cluster(text, position);
}

std::size_t previous_word(const TextModel& text, std::size_t position) {
    position = std::min(position, text.size());
    if (position == 0) {
        return 0;
    }
    if (text.at(position - 1) == U'\n') {
        return position - 1;
    }
    const std::size_t limit = position > word_context ? position - word_context : 0;
    const auto stops = [&](std::size_t at) { return at <= limit || text.at(at - 1) == U'\n'; };
    while (!stops(position) && is_space(text.at(position - 1))) {
        --position;
    }
    if (!stops(position) && is_word_separator(text.at(position - 1))) {
        while (!stops(--position) && is_word_separator(text.at(position - 1))) {
        }
    } else {
        while (!stops(position) && !is_space(text.at(position - 1)) &&
               !is_word_separator(text.at(position - 1))) {
            --position;
        }
    }
    return position > limit || certain_boundary(text, position)
               ? position
               : previous_cluster(text, next_cluster(text, position));
}

std::size_t start_of_word(const TextModel& text, std::size_t position) {
    position = std::min(position, text.size());
    const bool line_start = position == 0 || text.at(position - 1) == U'\n';
    const bool line_end = position == text.size() || text.at(position) == U'\n';
    if (line_start || (line_end && (is_space(text.at(position - 1)) ||
                                    is_word_separator(text.at(position - 1))))) {
        return position;
    }
    return previous_word(text, line_end ? position : next_cluster(text, position));
}

std::size_t end_of_word(const TextModel& text, std::size_t position) {
    const std::size_t limit = std::min(text.size(), position + word_context);
    const auto in_line = [&](std::size_t at) { return at < limit && text.at(at) != U'\n'; };
    if (in_line(position) && is_word_separator(text.at(position))) {
        while (in_line(++position) && is_word_separator(text.at(position))) {
        }
    } else {
        while (in_line(position) && !is_space(text.at(position)) &&
               !is_word_separator(text.at(position))) {
            ++position;
        }
    }
    return position < limit || certain_boundary(text, position) ? position
                                                                : next_cluster(text, position);
}

std::size_t line_start(const TextModel& text, std::size_t position) {
    const std::size_t feed = text.find_last(U'\n', position);
    return feed == TextModel::npos ? 0 : feed + 1;
}

std::size_t line_end(const TextModel& text, std::size_t position) {
    return text.find(U'\n', std::min(position, text.size()));
}

TextSpan word_at(const TextModel& text, std::size_t position) {
    const std::size_t start = start_of_word(text, position);
    return {start, end_of_word(text, start)};
}

}  // namespace window
