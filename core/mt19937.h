#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

namespace core {

// How the engine computes its blocks and maps them to indices; every path gives the same
// output. `avx2` takes eight words at once, `sse2` four (x86-64 only), `scalar` one.
enum class simd_path { scalar, sse2, avx2 };

// Whether this processor (and its operating system) can run `path`.
bool cpu_supports(simd_path path);

// The widest path this processor supports.
simd_path best_simd_path();

// What std::seed_seq offers an engine.
template <typename Sequence>
concept seed_sequence = requires(Sequence& sequence, std::uint32_t* words) {
    sequence.generate(words, words);
};

// The 32-bit Mersenne Twister: for the same seed, exactly std::mt19937's stream. It computes
// 624 words at a time, with no branch on the data, on the path the processor does best.
class mt19937 {
public:
    using result_type = std::uint32_t;
    static constexpr std::size_t state_size = 624;
    static constexpr result_type default_seed = 5489u;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }

    explicit mt19937(result_type value = default_seed) { seed(value); }
    // From a seed sequence such as std::seed_seq, like std::mt19937's constructor from one.
    template <seed_sequence Sequence>
    explicit mt19937(Sequence& sequence) {
        seed(sequence);
    }

    void seed(result_type value);
    template <seed_sequence Sequence>
    void seed(Sequence& sequence) {
        sequence.generate(state_.begin(), state_.begin() + state_size);
        // An all-zero state would give only zeros; the unused low 31 bits of the first word
        // do not count.
        bool zero = (state_[0] & 0x8000'0000u) == 0;
        for (std::size_t i = 1; zero && i < state_size; ++i) {
            zero = state_[i] == 0;
        }
        if (zero) {
            state_[0] = 0x8000'0000u;
        }
        next_ = state_size;
    }

    result_type operator()() {
        if (next_ == state_size) {
            refill();
        }
        return block_[next_++];
    }

    // Fills `words` with the next outputs, as as many calls of operator() would.
    void generate(std::span<result_type> words);
    void discard(unsigned long long count);

    // The outputs still to come from the current block, at least one; take(count) then passes
    // over the first `count` of them (at most pending().size()).
    std::span<const result_type> pending() {
        if (next_ == state_size) {
            refill();
        }
        return {block_.data() + next_, state_size - next_};
    }
    void take(std::size_t count) { next_ += count; }

    simd_path path() const { return path_; }
    // `path` must be one the processor supports.
    void set_path(simd_path path) { path_ = path; }

    // Equal engines give the same stream from here on, whatever their paths.
    friend bool operator==(const mt19937& a, const mt19937& b);

private:
    void refill();

    // [0, 624): the untempered words of the current block; [624, 1248): room for the next one,
    // so that its recurrence runs over one array without wrapping around.
    std::array<result_type, 2 * state_size> state_{};
    std::array<result_type, state_size> block_{};  // the current block, tempered
    std::size_t next_ = state_size;
    simd_path path_ = best_simd_path();
};

// What draw_indices (core/text_generation.h) gives for this engine, several indices at a time
// on a vector path.
void draw_indices(std::span<std::uint8_t> indices, std::uint32_t n, mt19937& engine);
void draw_indices(std::span<std::uint32_t> indices, std::uint32_t n, mt19937& engine);

}  // namespace core
