#include "text_navigation.h"

#include "text_model.h"
#include "text_unicode.h"
#include "text_units.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <string_view>

namespace window {

namespace {

// Whether a cluster boundary lies before `position` whatever the text around it: the finder
// can start or end there and still find every boundary between as in the whole text.
bool certain_boundary_at(const TextModel& text, std::size_t position) {
    return position == 0 || position >= text.size() ||
           certain_boundary(text.at(position - 1), text.at(position));
}

// What the finder is given at first, and how far a move looks for a certain boundary at most, so
// that every key costs as much whatever the text holds; a cluster is cut much earlier, at
// `cluster_cut`. The bound is even, so that in a long run
// of regional indicators a move from between two flags keeps counting them in pairs.
constexpr std::size_t cluster_context = 64;
constexpr std::size_t cluster_limit = 4096;

}  // namespace

std::size_t next_cluster(const TextModel& text, std::size_t position) {
    if (position >= text.size()) {
        return text.size();
    }
    // From a certain boundary before, as what comes before may pair regional indicators.
    const std::size_t back_limit = position > cluster_limit ? position - cluster_limit : 0;
    std::size_t from = position;
    while (from > back_limit && !certain_boundary_at(text, from)) {
        --from;
    }
    const std::size_t limit = std::min(text.size(), position + cluster_limit);
    std::size_t end = std::min(limit, position + cluster_context);
    while (end < limit && !certain_boundary_at(text, end)) {
        ++end;
    }
    const QString before = text_of(text, from, position);
    const QString around = before + text_of(text, position, end);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, around);
    finder.setPosition(before.size());
    qsizetype start = before.size();
    if (!finder.isAtBoundary()) {
        start = std::max<qsizetype>(0, finder.toPreviousBoundary());
        finder.setPosition(before.size());
    }
    const qsizetype next = finder.toNextBoundary();
    // Qt 6.4 may find a boundary inside a surrogate pair (after U+094D): it counts past the pair.
    const std::size_t next_end = std::max(
        position + 1, from + code_points_in(around, next < 0 ? around.size() : next, Rounding::up));
    // A long cluster steps as rows break it.
    if (next_end - (from + code_points_in(around, start, Rounding::down)) > cluster_cut) {
        return std::min(next_end, (position / cluster_cut + 1) * cluster_cut);
    }
    return next_end;
}

std::size_t previous_cluster(const TextModel& text, std::size_t position) {
    position = std::min(position, text.size());
    if (position == 0) {
        return 0;
    }
    const std::size_t limit = position > cluster_limit ? position - cluster_limit : 0;
    std::size_t from = std::max(limit, position > cluster_context ? position - cluster_context : 0);
    while (from > limit && !certain_boundary_at(text, from)) {
        --from;
    }
    const QString around = text_of(text, from, position);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, around);
    finder.toEnd();
    const qsizetype previous = finder.toPreviousBoundary();
    const std::size_t start =
        from + code_points_in(around, previous < 0 ? 0 : previous, Rounding::down);
    // A long cluster steps as rows break it.
    if (position - start > cluster_cut) {
        return std::max(start, (position - 1) / cluster_cut * cluster_cut);
    }
    return start;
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
    return position < limit || certain_boundary_at(text, position) ? position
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
    return position > limit || certain_boundary_at(text, position)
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
    // As QTextCursor's StartOfWord: one character on, then back by a word, whatever the cluster.
    return previous_word(text, line_end ? position : position + 1);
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
    return position < limit || certain_boundary_at(text, position) ? position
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
