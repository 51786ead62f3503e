#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace core {

// Each position is one equally likely outcome of a draw, so a character that stands twice
// (the spaces, the second double quote of the Russian sets) is drawn twice as often.
inline constexpr std::u32string_view characters_en =
    U"abcdefg hijklmnop qrstuvwx yzABCDE FGHIJKLMNOPQ RSTUVWXY Z();:\"?,. ";
inline constexpr std::u32string_view characters_en_plus =
    U"abcdefg hijklmnop qrs tuvwxyzABCDE FGHIJKLMNOPQ RSTUVWXY "
    U"Z1234567890!@#$%^&*()_+-=[]{};':\",./<>? ";
inline constexpr std::u32string_view characters_en_minus =
    U"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890!@#$%^&*()_+-=[]{};':\",./<>?";
inline constexpr std::u32string_view characters_en_liter_only =
    U"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr std::u32string_view characters_ru =
    U"абвгдеё жзийк лмнопрст уфхц чшщъыьэю яАБВГД ЕЁЖЗИЙКЛМНОПРСТ УФХЦЧШЩЪЫЬЭЮЯ();:\"?,. ";
inline constexpr std::u32string_view characters_ru_plus =
    U"абвгдеё жзийк лмнопрст уфхц чшщъыьэю яАБВГД ЕЁЖЗИЙКЛМНОПРСТ "
    U"УФХЦЧШЩЪЫЬЭЮЯ1234567890!@#$%^&*()_+-=[]{};:\",./<>? \" ";
inline constexpr std::u32string_view characters_ru_minus =
    U"абвгдеёжзийклмнопрстуфхцчшщъыьэюяАБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"
    U"1234567890!@#$%^&*()_+-=[]{};:\",./<>?\"";
inline constexpr std::u32string_view characters_ru_liter_only =
    U"абвгдеёжзийклмнопрстуфхцчшщъыьэюяАБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ";
inline constexpr std::u32string_view only_number = U"1234567890";

// The catalogue: every key with its set.
inline constexpr std::array<std::pair<std::string_view, std::u32string_view>, 9> character_sets = {{
    {"en", characters_en},
    {"en+", characters_en_plus},
    {"en-", characters_en_minus},
    {"enlit", characters_en_liter_only},
    {"ru", characters_ru},
    {"ru+", characters_ru_plus},
    {"ru-", characters_ru_minus},
    {"rulit", characters_ru_liter_only},
    {"num", only_number},
}};

// The keys in the order the drop-down list offers them; the first is selected at start.
inline constexpr std::array<std::string_view, 9> alphabet_choices = {
    "en-", "en+", "en", "enlit", "ru-", "ru+", "ru", "rulit", "num"};

// The set named by `key`, compared exactly; throws std::invalid_argument for any other string.
std::u32string_view find_character_set(std::string_view key);

// The description of the sets: 13 lines joined by line feeds, built on first use.
const std::u32string& help_text();

}  // namespace core
