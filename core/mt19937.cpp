#include "mt19937.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace core {

namespace {

constexpr std::size_t words = mt19937::state_size;
constexpr std::size_t shift = 397;  // the recurrence's middle term, `words - shift` back
constexpr std::uint32_t upper_bit = 0x8000'0000u;
constexpr std::uint32_t lower_bits = 0x7FFF'FFFFu;
constexpr std::uint32_t twist_matrix = 0x9908'B0DFu;
constexpr std::uint32_t temper_b = 0x9D2C'5680u;
constexpr std::uint32_t temper_c = 0xEFC6'0000u;

constexpr std::uint32_t temper(std::uint32_t y) {
    y ^= y >> 11;
    y ^= (y << 7) & temper_b;
    y ^= (y << 15) & temper_c;
    return y ^ (y >> 18);
}

// Every path computes the next block as state[624 + j] = f(state[j], state[j + 1],
// state[j + 397]): the words of the block before, or for the later j the words made earlier in
// this one, 227 back, so that eight neighbouring words never depend on each other. The block is
// tempered into `out` and then moved down to become the current one.
void next_block_scalar(std::uint32_t* state, std::uint32_t* out) {
    for (std::size_t j = 0; j < words; ++j) {
        const std::uint32_t y = (state[j] & upper_bit) | (state[j + 1] & lower_bits);
        const std::uint32_t x = state[j + shift] ^ (y >> 1) ^ ((0u - (y & 1u)) & twist_matrix);
        state[words + j] = x;
        out[j] = temper(x);
    }
    std::memcpy(state, state + words, words * sizeof *state);
}

// How far a mapping of words to indices went.
struct mapped {
    std::size_t words = 0;
    std::size_t indices = 0;
};

// Lemire's multiply-and-reject, as draw_indices takes it: each word in turn gives the high half
// of word * n, or nothing when the low half falls under `threshold`, until the words run out or
// `room` indices are made.
template <typename Index>
mapped map_scalar(const std::uint32_t* from, std::size_t count, Index* out, std::size_t room,
                  std::uint32_t n, std::uint32_t threshold) {
    mapped done;
    for (; done.words < count && done.indices < room; ++done.words) {
        const std::uint64_t product = std::uint64_t{from[done.words]} * n;
        out[done.indices] = static_cast<Index>(product >> 32);
        done.indices += static_cast<std::uint32_t>(product) >= threshold ? 1 : 0;
    }
    return done;
}

#if defined(__x86_64__)

// SSE2 is part of x86-64 itself.
void next_block_sse2(std::uint32_t* state, std::uint32_t* out) {
    const __m128i upper = _mm_set1_epi32(static_cast<int>(upper_bit));
    const __m128i lower = _mm_set1_epi32(static_cast<int>(lower_bits));
    const __m128i matrix = _mm_set1_epi32(static_cast<int>(twist_matrix));
    const __m128i b = _mm_set1_epi32(static_cast<int>(temper_b));
    const __m128i c = _mm_set1_epi32(static_cast<int>(temper_c));
    for (std::size_t j = 0; j < words; j += 4) {
        const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + j));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + j + 1));
        const __m128i middle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + j + shift));
        const __m128i y = _mm_or_si128(_mm_and_si128(now, upper), _mm_and_si128(next, lower));
        const __m128i odd = _mm_srai_epi32(_mm_slli_epi32(y, 31), 31);
        __m128i x =
            _mm_xor_si128(_mm_xor_si128(middle, _mm_srli_epi32(y, 1)), _mm_and_si128(odd, matrix));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(state + words + j), x);
        x = _mm_xor_si128(x, _mm_srli_epi32(x, 11));
        x = _mm_xor_si128(x, _mm_and_si128(_mm_slli_epi32(x, 7), b));
        x = _mm_xor_si128(x, _mm_and_si128(_mm_slli_epi32(x, 15), c));
        x = _mm_xor_si128(x, _mm_srli_epi32(x, 18));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), x);
    }
    std::memcpy(state, state + words, words * sizeof *state);
}

// The scalar mapping four words at a time, up to the first four that hold a rejected word or
// until fewer than four words or four places are left.
template <typename Index>
mapped map_sse2(const std::uint32_t* from, std::size_t count, Index* out, std::size_t room,
                std::uint32_t n, std::uint32_t threshold) {
    const __m128i factor = _mm_set1_epi32(static_cast<int>(n));
    const __m128i sign = _mm_set1_epi32(static_cast<int>(upper_bit));
    const __m128i least = _mm_xor_si128(_mm_set1_epi32(static_cast<int>(threshold)), sign);
    mapped done;
    for (; count - done.words >= 4 && room - done.indices >= 4;
         done.words += 4, done.indices += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + done.words));
        // Products of the even and of the odd words, as 64-bit lanes.
        const __m128i even = _mm_mul_epu32(x, factor);
        const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(x, 32), factor);
        const __m128i low = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                               _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
        const __m128i high = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 3, 1)),
                                                _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 3, 1)));
        // Unsigned low < threshold, compared with the signs flipped.
        if (_mm_movemask_epi8(_mm_cmpgt_epi32(least, _mm_xor_si128(low, sign))) != 0) {
            break;
        }
        if constexpr (sizeof(Index) == 1) {
            // The low bytes, as the scalar form's conversion keeps them.
            const __m128i halves = _mm_packs_epi32(_mm_and_si128(high, _mm_set1_epi32(0xFF)), high);
            const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(halves, halves));
            std::memcpy(out + done.indices, &bytes, sizeof bytes);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done.indices), high);
        }
    }
    return done;
}

// The AVX2 functions are leaves that keep their vectors in registers: mingw-w64 does not align
// the stack for 32-byte spills.
#pragma GCC push_options
#pragma GCC target("avx2")

void next_block_avx2(std::uint32_t* state, std::uint32_t* out) {
    const __m256i upper = _mm256_set1_epi32(static_cast<int>(upper_bit));
    const __m256i lower = _mm256_set1_epi32(static_cast<int>(lower_bits));
    const __m256i matrix = _mm256_set1_epi32(static_cast<int>(twist_matrix));
    const __m256i b = _mm256_set1_epi32(static_cast<int>(temper_b));
    const __m256i c = _mm256_set1_epi32(static_cast<int>(temper_c));
    for (std::size_t j = 0; j < words; j += 8) {
        const __m256i now = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state + j));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state + j + 1));
        const __m256i middle =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state + j + shift));
        const __m256i y =
            _mm256_or_si256(_mm256_and_si256(now, upper), _mm256_and_si256(next, lower));
        const __m256i odd = _mm256_srai_epi32(_mm256_slli_epi32(y, 31), 31);
        __m256i x = _mm256_xor_si256(_mm256_xor_si256(middle, _mm256_srli_epi32(y, 1)),
                                     _mm256_and_si256(odd, matrix));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(state + words + j), x);
        x = _mm256_xor_si256(x, _mm256_srli_epi32(x, 11));
        x = _mm256_xor_si256(x, _mm256_and_si256(_mm256_slli_epi32(x, 7), b));
        x = _mm256_xor_si256(x, _mm256_and_si256(_mm256_slli_epi32(x, 15), c));
        x = _mm256_xor_si256(x, _mm256_srli_epi32(x, 18));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), x);
    }
    for (std::size_t j = 0; j < words; j += 8) {
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(state + j),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state + words + j)));
    }
}

// As map_sse2, eight words at a time.
template <typename Index>
mapped map_avx2(const std::uint32_t* from, std::size_t count, Index* out, std::size_t room,
                std::uint32_t n, std::uint32_t threshold) {
    const __m256i factor = _mm256_set1_epi32(static_cast<int>(n));
    const __m256i least = _mm256_set1_epi32(static_cast<int>(threshold));
    mapped done;
    for (; count - done.words >= 8 && room - done.indices >= 8;
         done.words += 8, done.indices += 8) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + done.words));
        const __m256i even = _mm256_mul_epu32(x, factor);
        const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(x, 32), factor);
        const __m256i low = _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
        const __m256i high = _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
        const __m256i kept = _mm256_cmpeq_epi32(_mm256_max_epu32(low, least), low);
        if (_mm256_movemask_epi8(kept) != -1) {
            break;
        }
        if constexpr (sizeof(Index) == 1) {
            // The low byte of each word, gathered in each half, then the halves joined.
            const __m256i gather =
                _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4,
                                 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
            const __m256i joined = _mm256_permutevar8x32_epi32(
                _mm256_shuffle_epi8(high, gather), _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + done.indices),
                             _mm256_castsi256_si128(joined));
        } else {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done.indices), high);
        }
    }
    return done;
}

#pragma GCC pop_options

#endif

void next_block(simd_path path, std::uint32_t* state, std::uint32_t* out) {
#if defined(__x86_64__)
    if (path == simd_path::avx2) {
        return next_block_avx2(state, out);
    }
    if (path == simd_path::sse2) {
        return next_block_sse2(state, out);
    }
#endif
    next_block_scalar(state, out);
}

// map_scalar on the given path: the vector forms stop short of a vector with a rejected word,
// which the scalar form then takes, so that a rejection passes over exactly the one word.
template <typename Index>
mapped map_words(simd_path path, const std::uint32_t* from, std::size_t count, Index* out,
                 std::size_t room, std::uint32_t n, std::uint32_t threshold) {
    mapped done;
    while (done.words < count && done.indices < room) {
        mapped fast;
#if defined(__x86_64__)
        if (path == simd_path::avx2) {
            fast = map_avx2(from + done.words, count - done.words, out + done.indices,
                            room - done.indices, n, threshold);
        } else if (path == simd_path::sse2) {
            fast = map_sse2(from + done.words, count - done.words, out + done.indices,
                            room - done.indices, n, threshold);
        }
#endif
        done.words += fast.words;
        done.indices += fast.indices;
        const std::size_t step = path == simd_path::scalar ? count : 8;
        const mapped slow = map_scalar(from + done.words, std::min(step, count - done.words),
                                       out + done.indices, room - done.indices, n, threshold);
        done.words += slow.words;
        done.indices += slow.indices;
    }
    return done;
}

template <typename Index>
void draw_indices_on_path(std::span<Index> indices, std::uint32_t n, mt19937& engine) {
    const std::uint32_t threshold = (0u - n) % n;
    std::size_t filled = 0;
    while (filled < indices.size()) {
        const auto ready = engine.pending();
        const mapped done =
            map_words(engine.path(), ready.data(), ready.size(), indices.data() + filled,
                      indices.size() - filled, n, threshold);
        engine.take(done.words);
        filled += done.indices;
    }
}

}  // namespace

bool cpu_supports(simd_path path) {
#if defined(__x86_64__)
    if (path == simd_path::avx2) {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
    }
    return true;
#else
    return path == simd_path::scalar;
#endif
}

simd_path best_simd_path() {
    for (const simd_path path : {simd_path::avx2, simd_path::sse2}) {
        if (cpu_supports(path)) {
            return path;
        }
    }
    return simd_path::scalar;
}

void mt19937::seed(result_type value) {
    state_[0] = value;
    for (std::uint32_t i = 1; i < state_size; ++i) {
        state_[i] = 1812433253u * (state_[i - 1] ^ (state_[i - 1] >> 30)) + i;
    }
    next_ = state_size;
}

void mt19937::refill() {
    next_block(path_, state_.data(), block_.data());
    next_ = 0;
}

void mt19937::generate(std::span<result_type> out) {
    while (!out.empty()) {
        if (next_ == state_size && out.size() >= state_size) {
            next_block(path_, state_.data(), out.data());  // a whole block: no copy
            out = out.subspan(state_size);
            continue;
        }
        const auto ready = pending();
        const std::size_t count = std::min(ready.size(), out.size());
        std::copy_n(ready.begin(), count, out.begin());
        take(count);
        out = out.subspan(count);
    }
}

void mt19937::discard(unsigned long long count) {
    while (count > 0) {
        const auto taken =
            static_cast<std::size_t>(std::min<unsigned long long>(pending().size(), count));
        take(taken);
        count -= taken;
    }
}

bool operator==(const mt19937& a, const mt19937& b) {
    return a.next_ == b.next_ &&
           std::equal(a.state_.begin(), a.state_.begin() + mt19937::state_size, b.state_.begin());
}

void draw_indices(std::span<std::uint8_t> indices, std::uint32_t n, mt19937& engine) {
    draw_indices_on_path(indices, n, engine);
}

void draw_indices(std::span<std::uint32_t> indices, std::uint32_t n, mt19937& engine) {
    draw_indices_on_path(indices, n, engine);
}

}  // namespace core
