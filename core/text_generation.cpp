#include "text_generation.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <functional>

namespace core {

namespace {

bool is_whitespace(char32_t c) {
    switch (c) {
        case U'\t':
        case U'\n':
        case U'\v':
        case U'\f':
        case U'\r':
        case U'\x1C':
        case U'\x1D':
        case U'\x1E':
        case U'\x1F':
        case U'\x85':
            return true;
        default:
            break;
    }
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// The digit's value, or -1 for a character that is no decimal digit.
int decimal_digit(char32_t c) {
    if (u_charType(static_cast<UChar32>(c)) != U_DECIMAL_DIGIT_NUMBER) {
        return -1;
    }
    return u_charDigitValue(static_cast<UChar32>(c));
}

}  // namespace

std::optional<long long> parse_count(std::u32string_view text) {
    const auto first = std::ranges::find_if_not(text, is_whitespace);
    const auto last =
        std::find_if_not(text.rbegin(), std::make_reverse_iterator(first), is_whitespace).base();
    std::u32string_view number(first, last);

    bool negative = false;
    if (!number.empty() && (number.front() == U'+' || number.front() == U'-')) {
        negative = number.front() == U'-';
        number.remove_prefix(1);
    }

    // The magnitude is capped just past LLONG_MAX, enough to tell both saturations apart.
    constexpr auto cap = static_cast<unsigned long long>(LLONG_MAX) + 1;
    unsigned long long magnitude = 0;
    bool after_digit = false;
    for (const char32_t c : number) {
        if (c == U'_' && after_digit) {
            after_digit = false;
            continue;
        }
        const int digit = decimal_digit(c);
        if (digit < 0) {
            return std::nullopt;
        }
        magnitude = magnitude > cap / 10
                        ? cap
                        : std::min(cap, magnitude * 10 + static_cast<unsigned>(digit));
        after_digit = true;
    }
    if (!after_digit) {
        return std::nullopt;  // no digits at all, or an underscore at the end
    }
    if (negative) {
        return magnitude == cap ? LLONG_MIN : -static_cast<long long>(magnitude);
    }
    return static_cast<long long>(std::min(magnitude, cap - 1));
}

std::u32string draw_random_string(std::u32string_view characters, long long count,
                                  std::mt19937& engine) {
    if (count <= 0) {
        return {};
    }
    // Lemire's multiply-and-reject: the high half of output * n is the index; outputs whose low
    // half falls under 2^32 mod n are redrawn, so every index has exactly the same chance.
    const auto n = static_cast<std::uint32_t>(characters.size());
    const std::uint32_t threshold = (0u - n) % n;
    std::u32string result(static_cast<std::size_t>(count), U'\0');
    for (char32_t& slot : result) {
        std::uint64_t product = 0;
        do {
            product = std::uint64_t{static_cast<std::uint32_t>(engine())} * n;
        } while (static_cast<std::uint32_t>(product) < threshold);
        slot = characters[static_cast<std::size_t>(product >> 32)];
    }
    return result;
}

std::mt19937& random_source() {
    static std::mt19937 engine = [] {
        std::random_device entropy;
        std::array<std::uint32_t, std::mt19937::state_size> words{};
        std::ranges::generate(words, std::ref(entropy));
        std::seed_seq seeds(words.begin(), words.end());
        return std::mt19937(seeds);
    }();
    return engine;
}

}  // namespace core
