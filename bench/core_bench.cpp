/*
 * Measures how fast random numbers, character indices and whole strings are drawn, with the
 * standard library's engine as the yardstick. Each benchmark seeds its own engine with 1 before
 * the timed loop, so seeding is not timed and the stream runs on from one iteration to the next.
 * Those that take a path first pass through a shared check, which either selects the path or marks
 * the run as skipped. Every benchmark reports items processed, and what an item is differs: an
 * engine output, an index or a character.
 */
#include "core/character_sets.h"
#include "core/mt19937.h"
#include "core/text_generation.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace {

void bare_engine_output(benchmark::State& state) {
    std::mt19937 engine(1);
    for (auto _ : state) {
        // One output per iteration, so the iteration count is also the item count. Without the
        // sink the compiler could drop the unused result.
        benchmark::DoNotOptimize(engine());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bare_engine_output);

// The program's engine on `path`, or the reason it cannot run here.
bool engine_on(benchmark::State& state, core::simd_path path, core::mt19937& engine) {
    // The check comes before the path is selected; on false the caller must return without
    // drawing, as the engine was not switched.
    if (!core::cpu_supports(path)) {
        state.SkipWithError("this processor cannot run the path");
        return false;
    }
    engine.set_path(path);
    return true;
}

// Words a second, in blocks that stay in the cache.
void engine_words(benchmark::State& state, core::simd_path path) {
    core::mt19937 engine(1);
    if (!engine_on(state, path, engine)) {
        return;
    }
    // 16,384 words of 4 bytes each make a 64 KiB block.
    std::vector<std::uint32_t> words(std::size_t{1} << 14);
    for (auto _ : state) {
        engine.generate(words);
        benchmark::DoNotOptimize(words.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(words.size()));
}
BENCHMARK_CAPTURE(engine_words, scalar, core::simd_path::scalar);
BENCHMARK_CAPTURE(engine_words, sse2, core::simd_path::sse2);
BENCHMARK_CAPTURE(engine_words, avx2, core::simd_path::avx2);

// Indices of ru+ into a byte buffer, as the window draws them; items are indices.
void drawn_bytes(benchmark::State& state, core::simd_path path) {
    core::mt19937 engine(1);
    if (!engine_on(state, path, engine)) {
        return;
    }
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        core::draw_indices(std::span(indices),
                           static_cast<std::uint32_t>(core::characters_ru_plus.size()), engine);
        benchmark::DoNotOptimize(indices.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK_CAPTURE(drawn_bytes, scalar, core::simd_path::scalar)->Arg(100'000'000);
BENCHMARK_CAPTURE(drawn_bytes, sse2, core::simd_path::sse2)->Arg(100'000'000);
BENCHMARK_CAPTURE(drawn_bytes, avx2, core::simd_path::avx2)->Arg(100'000'000);

// The same with the standard library's engine and distribution.
void std_drawn_bytes(benchmark::State& state) {
    std::mt19937 engine(1);
    // Both bounds are inclusive, hence the size less one: a set of 10 characters would give 0 to
    // 9.
    std::uniform_int_distribution<unsigned> distribution(
        0, static_cast<unsigned>(core::characters_ru_plus.size() - 1));
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        for (std::uint8_t& index : indices) {
            // The narrowing keeps the index intact only while the set has at most 256 characters.
            index = static_cast<std::uint8_t>(distribution(engine));
        }
        benchmark::DoNotOptimize(indices.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(std_drawn_bytes)->Arg(100'000'000);

// Items are drawn characters, so items per second compares directly with the bare engine.
void drawn_character(benchmark::State& state, std::string_view key) {
    const auto characters = core::find_character_set(key);
    const long long count = state.range(0);
    core::mt19937 engine(1);
    for (auto _ : state) {
        // Each iteration builds a new string, so its allocation is timed along with the draw.
        benchmark::DoNotOptimize(core::draw_random_string(characters, count, engine));
    }
    state.SetItemsProcessed(state.iterations() * count);
}
// The short count shows the fixed cost of a call, which the long one spreads over a thousand times
// more characters.
BENCHMARK_CAPTURE(drawn_character, num, "num")->Arg(1'000)->Arg(1'000'000);
BENCHMARK_CAPTURE(drawn_character, ru_plus, "ru+")->Arg(1'000)->Arg(1'000'000);

}  // namespace

BENCHMARK_MAIN();
