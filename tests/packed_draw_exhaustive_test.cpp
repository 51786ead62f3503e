// Feeds every one of the 2^32 engine outputs, in order, to the packed draw and checks that each
// of the n^k tuples of indices comes out exactly equally often: exact uniformity, not a
// statistical sample of it.
#include "core/packed_draw.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Yields 0, 1, 2, ... and counts how many words were taken.
struct CountingEngine {
    using result_type = std::uint32_t;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return UINT32_MAX; }
    result_type operator()() { return static_cast<result_type>(taken++); }
    std::uint64_t taken = 0;
};

constexpr std::uint64_t all_words = std::uint64_t{1} << 32;

// Rising outputs give rising tuples, read as base-n numbers, so uniformity over all outputs
// means: tuple 0 comes exactly `share` times, then tuple 1 as often, and so on up to n^k - 1;
// then the outputs wrap round and the tuples start again from the smallest.
void expect_every_tuple_equally_often(std::uint32_t n) {
    const auto k = static_cast<std::size_t>(core::indices_per_word(n));
    std::uint64_t range = 1;
    for (std::size_t i = 0; i < k; ++i) {
        range *= n;
    }
    const std::uint64_t share = all_words / range;

    std::vector<std::uint8_t> expected(k, 0);  // the tuple due next, most significant first
    std::uint64_t tuples_seen = 0;
    std::uint64_t times = 0;  // how often `expected` has come so far
    CountingEngine engine;
    std::vector<std::uint8_t> block(k * 65536);
    while (true) {
        core::draw_packed_indices(std::span(block), n, engine);
        for (std::size_t at = 0; at < block.size(); at += k) {
            const std::uint8_t* tuple = block.data() + at;
            if (std::equal(tuple, tuple + k, expected.begin())) {
                ++times;
                ++tuples_seen;
                continue;
            }
            ASSERT_EQ(times, share) << "after " << tuples_seen << " tuples";
            // Step `expected` on by one, as a base-n counter.
            std::size_t digit = k;
            while (digit > 0 && ++expected[digit - 1] == n) {
                expected[--digit] = 0;
            }
            if (digit == 0) {  // past the last tuple: the outputs have wrapped round
                EXPECT_GT(engine.taken, all_words);
                EXPECT_EQ(tuples_seen, range * share);
                return;
            }
            ASSERT_TRUE(std::equal(tuple, tuple + k, expected.begin()))
                << "a tuple skipped or out of order after " << tuples_seen << " tuples";
            times = 1;
            ++tuples_seen;
        }
    }
}

TEST(DrawPackedIndices, GivesEveryTupleEquallyOftenOverAllEngineOutputs) {
    expect_every_tuple_equally_often(10);  // "num": k = 9, 4 * 10^9 tuples
}

}  // namespace
