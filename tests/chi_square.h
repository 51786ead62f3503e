#pragma once

#include <cmath>
#include <map>
#include <string_view>

// Upper chi-square quantile by Wilson and Hilferty; z = 5.612 leaves 1e-8 per check, so a
// correct draw fails far less than once in a million runs.
inline double chi_square_limit(double degrees) {
    const double z = 5.612;
    const double v = 2.0 / (9.0 * degrees);
    return degrees * std::pow(1.0 - v + z * std::sqrt(v), 3);
}

struct ChiSquare {
    double statistic;
    double degrees;
    bool foreign;  // `text` holds a character that `characters` lacks
};

// How far the counts of the characters of `text` stray from their shares of the positions of
// `characters`, where a character that stands twice should come up twice as often.
inline ChiSquare chi_square_over_positions(std::u32string_view characters,
                                           std::u32string_view text) {
    std::map<char32_t, double> positions;
    for (const char32_t c : characters) {
        ++positions[c];
    }
    std::map<char32_t, double> seen;
    for (const char32_t c : text) {
        ++seen[c];
    }
    ChiSquare result{0, static_cast<double>(positions.size() - 1), false};
    for (const auto& [c, count] : seen) {
        result.foreign = result.foreign || !positions.contains(c);
    }
    const double per_position =
        static_cast<double>(text.size()) / static_cast<double>(characters.size());
    for (const auto& [c, held] : positions) {
        const double expected = per_position * held;
        const double difference = seen[c] - expected;
        result.statistic += difference * difference / expected;
    }
    return result;
}
