#include "core/mt19937.h"

#include "core/character_sets.h"
#include "core/text_generation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace core {

const char* path_label(simd_path path) {
    switch (path) {
        case simd_path::scalar:
            return "scalar";
        case simd_path::sse2:
            return "sse2";
        case simd_path::avx2:
            return "avx2";
    }
    return "unknown";
}

void PrintTo(simd_path path, std::ostream* out) {
    *out << path_label(path);
}

}  // namespace core

namespace {

static_assert(core::word_engine<core::mt19937>);

// Gives an engine `words` as its state, as a seed sequence would.
struct fixed_sequence {
    using result_type = std::uint32_t;
    std::vector<std::uint32_t> words;
    template <typename Out>
    void generate(Out first, Out last) const {
        std::copy_n(words.begin(), last - first, first);
    }
};

// Each test runs once on every path, whatever the processor would choose.
class OnPath : public testing::TestWithParam<core::simd_path> {
protected:
    void SetUp() override {
        if (!core::cpu_supports(GetParam())) {
            GTEST_SKIP() << "this processor cannot run the path";
        }
    }

    template <typename... Seed>
    core::mt19937 engine(Seed&... seed) const {
        core::mt19937 made(seed...);
        made.set_path(GetParam());
        return made;
    }
};

INSTANTIATE_TEST_SUITE_P(Paths, OnPath,
                         testing::Values(core::simd_path::scalar, core::simd_path::sse2,
                                         core::simd_path::avx2),
                         [](const auto& info) { return core::path_label(info.param); });

// Takes `count` words from `engine` in pieces of many lengths, by each of its means in turn,
// every piece compared with as many words of `oracle`.
void expect_same_stream(core::mt19937& engine, std::mt19937& oracle, std::size_t count) {
    static constexpr std::size_t pieces[] = {1, 623, 624, 625, 7, 1248, 3, 10'000, 0, 2, 5'003};
    std::vector<std::uint32_t> got(10'000);
    std::size_t done = 0;
    for (std::size_t i = 0; done < count; ++i) {
        const std::size_t length = std::min(pieces[i % std::size(pieces)], count - done);
        const std::span<std::uint32_t> piece(got.data(), length);
        switch (i % 4) {
            case 0:
                engine.generate(piece);
                break;
            case 1:
                std::ranges::generate(piece, std::ref(engine));
                break;
            case 2:
                for (std::size_t taken = 0; taken < length;) {
                    const auto ready = engine.pending();
                    const std::size_t step = std::min(ready.size(), length - taken);
                    std::copy_n(ready.begin(), step,
                                piece.begin() + static_cast<std::ptrdiff_t>(taken));
                    engine.take(step);
                    taken += step;
                }
                break;
            default:
                engine.discard(length);
                oracle.discard(length);
                done += length;
                continue;
        }
        for (std::size_t j = 0; j < length; ++j) {
            ASSERT_EQ(piece[j], oracle()) << "word " << done + j;
        }
        done += length;
    }
}

TEST_P(OnPath, GivesStdMt19937sStreamForTheSameSeed) {
    for (const std::uint32_t seed : {core::mt19937::default_seed, 0u, 20261218u}) {
        core::mt19937 ours = engine(seed);
        std::mt19937 oracle(seed);
        expect_same_stream(ours, oracle, 10'000'019);
        EXPECT_EQ(ours(), oracle()) << seed;
    }
    core::mt19937 ours = engine();
    std::mt19937 oracle;
    expect_same_stream(ours, oracle, 100'000);
    ours.seed(0xFFFF'FFFFu);  // anew, in the middle of a block
    oracle.seed(0xFFFF'FFFFu);
    expect_same_stream(ours, oracle, 100'000);
}

TEST_P(OnPath, TakesASeedSequenceAsStdMt19937Does) {
    std::seed_seq list{3u, 1u, 4u, 1u, 5u};
    std::vector<std::uint32_t> words(core::mt19937::state_size, 0);
    fixed_sequence zeros{words};  // a state of zeros is not allowed: it would give only zeros
    words[0] = 0x7FFF'FFFFu;      // only the top bit of the first word counts
    fixed_sequence almost_zeros{words};
    words[1] = 1;
    fixed_sequence one{words};
    for (fixed_sequence* sequence : {&zeros, &almost_zeros, &one}) {
        core::mt19937 ours = engine(*sequence);
        std::mt19937 oracle(*sequence);
        expect_same_stream(ours, oracle, 2'000);
    }
    core::mt19937 ours = engine(list);
    std::seed_seq same_list{3u, 1u, 4u, 1u, 5u};
    std::mt19937 oracle(same_list);
    expect_same_stream(ours, oracle, 100'000);
    ours.seed(zeros);
    oracle.seed(zeros);
    expect_same_stream(ours, oracle, 2'000);
}

TEST(Mt19937, EqualEnginesGiveTheSameStreamWhateverTheirPaths) {
    core::mt19937 first(42);
    core::mt19937 second(42);
    second.set_path(core::simd_path::scalar);
    EXPECT_EQ(first, second);
    first();
    EXPECT_NE(first, second);
    second();
    EXPECT_EQ(first, second);
    first.discard(5'000);
    second.discard(4'999);
    EXPECT_NE(first, second);
    second();
    EXPECT_EQ(first, second);
    EXPECT_NE(core::mt19937(1), core::mt19937(2));
}

TEST(Mt19937, ChoosesTheWidestPathTheProcessorRuns) {
    const core::mt19937 engine;
    EXPECT_EQ(engine.path(), core::best_simd_path());
    EXPECT_TRUE(core::cpu_supports(engine.path()));
    EXPECT_TRUE(core::cpu_supports(core::simd_path::scalar));
#if defined(__x86_64__)
    EXPECT_NE(engine.path(), core::simd_path::scalar);
#endif
}

// The engine's draw against the generic one over std::mt19937, in pieces of many lengths so
// that draws start and end anywhere in a block and in a vector; then both have used the same
// words.
template <typename Index>
void expect_same_indices(core::mt19937& engine, std::mt19937& oracle, std::uint32_t n,
                         std::size_t count) {
    static constexpr std::size_t pieces[] = {1, 5, 8, 9, 31, 623, 1'000, 3, 4'099, 16, 2'500};
    std::vector<Index> got(4'099);
    std::vector<Index> expected(4'099);
    for (std::size_t done = 0, i = 0; done < count; ++i) {
        const std::size_t length = std::min(pieces[i % std::size(pieces)], count - done);
        core::draw_indices(std::span(got.data(), length), n, engine);
        core::draw_indices(std::span(expected.data(), length), n, oracle);
        ASSERT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(length),
                               expected.begin()))
            << "n " << n << ", indices " << done << " to " << done + length;
        done += length;
    }
    EXPECT_EQ(engine(), oracle()) << "n " << n;
}

TEST_P(OnPath, DrawsTheScalarMappingsIndices) {
    std::vector<std::uint32_t> sizes{1, 2, 3, 255, 256};
    for (const auto& [key, characters] : core::character_sets) {
        sizes.push_back(static_cast<std::uint32_t>(characters.size()));
    }
    for (const std::uint32_t n : sizes) {
        core::mt19937 ours = engine(n);
        std::mt19937 oracle(n);
        expect_same_indices<std::uint8_t>(ours, oracle, n, 100'000);
    }
    // Sizes that reject a word in two (2^31 + 1), in four (3 * 2^30), or hardly ever.
    sizes.insert(sizes.end(),
                 {2'147'483'649u, 3'221'225'472u, 2'147'483'648u, 4'294'967'295u, 1'000'003u});
    for (const std::uint32_t n : sizes) {
        core::mt19937 ours = engine(n);
        std::mt19937 oracle(n);
        expect_same_indices<std::uint32_t>(ours, oracle, n, 100'000);
    }
}

// A small set rejects hardly one word in ten million; a state with zeros planted makes the
// first block give zeros, which every size but a power of two rejects: alone, side by side,
// and sixteen at once, at every offset from the start of a vector.
TEST_P(OnPath, PassesOverEachRejectedWordAsTheScalarMappingDoes) {
    std::mt19937 filler(8);
    std::vector<std::uint32_t> words(core::mt19937::state_size);
    std::ranges::generate(words, std::ref(filler));
    std::size_t planted = 0;
    // Output j of the first block is state[j + 397] ^ f(state[j], state[j + 1]), with f(0, 0) =
    // 0: zeros from `first` to `last` give as many zero outputs.
    const std::pair<int, int> runs[] = {{3, 3}, {9, 10}, {20, 35}, {61, 61}, {100, 107}};
    for (const auto& [first, last] : runs) {
        std::fill(words.begin() + first, words.begin() + last + 2, 0u);
        std::fill(words.begin() + first + 397, words.begin() + last + 397 + 1, 0u);
        planted += static_cast<std::size_t>(last - first + 1);
    }
    const fixed_sequence sequence{words};
    {
        std::mt19937 check(sequence);
        std::size_t zeros = 0;
        for (int i = 0; i < 200; ++i) {
            zeros += check() == 0 ? 1 : 0;
        }
        ASSERT_EQ(zeros, planted);
    }
    for (const auto& [key, characters] : core::character_sets) {
        const auto n = static_cast<std::uint32_t>(characters.size());
        for (int offset = 0; offset < 9; ++offset) {
            core::mt19937 ours = engine(sequence);
            std::mt19937 oracle(sequence);
            ours.discard(static_cast<unsigned long long>(offset));
            oracle.discard(static_cast<unsigned long long>(offset));
            std::vector<std::uint8_t> got(300);
            std::vector<std::uint8_t> expected(300);
            core::draw_indices(std::span(got), n, ours);
            core::draw_indices(std::span(expected), n, oracle);
            EXPECT_EQ(got, expected) << key << " offset " << offset;
            EXPECT_EQ(ours(), oracle()) << key << " offset " << offset;
        }
    }
}

}  // namespace
