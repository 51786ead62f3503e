#pragma once

#include "core/packed_draw.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace cli {

// Bytes past the text that utf8_table::encode may overwrite.
inline constexpr std::size_t utf8_slack = 64;

// A character set's characters as UTF-8, looked up by their positions.
class utf8_table {
public:
    // `set` holds 1 to 256 code points.
    explicit utf8_table(std::u32string_view set);

    std::uint32_t size() const { return size_; }
    // The most bytes one character takes.
    std::size_t longest() const { return longest_; }

    // Writes the characters at `indices` (each below size()) to `out` as UTF-8 and returns the
    // end; `out` has room for indices.size() * longest() + utf8_slack bytes. Every level gives
    // the same bytes. The vector form needs AVX2's byte shuffles; SSE2 has none, and SSSE3's
    // 16-byte ones gained little over reading the table a character at a time.
    char* encode(std::span<const std::uint8_t> indices, char* out,
                 core::simd_level level = core::best_simd_level()) const;

private:
    struct Character {
        std::array<char, 4> bytes;  // padded with zeros, for copying without a branch
        std::uint8_t length;
    };
    std::array<Character, 256> characters_{};
    std::uint32_t size_;
    std::size_t longest_ = 1;
    // For byte shuffles: the first and the second byte of each character (zero for one byte),
    // in rows of 16 (twice, for both halves of a 256-bit register), each XORed with the row before.
    std::array<std::array<std::uint8_t, 32>, 8> first_rows_{};
    std::array<std::array<std::uint8_t, 32>, 8> second_rows_{};
    std::size_t rows_ = 0;  // 0 when the set does not fit the shuffles
    bool all_two_bytes_ = false;
};

}  // namespace cli
