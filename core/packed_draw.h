#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <span>

namespace core {

// A source of uniformly distributed 32-bit words, such as std::mt19937 or a system generator.
template <typename Engine>
concept word_engine = std::uniform_random_bit_generator<Engine> &&(Engine::min() == 0) &&
                      (Engine::max() == std::numeric_limits<std::uint32_t>::max());

// How many indices below n one 32-bit output yields in draw_packed_indices: the largest k with
// n^k <= 2^32.
constexpr int indices_per_word(std::uint32_t n) {
    int k = 0;
    for (std::uint64_t range = n; n > 1 && range <= (std::uint64_t{1} << 32); range *= n) {
        ++k;
    }
    return k > 0 ? k : 1;
}

// 2^32 mod n^k for k = indices_per_word(n): the outputs below it are redrawn.
constexpr std::uint32_t packed_threshold(std::uint32_t n) {
    std::uint64_t range = 1;
    for (int i = 0; i < indices_per_word(n); ++i) {
        range *= n;
    }
    return static_cast<std::uint32_t>((std::uint64_t{1} << 32) % range);
}

// Writes the k = indices_per_word(n) base-n digits of a multiply-and-reject draw below n^k from
// `word` to `digits`, most significant first; false when the word is to be redrawn.
template <typename Index>
bool packed_word_digits(std::uint32_t word, std::uint32_t n, std::size_t k, std::uint32_t threshold,
                        Index* digits) {
    // word * n^k, taken one factor n at a time: each step's high half is the next digit of the
    // draw, and the last low half is the low half of word * n^k, which decides the rejection.
    std::uint32_t low = word;
    for (std::size_t i = 0; i < k; ++i) {
        const std::uint64_t product = std::uint64_t{low} * n;
        digits[i] = static_cast<Index>(product >> 32);
        low = static_cast<std::uint32_t>(product);
    }
    return low >= threshold;
}

// Like draw_indices, just as exactly uniform and independent, but takes k = indices_per_word(n)
// indices from each accepted output: the base-n digits of a multiply-and-reject draw below n^k.
// A different stream from draw_indices for the same engine.
template <std::unsigned_integral Index, word_engine Engine>
void draw_packed_indices(std::span<Index> indices, std::uint32_t n, Engine& engine) {
    const auto k = static_cast<std::size_t>(indices_per_word(n));
    const std::uint32_t threshold = packed_threshold(n);
    const auto draw_word = [&](Index* digits) {
        while (!packed_word_digits(static_cast<std::uint32_t>(engine()), n, k, threshold, digits)) {
        }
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

// The vector instructions a routine may use: chosen once by what the CPU offers, or forced.
enum class simd_level { scalar, sse2, avx2 };

// The widest level this CPU runs.
simd_level best_simd_level();

// Bytes past the digits that packed_digits may overwrite.
inline constexpr std::size_t packed_digits_slack = 32;

// The digits of every accepted word of `words`, in order, k = indices_per_word(n) each for
// 2 <= n <= 256: the very indices draw_packed_indices takes from an engine yielding `words`. Writes
// them to `digits`, which has room for words.size() * k + packed_digits_slack bytes, and returns
// how many it wrote. Every level gives the same digits.
std::size_t packed_digits(std::span<const std::uint32_t> words, std::uint32_t n,
                          std::uint8_t* digits, simd_level level = best_simd_level());

}  // namespace core
