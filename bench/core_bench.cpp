#include "core/character_sets.h"
#include "core/text_generation.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

void bare_engine_output(benchmark::State& state) {
    std::mt19937 engine(1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bare_engine_output);

// Items are drawn characters, so items per second compares directly with the bare engine.
void drawn_character(benchmark::State& state, std::string_view key) {
    const auto characters = core::find_character_set(key);
    const long long count = state.range(0);
    core::mt19937 engine(1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(core::draw_random_string(characters, count, engine));
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK_CAPTURE(drawn_character, num, "num")->Arg(1'000)->Arg(1'000'000);
BENCHMARK_CAPTURE(drawn_character, ru_plus, "ru+")->Arg(1'000)->Arg(1'000'000);

}  // namespace

BENCHMARK_MAIN();
