#include "text_navigation.h"

#include "text_model.h"
#include "text_units.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace window {

namespace {

constexpr std::size_t context = 256;  // characters either side of a position for words

}  // namespace

std::size_t next_cluster(const TextModel& model, std::size_t position) {
    if (position >= model.size()) {
        return model.size();
    }
    const QString text = text_of(model, position, position + 64);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype next = finder.toNextBoundary();
    return position + std::max<std::size_t>(1, code_points_in(text, next < 0 ? text.size() : next));
}

std::size_t previous_cluster(const TextModel& model, std::size_t position) {
    if (position == 0) {
        return 0;
    }
    const std::size_t from = position > 64 ? position - 64 : 0;
    const QString text = text_of(model, from, position);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    const qsizetype previous = finder.toPreviousBoundary();
    return from + code_points_in(text, previous < 0 ? 0 : previous);
}

std::size_t next_word(const TextModel& model, std::size_t position) {
    const QString text = text_of(model, position, position + context);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        if (finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem) {
            return position + code_points_in(text, at);
        }
    }
    return std::min(model.size(), position + code_points_in(text, text.size()));
}

std::size_t previous_word(const TextModel& model, std::size_t position) {
    const std::size_t from = position > context ? position - context : 0;
    const QString text = text_of(model, from, position);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.toEnd();
    for (qsizetype at = finder.toPreviousBoundary(); at >= 0; at = finder.toPreviousBoundary()) {
        if (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem) {
            return from + code_points_in(text, at);
        }
        if (at == 0) {
            break;
        }
    }
    return from;
}

TextSpan word_at(const TextModel& model, std::size_t position) {
    const std::size_t from = position > context ? position - context : 0;
    const QString text = text_of(model, from, position + context);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    const qsizetype units = utf16_length(model, from, position);
    finder.setPosition(units);
    qsizetype start =
        finder.isAtBoundary() && (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
            ? units
            : finder.toPreviousBoundary();
    finder.setPosition(units);
    qsizetype end = finder.toNextBoundary();
    start = std::max<qsizetype>(0, start);
    end = end < 0 ? text.size() : end;
    return {from + code_points_in(text, start), from + code_points_in(text, end)};
}

}  // namespace window
