/*
 * Turns typed text into a count, draws that many characters by index, and supplies two sources of
 * random words. Text passes through parse_count, which trims, takes a sign and accumulates digits;
 * draw_random_string then maps positions from draw_indices onto the character set. random_source
 * keeps one seeded engine for the whole process, while refill loads the block that system_random's
 * call operator hands out word by word.
 */
#include "text_generation.h"

#include <unicode/uchar.h>

#ifdef _WIN32
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>
#else
#include <sys/random.h>
#endif

#include <cerrno>
#include <system_error>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <functional>

namespace core {

namespace {

bool is_whitespace(char32_t c) {
    // These characters are controls, not separators, by Unicode category, so the category test
    // below would miss them; a no-break space is caught there.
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
    // Admits digits of any script, so U+0663 counts as 3, while a superscript two is refused.
    if (u_charType(static_cast<UChar32>(c)) != U_DECIMAL_DIGIT_NUMBER) {
        return -1;
    }
    return u_charDigitValue(static_cast<UChar32>(c));
}

}  // namespace

std::optional<long long> parse_count(std::u32string_view text) {
    const auto first = std::ranges::find_if_not(text, is_whitespace);
    // The backward search stops at `first`, so blank text leaves an empty number, which the final
    // after_digit check rejects.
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
    // True only just after a digit: "1_000" gives 1000, while "_1" and "1__0" fail because the
    // underscore is then read as a digit.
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
        // Testing before multiplying prevents overflow: at cap / 10 the product plus 9 still fits.
        // Once capped, the value stays there, but the scan goes on, so a later bad character still
        // rejects the text.
        magnitude = magnitude > cap / 10
                        ? cap
                        : std::min(cap, magnitude * 10 + static_cast<unsigned>(digit));
        after_digit = true;
    }
    if (!after_digit) {
        return std::nullopt;  // no digits at all, or an underscore at the end
    }
    if (negative) {
        // The cap is 2^63, whose negation has no positive long long to start from, hence the
        // separate case.
        return magnitude == cap ? LLONG_MIN : -static_cast<long long>(magnitude);
    }
    return static_cast<long long>(std::min(magnitude, cap - 1));
}

std::u32string draw_random_string(std::u32string_view characters, long long count,
                                  mt19937& engine) {
    if (count <= 0) {
        return {};
    }
    const auto n = static_cast<std::uint32_t>(characters.size());
    std::u32string result(static_cast<std::size_t>(count), U'\0');
    // The indices go through a small block, so the text is the only allocation.
    std::array<std::uint32_t, 4096> block{};
    // A count of 5000 takes spans of 4096 and 904. Indices use engine outputs in order, so the
    // block size does not affect the text.
    for (std::size_t done = 0; done < result.size(); done += block.size()) {
        const std::span<std::uint32_t> indices(block.data(),
                                               std::min(block.size(), result.size() - done));
        draw_indices(indices, n, engine);
        std::ranges::transform(indices, result.begin() + static_cast<std::ptrdiff_t>(done),
                               [&](std::uint32_t index) { return characters[index]; });
    }
    return result;
}

mt19937& random_source() {
    static mt19937 engine = [] {
        std::random_device entropy;
        std::array<std::uint32_t, mt19937::state_size> words{};
        // std::random_device cannot be copied and generate takes its generator by value, hence the
        // reference wrapper.
        std::ranges::generate(words, std::ref(entropy));
        std::seed_seq seeds(words.begin(), words.end());
        return mt19937(seeds);
    }();
    return engine;
}

#ifdef _WIN32
void system_random::refill() {
    const NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(block_.data()),
                                            sizeof block_, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
        throw std::system_error(static_cast<int>(status), std::system_category(),
                                "BCryptGenRandom");
    }
    // Reset only after success: if the call throws, the position stays at the end and the next
    // draw tries again.
    next_ = 0;
}
#else
void system_random::refill() {
    auto* bytes = reinterpret_cast<unsigned char*>(block_.data());
    std::size_t filled = 0;
    while (filled < sizeof block_) {
        // getrandom may deliver fewer bytes than asked, so the loop continues from where it
        // stopped; an interrupted call is simply repeated.
        const ssize_t got = getrandom(bytes + filled, sizeof block_ - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(got);
    }
    next_ = 0;
}
#endif

}  // namespace core
