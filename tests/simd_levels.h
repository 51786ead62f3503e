#pragma once

#include "core/packed_draw.h"

#include <vector>

// Every code path this CPU can run, so that a test forces each in turn.
inline std::vector<core::simd_level> simd_levels_this_cpu_runs() {
    std::vector<core::simd_level> levels = {core::simd_level::scalar};
    if (core::best_simd_level() != core::simd_level::scalar) {
        levels.push_back(core::simd_level::sse2);
    }
    if (core::best_simd_level() == core::simd_level::avx2) {
        levels.push_back(core::simd_level::avx2);
    }
    return levels;
}
