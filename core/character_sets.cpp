/*
 * Looks up a named character set in the header's catalogue and builds the help text that describes
 * the sets. The two public functions are independent: a lookup scans the constant table, while the
 * help text is joined from its entries on the first request and kept.
 */
#include "character_sets.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace core {

namespace {

// Entries 1, 5 and 9 end with a line feed of their own: joined, they leave the empty lines
// that group the Latin, the Russian and the digit sets.
constexpr std::array<std::u32string_view, 10> help1 = {
    U"Доступные наборы символов:\n",
    U"en- - заглавные и строчные буквы латинского алфавита, цифры и спецсимволы без пробелов",
    U"en+ - заглавные и строчные буквы латинского алфавита, пробелы, цифры и основные спецсимволы",
    U"en - заглавные и строчные буквы латинского алфавита, пробелы и эти [;:\"?,.] символы",
    U"enlit - только заглавные и строчные буквы латинского алфавита без пробелов\n",
    U"ru- - заглавные и строчные буквы русского алфавита, цифры и спецсимволы без пробелов",
    U"ru+ - заглавные и строчные буквы русского алфавита,пробелы, цифры и основные спецсимволы",
    U"ru - заглавные и строчные буквы русского алфавита, пробелы и эти [;:\"?,.] символы",
    U"rulit - только заглавные и строчные буквы русского алфавита без пробелов\n",
    U"num - только цифры без пробелов",
};

std::u32string join_help() {
    std::u32string text;
    // Ten entries take nine separators; with the three line feeds inside the entries that makes
    // 12, hence 13 lines. The check for empty text keeps a separator from going before the first
    // entry.
    for (const auto entry : help1) {
        if (!text.empty()) {
            text += U'\n';
        }
        text += entry;
    }
    return text;
}

}  // namespace

std::u32string_view find_character_set(std::string_view key) {
    const auto found =
        std::ranges::find(character_sets, key, &decltype(character_sets)::value_type::first);
    // An empty key or one in another case, such as "EN", ends here too.
    if (found == character_sets.end()) {
        throw std::invalid_argument("no character set named \"" + std::string(key) + "\"");
    }
    return found->second;
}

const std::u32string& help_text() {
    // A local static is initialised once even when threads race, and the returned reference stays
    // valid until the program exits.
    static const std::u32string text = join_help();
    return text;
}

}  // namespace core
