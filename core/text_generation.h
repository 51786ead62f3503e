#pragma once

#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace core {

inline constexpr std::u32string_view invalid_count_message =
    U"Ошибка: некорректное значение. Пожалуйста, введите число.";

// The largest count the window draws; beyond it the text area would freeze for seconds.
inline constexpr long long max_count = 1'000'000;
inline constexpr std::u32string_view too_large_count_message =
    U"Ошибка: слишком большое значение. Пожалуйста, введите число не больше 1000000.";

// The whole number written in `text` (Unicode digits and spaces, optional sign, single
// underscores between digits), or nothing. Values beyond long long saturate.
std::optional<long long> parse_count(std::u32string_view text);

// max(count, 0) characters, each drawn uniformly and independently from the positions of
// `characters` (which must not be empty). The same engine state gives the same text everywhere.
std::u32string draw_random_string(std::u32string_view characters, long long count,
                                  std::mt19937& engine);

// The program's one engine, fully seeded from the system's entropy source on first use.
std::mt19937& random_source();

}  // namespace core
