#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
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

// A source of uniformly distributed 32-bit words, such as std::mt19937 or system_random.
template <typename Engine>
concept word_engine = std::uniform_random_bit_generator<Engine> &&(Engine::min() == 0) &&
                      (Engine::max() == std::numeric_limits<std::uint32_t>::max());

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

// How many indices below n one 32-bit output yields in draw_packed_indices: the largest k with
// n^k <= 2^32.
constexpr int indices_per_word(std::uint32_t n) {
    int k = 0;
    for (std::uint64_t range = n; n > 1 && range <= (std::uint64_t{1} << 32); range *= n) {
        ++k;
    }
    return k > 0 ? k : 1;
}

// Like draw_indices, just as exactly uniform and independent, but takes k = indices_per_word(n)
// indices from each accepted output: the base-n digits of a multiply-and-reject draw below n^k.
// A different stream from draw_indices for the same engine.
template <std::unsigned_integral Index, word_engine Engine>
void draw_packed_indices(std::span<Index> indices, std::uint32_t n, Engine& engine) {
    const auto k = static_cast<std::size_t>(indices_per_word(n));
    std::uint64_t range = 1;
    for (std::size_t i = 0; i < k; ++i) {
        range *= n;
    }
    const auto threshold = static_cast<std::uint32_t>((std::uint64_t{1} << 32) % range);
    // output * n^k, taken one factor n at a time: each step's high half is the next digit of the
    // draw, and the last low half is the low half of output * n^k, which decides the rejection.
    const auto draw_word = [&](Index* digits) {
        std::uint32_t low = 0;
        do {
            low = static_cast<std::uint32_t>(engine());
            for (std::size_t i = 0; i < k; ++i) {
                const std::uint64_t product = std::uint64_t{low} * n;
                digits[i] = static_cast<Index>(product >> 32);
                low = static_cast<std::uint32_t>(product);
            }
        } while (low < threshold);
    };
    std::size_t filled = 0;
    for (; indices.size() - filled >= k; filled += k) {
        draw_word(indices.data() + filled);
    }
    if (filled < indices.size()) {
        std::array<Index, 32> last{};  // k is at most 32, for n = 2
        draw_word(last.data());
        std::copy_n(last.begin(), indices.size() - filled, indices.begin() + filled);
    }
}

// max(count, 0) characters, each drawn uniformly and independently from the positions of
// `characters` (which must not be empty). The same engine state gives the same text everywhere.
std::u32string draw_random_string(std::u32string_view characters, long long count, mt19937& engine);

// The program's one engine, fully seeded from the system's entropy source on first use.
mt19937& random_source();

// The operating system's cryptographic generator (getrandom, or BCryptGenRandom on Windows),
// read in large blocks.
class system_random {
public:
    using result_type = std::uint32_t;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }

    result_type operator()() {
        if (next_ == block_.size()) {
            refill();
        }
        return block_[next_++];
    }

private:
    // Throws std::system_error when the system cannot give random bytes.
    void refill();

    std::array<result_type, 4096> block_{};
    std::size_t next_ = block_.size();
};

}  // namespace core
