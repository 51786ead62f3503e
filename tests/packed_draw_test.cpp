// The packed draw over a block of words, on every code path, against the digits of
// floor(word * n^k / 2^32) in base n, redrawn where word * n^k mod 2^32 < 2^32 mod n^k.
#include "core/packed_draw.h"
#include "tests/simd_levels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// The digits the words give, worked out in 64-bit arithmetic a word at a time.
std::vector<std::uint8_t> expected_digits(const std::vector<std::uint32_t>& words, std::uint32_t n,
                                          std::size_t k) {
    std::uint64_t range = 1;
    for (std::size_t i = 0; i < k; ++i) {
        range *= n;
    }
    const std::uint64_t redrawn_below = (std::uint64_t{1} << 32) % range;
    std::vector<std::uint8_t> digits;
    for (const std::uint32_t word : words) {
        const std::uint64_t product = word * range;
        if ((product & 0xFFFF'FFFF) < redrawn_below) {
            continue;
        }
        std::uint64_t value = product >> 32;
        std::vector<std::uint8_t> places(k);
        for (std::size_t i = k; i-- > 0; value /= n) {
            places[i] = static_cast<std::uint8_t>(value % n);
        }
        digits.insert(digits.end(), places.begin(), places.end());
    }
    return digits;
}

// Yields the words of a block in turn.
struct Replay {
    using result_type = std::uint32_t;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return UINT32_MAX; }
    result_type operator()() { return words->at(next++); }
    const std::vector<std::uint32_t>* words;
    std::size_t next = 0;
};

// The sets' sizes, sizes for every k from 4 to 12 and beyond, and sizes whose n^k lies just
// above 2^31, where nearly every other word is redrawn.
TEST(PackedDigits, EqualsTheDigitsOfEveryAcceptedWordOnEveryPath) {
    const std::uint32_t sizes[] = {10, 52, 66, 67, 82, 90, 97, 104, 113, 2,   3,   7,  12, 16,
                                   17, 23, 24, 40, 41, 84, 85, 128, 255, 256, 216, 74, 11};
    std::mt19937 engine(20261219);
    for (const std::size_t length : {0, 1, 7, 8, 9, 31, 4099}) {
        std::vector<std::uint32_t> words(length);
        for (auto& word : words) {
            word = engine();
        }
        for (const std::uint32_t n : sizes) {
            const auto k = static_cast<std::size_t>(core::indices_per_word(n));
            const auto expected = expected_digits(words, n, k);
            for (const auto level : simd_levels_this_cpu_runs()) {
                std::vector<std::uint8_t> digits(length * k + core::packed_digits_slack, 0xEE);
                const std::size_t written = core::packed_digits(words, n, digits.data(), level);
                digits.resize(written);
                ASSERT_EQ(digits, expected)
                    << "n = " << n << ", " << length << " words, level " << static_cast<int>(level);
            }
            // The engine form takes the same indices, word after word.
            Replay replay{&words};
            std::vector<std::uint8_t> drawn(expected.size());
            core::draw_packed_indices(std::span(drawn), n, replay);
            EXPECT_EQ(drawn, expected) << n;
        }
    }
}

}  // namespace
