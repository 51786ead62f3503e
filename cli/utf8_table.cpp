#include "utf8_table.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace cli {

namespace {

#if defined(__x86_64__)

// For eight characters of one or two bytes, their byte pairs in a 16-byte register: for each
// pattern of one-byte characters (bit j for character j), the byte shuffle that drops their
// empty second bytes, and how many bytes remain.
struct Compaction {
    std::array<std::array<std::uint8_t, 16>, 256> shuffles{};
    std::array<std::uint8_t, 256> lengths{};
};

constexpr Compaction make_compaction() {
    Compaction compaction;
    for (unsigned pattern = 0; pattern < 256; ++pattern) {
        auto& shuffle = compaction.shuffles[pattern];
        shuffle.fill(0x80);  // a zero byte
        std::uint8_t length = 0;
        for (std::uint8_t j = 0; j < 8; ++j) {
            shuffle[length++] = static_cast<std::uint8_t>(2 * j);
            if (((pattern >> j) & 1) == 0) {
                shuffle[length++] = static_cast<std::uint8_t>(2 * j + 1);
            }
        }
        compaction.lengths[pattern] = length;
    }
    return compaction;
}

constexpr Compaction compaction = make_compaction();

[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i load(const void* at) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(at));
}

[[gnu::always_inline]] __attribute__((target("avx2"))) inline void store(void* at, __m256i bytes) {
    _mm256_storeu_si256(static_cast<__m256i*>(at), bytes);
}

[[gnu::always_inline]] __attribute__((target("avx2"))) inline char* store_compacted(
    char* out, __m128i pairs, unsigned one_byte) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_shuffle_epi8(pairs, _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                                 compaction.shuffles[one_byte].data()))));
    return out + compaction.lengths[one_byte];
}

// 32 characters at a time: each byte of them looked up in rows of 16 by byte shuffles, which
// give zero for an index with its top bit set; rows XORed with their predecessors make the sum
// over the rows up to an index's own row that row's byte. Calls nothing and keeps few vectors:
// mingw-w64 cannot align the stack for a spilled 256-bit register.
__attribute__((target("avx2"))) char* avx2_encode(const std::uint8_t* indices, std::size_t count,
                                                  char* out, const std::uint8_t* first_rows,
                                                  const std::uint8_t* second_rows, std::size_t rows,
                                                  std::size_t longest, bool all_two_bytes) {
    const __m256i zero = _mm256_setzero_si256();
    for (std::size_t at = 0; at + 32 <= count; at += 32) {
        const __m256i index = load(indices + at);
        __m256i first = zero;
        __m256i second = zero;
        for (std::size_t row = 0; row < rows; ++row) {
            const __m256i offset =
                _mm256_sub_epi8(index, _mm256_set1_epi8(static_cast<char>(16 * row)));
            first =
                _mm256_xor_si256(first, _mm256_shuffle_epi8(load(first_rows + 32 * row), offset));
            if (longest == 2) {
                second = _mm256_xor_si256(
                    second, _mm256_shuffle_epi8(load(second_rows + 32 * row), offset));
            }
        }
        if (longest == 1) {
            store(out, first);
            out += 32;
            continue;
        }
        // Within each 128-bit half: characters 0-7 and 16-23 in `low`, 8-15 and 24-31 in `high`.
        const __m256i low = _mm256_unpacklo_epi8(first, second);
        const __m256i high = _mm256_unpackhi_epi8(first, second);
        if (all_two_bytes) {
            store(out, _mm256_permute2x128_si256(low, high, 0x20));
            store(out + 32, _mm256_permute2x128_si256(low, high, 0x31));
            out += 64;
            continue;
        }
        const auto one_byte =
            static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(second, zero)));
        out = store_compacted(out, _mm256_castsi256_si128(low), one_byte & 0xFF);
        out = store_compacted(out, _mm256_castsi256_si128(high), (one_byte >> 8) & 0xFF);
        out = store_compacted(out, _mm256_extracti128_si256(low, 1), (one_byte >> 16) & 0xFF);
        out = store_compacted(out, _mm256_extracti128_si256(high, 1), one_byte >> 24);
    }
    return out;
}

#endif

}  // namespace

utf8_table::utf8_table(std::u32string_view set) : size_(static_cast<std::uint32_t>(set.size())) {
    all_two_bytes_ = true;
    for (std::size_t i = 0; i < set.size(); ++i) {
        Character& character = characters_[i];
        std::size_t length = 0;
        U8_APPEND_UNSAFE(character.bytes.data(), length, static_cast<UChar32>(set[i]));
        character.length = static_cast<std::uint8_t>(length);
        longest_ = std::max(longest_, length);
        all_two_bytes_ = all_two_bytes_ && length == 2;
    }
    if (longest_ > 2 || size_ > 128) {
        return;  // no room in the shuffles' rows
    }
    rows_ = (size_ + 15) / 16;
    for (std::size_t i = 0; i < 16 * rows_; ++i) {
        const auto& bytes = characters_[i].bytes;
        const std::array<char, 4> before =
            i >= 16 ? characters_[i - 16].bytes : std::array<char, 4>{};
        for (const std::size_t half : {0, 16}) {
            first_rows_[i / 16][half + i % 16] = static_cast<std::uint8_t>(bytes[0] ^ before[0]);
            second_rows_[i / 16][half + i % 16] = static_cast<std::uint8_t>(bytes[1] ^ before[1]);
        }
    }
}

char* utf8_table::encode(std::span<const std::uint8_t> indices, char* out,
                         core::simd_level level) const {
    std::size_t done = 0;
#if defined(__x86_64__)
    if (level == core::simd_level::avx2 && rows_ > 0) {
        done = indices.size() / 32 * 32;
        out = avx2_encode(indices.data(), done, out, first_rows_.front().data(),
                          second_rows_.front().data(), rows_, longest_, all_two_bytes_);
    }
#endif
    if (longest_ == 1) {
        for (const std::uint8_t index : indices.subspan(done)) {
            *out++ = characters_[index].bytes[0];
        }
        return out;
    }
    for (const std::uint8_t index : indices.subspan(done)) {
        const Character& character = characters_[index];
        std::memcpy(out, character.bytes.data(), 4);
        out += character.length;
    }
    return out;
}

}  // namespace cli
