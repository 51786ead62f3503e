#pragma once

#include "core/packed_draw.h"

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>

#include "mt19937.h"

namespace core {

inline constexpr std::u32string_view invalid_count_message =
    U"Ошибка: некорректное значение. Пожалуйста, введите число.";

// The largest count the window draws: a byte a character, its text area stays instant there.
inline constexpr long long max_count = 100'000'000;
inline constexpr std::u32string_view too_large_count_message =
    U"Ошибка: слишком большое значение. Пожалуйста, введите число не больше 100000000.";

// Whether `message` ends with `number` written out and a full stop.
constexpr bool ends_with_number(std::u32string_view message, long long number) {
    if (message.empty() || message.back() != U'.') {
        return false;
    }
    message.remove_suffix(1);
    do {
        if (message.empty() || message.back() != U'0' + number % 10) {
            return false;
        }
        message.remove_suffix(1);
        number /= 10;
    } while (number > 0);
    return message.empty() || message.back() < U'0' || message.back() > U'9';
}
static_assert(ends_with_number(too_large_count_message, max_count),
              "the message names the largest count");

// The whole number written in `text` (Unicode digits and spaces, optional sign, single
// underscores between digits), or nothing. Values beyond long long saturate.
std::optional<long long> parse_count(std::u32string_view text);

// Fills `indices` with positions drawn uniformly and independently from 0 to n - 1 (n >= 1,
// and small enough for Index), one accepted engine output per index. The same engine state gives
// the same indices everywhere.
template <std::unsigned_integral Index, word_engine Engine>
void draw_indices(std::span<Index> indices, std::uint32_t n, Engine& engine) {
    // Lemire's multiply-and-reject: the high half of output * n is the index; outputs whose low
    // half falls under 2^32 mod n are redrawn, so every index has exactly the same chance.
    const std::uint32_t threshold = (0u - n) % n;
    for (Index& slot : indices) {
        std::uint64_t product = 0;
        do {
            product = std::uint64_t{static_cast<std::uint32_t>(engine())} * n;
        } while (static_cast<std::uint32_t>(product) < threshold);
        slot = static_cast<Index>(product >> 32);
    }
}

// max(count, 0) characters, each drawn uniformly and independently from the positions of
// `characters` (which must not be empty). The same engine state gives the same text everywhere.
std::u32string draw_random_string(std::u32string_view characters, long long count, mt19937& engine);

// The program's one engine, fully seeded from the system's entropy source on first use.
mt19937& random_source();

}  // namespace core
