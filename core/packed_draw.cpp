/*
 * Turns random 32-bit words into runs of k digits below n, one byte each, by multiplying a word by
 * n again and again: the high half is the next digit, the low half carries on. A word whose last
 * low half falls under the threshold is dropped whole. packed_digits gives the longest prefix that
 * fills whole vectors to the AVX2 or SSE2 function for that k, and scalar_digits appends the rest.
 * Both append in word order and share only the output position.
 */
#include "packed_draw.h"

#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace core {

namespace {

std::size_t scalar_digits(std::span<const std::uint32_t> words, std::uint32_t n,
                          std::uint8_t* digits) {
    const auto k = static_cast<std::size_t>(indices_per_word(n));
    const std::uint32_t threshold = packed_threshold(n);
    std::size_t written = 0;
    for (const std::uint32_t word : words) {
        // The position moves only for an accepted word, so the next word starts where a rejected
        // one would have.
        if (packed_word_digits(word, n, k, threshold, digits + written)) {
            written += k;
        }
    }
    return written;
}

#if defined(__x86_64__)

// The vector forms keep each word's digits packed a byte each, most significant lowest, in up to
// three 32-bit lanes (a: digits 0-3, b: 4-7, c: 8-11), then write them word by word, a word's
// bytes past its k overwritten by the next. They call nothing and hold few vectors: mingw-w64
// cannot align the stack for a spilled 256-bit register.
constexpr std::size_t widest_vector_k = 12;

// Copies a fixed 8 or 12 bytes for each word and then advances by k or by 0, so a rejection costs
// no branch. A rejected word's bytes are overwritten by its successor. The last copy can still run
// past the digits counted: with k = 4 it reaches 4 bytes beyond 4 * words.size(), so the buffer
// needs that slack.
template <std::size_t k>
[[gnu::always_inline]] inline void write_words(const std::uint64_t* ab, const std::uint32_t* c,
                                               unsigned accepted, std::size_t lanes,
                                               std::uint8_t* digits, std::size_t& written) {
    for (std::size_t lane = 0; lane < lanes; ++lane) {
        std::memcpy(digits + written, &ab[lane], 8);
        if constexpr (k > 8) {
            std::memcpy(digits + written + 8, &c[lane], 4);
        }
        written += k * ((accepted >> lane) & 1);
    }
}

// Handles whole groups of eight words and ignores a remainder, so the caller passes a multiple of
// eight. The processor must support AVX2.
template <std::size_t k>
__attribute__((target("avx2"))) std::size_t avx2_digits(std::span<const std::uint32_t> words,
                                                        std::uint32_t n, std::uint8_t* digits) {
    const __m256i factor = _mm256_set1_epi64x(n);
    const __m256i threshold = _mm256_set1_epi32(static_cast<int>(packed_threshold(n)));
    std::size_t written = 0;
    for (std::size_t at = 0; at + 8 <= words.size(); at += 8) {
        __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words.data() + at));
        __m256i packed[3] = {};
#pragma GCC unroll 12
        for (std::size_t i = 0; i < k; ++i) {
            // The multiply reads only the even 32-bit lanes, so the odd words are shifted down and
            // multiplied separately; the blends below put the high and low halves back in word
            // order.
            const __m256i even = _mm256_mul_epu32(low, factor);
            const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(low, 32), factor);
            const __m256i digit = _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
            low = _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
            // Digit i goes to byte i % 4 of lane i / 4. For n = 256 the word 0x01020304 gives 1,
            // 2, 3, 4, packed as 0x04030201, which little-endian memory holds in drawing order. A
            // digit is below n, at most 256 here, so it never spills into the next byte.
            packed[i / 4] = _mm256_or_si256(
                packed[i / 4],
                _mm256_sll_epi32(digit, _mm_cvtsi32_si128(static_cast<int>(8 * (i % 4)))));
        }
        // AVX2 has no unsigned compare: the maximum equals low exactly when low >= threshold. Bit
        // i of the mask stands for word i.
        const auto accepted = static_cast<unsigned>(_mm256_movemask_ps(
            _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_max_epu32(low, threshold), low))));
        // With four digits a word and none rejected, the first vector is already the gapless
        // output.
        if (k == 4 && accepted == 0xFF) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(digits + written), packed[0]);
            written += 32;
            continue;
        }
        const __m256i front = _mm256_unpacklo_epi32(packed[0], packed[1]);  // words 0, 1, 4, 5
        const __m256i back = _mm256_unpackhi_epi32(packed[0], packed[1]);   // words 2, 3, 6, 7
        std::array<std::uint64_t, 8> ab;
        std::array<std::uint32_t, 8> c;
        // Unpacking works within each 128-bit half, so the halves are regrouped to make ab[i] hold
        // digits 0-7 of word i.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(ab.data()),
                            _mm256_permute2x128_si256(front, back, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(ab.data() + 4),
                            _mm256_permute2x128_si256(front, back, 0x31));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(c.data()), packed[2]);
        write_words<k>(ab.data(), c.data(), accepted, 8, digits, written);
    }
    return written;
}

// Same steps as avx2_digits on four words, with masks in place of the blends and maximum that SSE2
// lacks.
template <std::size_t k>
std::size_t sse2_digits(std::span<const std::uint32_t> words, std::uint32_t n,
                        std::uint8_t* digits) {
    const __m128i factor = _mm_set1_epi64x(n);
    const __m128i flip = _mm_set1_epi32(INT32_MIN);  // unsigned order through signed compares
    const __m128i threshold =
        _mm_xor_si128(_mm_set1_epi32(static_cast<int>(packed_threshold(n))), flip);
    const __m128i odd_lanes = _mm_set_epi32(-1, 0, -1, 0);
    std::size_t written = 0;
    for (std::size_t at = 0; at + 4 <= words.size(); at += 4) {
        __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words.data() + at));
        __m128i packed[3] = {};
#pragma GCC unroll 12
        for (std::size_t i = 0; i < k; ++i) {
            const __m128i even = _mm_mul_epu32(low, factor);
            const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(low, 32), factor);
            const __m128i digit =
                _mm_or_si128(_mm_srli_epi64(even, 32), _mm_and_si128(odd, odd_lanes));
            low = _mm_or_si128(_mm_andnot_si128(odd_lanes, even), _mm_slli_epi64(odd, 32));
            packed[i / 4] = _mm_or_si128(
                packed[i / 4],
                _mm_sll_epi32(digit, _mm_cvtsi32_si128(static_cast<int>(8 * (i % 4)))));
        }
        // The compare marks the rejected words and the XOR inverts that: 0b0100 becomes 0b1011,
        // dropping word 2 alone.
        const auto accepted =
            static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(
                                      _mm_cmplt_epi32(_mm_xor_si128(low, flip), threshold))) ^
                                  0xF);
        if (k == 4 && accepted == 0xF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(digits + written), packed[0]);
            written += 16;
            continue;
        }
        std::array<std::uint64_t, 4> ab;
        std::array<std::uint32_t, 4> c;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(ab.data()),
                         _mm_unpacklo_epi32(packed[0], packed[1]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(ab.data() + 2),
                         _mm_unpackhi_epi32(packed[0], packed[1]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c.data()), packed[2]);
        write_words<k>(ab.data(), c.data(), accepted, 4, digits, written);
    }
    return written;
}

using digits_function = std::size_t (*)(std::span<const std::uint32_t>, std::uint32_t,
                                        std::uint8_t*);

// One function per k from 4 (n up to 256) to widest_vector_k, for `level`.
template <std::size_t... offsets>
digits_function vector_digits(simd_level level, std::size_t k,
                              std::index_sequence<offsets...> /*ks*/) {
    constexpr std::array<digits_function, sizeof...(offsets)> avx2 = {&avx2_digits<4 + offsets>...};
    constexpr std::array<digits_function, sizeof...(offsets)> sse2 = {&sse2_digits<4 + offsets>...};
    // k must lie in 4 to 12, or the index leaves the table; k = 12 takes the ninth and last entry.
    return (level == simd_level::avx2 ? avx2 : sse2)[k - 4];
}

#endif

}  // namespace

simd_level best_simd_level() {
#if defined(__x86_64__)
    // The processor is queried once; without AVX2 the answer is SSE2, which every x86-64 processor
    // has.
    static const simd_level best =
        __builtin_cpu_supports("avx2") ? simd_level::avx2 : simd_level::sse2;
    return best;
#else
    return simd_level::scalar;
#endif
}

std::size_t packed_digits(std::span<const std::uint32_t> words, std::uint32_t n,
                          std::uint8_t* digits, simd_level level) {
    std::size_t written = 0;
    std::size_t done = 0;
#if defined(__x86_64__)
    const auto k = static_cast<std::size_t>(indices_per_word(n));
    // For any other k nothing is done here and the scalar form takes all the words.
    if (level != simd_level::scalar && k >= 4 && k <= widest_vector_k) {
        const std::size_t lanes = level == simd_level::avx2 ? 8 : 4;
        // With 21 words and AVX2, 16 go to the vector form and 5 to the scalar one.
        done = words.size() / lanes * lanes;
        written = vector_digits(level, k, std::make_index_sequence<widest_vector_k - 3>())(
            words.first(done), n, digits);
    }
#endif
    // Runs after the vector form, so its digits replace any surplus bytes left past `written`.
    return written + scalar_digits(words.subspan(done), n, digits + written);
}

}  // namespace core
