#include "window/text_model.h"

#include "allocation_faults.h"
#include "core/character_sets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using window::TextModel;

std::u32string content(const TextModel& model) {
    return model.slice(0, model.size());
}

TEST(TextModel, KeepsABytePerCharacterUntilTheTableIsFull) {
    TextModel model;
    model.assign(core::characters_ru_plus);
    EXPECT_TRUE(model.is_narrow());
    EXPECT_EQ(content(model), core::characters_ru_plus);

    model.insert(3, U"ξ\n");  // new characters, room in the table
    EXPECT_TRUE(model.is_narrow());
    EXPECT_EQ(model.slice(2, 4), U"вξ\nг");

    std::u32string many;
    for (char32_t c = 0x4E00; c < 0x4E00 + 300; ++c) {
        many += c;
    }
    model.insert(model.size(), many);  // more than 256 distinct characters in all
    EXPECT_FALSE(model.is_narrow());
    std::u32string expected(core::characters_ru_plus);
    expected.insert(3, U"ξ\n");
    expected += many;
    EXPECT_EQ(content(model), expected);

    model.assign(U"abc");
    EXPECT_TRUE(model.is_narrow()) << "a new content starts narrow again";
    EXPECT_EQ(content(model), U"abc");
}

// A set may hold a character twice: each drawn index names its position's character.
TEST(TextModel, TakesDrawnIndicesIntoItsStorage) {
    TextModel model;
    const auto runs = model.assign_indices(core::characters_ru_plus, 4);
    ASSERT_EQ(runs.size(), 1u);
    const std::uint8_t drawn[] = {0, 7, 111, 112};  // а, a space, a double quote, a space
    std::ranges::copy(drawn, runs.front().begin());
    EXPECT_EQ(content(model), U"а \" ");
    model.insert(4, U" ");
    EXPECT_TRUE(model.is_narrow());
    EXPECT_EQ(content(model), U"а \"  ");
}

// Edits at random places, against a plain string doing the same; small segments make the
// storage split and merge its parts all the time, and widen across them.
TEST(TextModel, EditsAnywhereAsAPlainStringWould) {
    for (const std::size_t segment : {std::size_t{1} << 22, std::size_t{16}, std::size_t{1}}) {
        std::mt19937 engine(3);
        TextModel model(segment);
        std::u32string reference;
        const std::u32string alphabet = U"ab\nя😀\u0301 ";
        for (int step = 0; step < 3000; ++step) {
            const std::size_t at = engine() % (reference.size() + 1);
            if (engine() % 3 == 0 && !reference.empty()) {
                const std::size_t count = engine() % 40;
                model.remove(at, count);
                reference.erase(std::min(at, reference.size()), count);
            } else {
                std::u32string text(1 + engine() % 40, U'\0');
                for (char32_t& c : text) {
                    c = alphabet[engine() % alphabet.size()];
                }
                model.insert(at, text);
                reference.insert(at, text);
            }
            ASSERT_EQ(model.size(), reference.size()) << segment << " " << step;
            if (step == 1500) {
                std::u32string many;  // past the table's room: the content widens
                for (char32_t c = 0x4E00; c < 0x4E00 + 300; ++c) {
                    many += c;
                }
                model.insert(at, many);
                reference.insert(at, many);
                ASSERT_FALSE(model.is_narrow());
            }
        }
        EXPECT_EQ(content(model), reference) << segment;
        EXPECT_EQ(model.slice(5, 70), reference.substr(5, 70)) << segment;
    }
}

// A long draw fills the storage part by part, in order.
TEST(TextModel, TakesALongDrawInRunsInOrder) {
    TextModel model(4);
    const auto runs = model.assign_indices(core::only_number, 10);
    ASSERT_EQ(runs.size(), 3u);
    std::uint8_t next = 0;
    for (const auto run : runs) {
        for (std::uint8_t& index : run) {
            index = next++;
        }
    }
    EXPECT_EQ(content(model), U"1234567890");
    model.insert(5, U"-");
    model.remove(2, 6);
    EXPECT_EQ(content(model), U"12890");
}

}  // namespace

namespace {

// Finding a character across small parts, narrow and wide, against the same text as a string.
TEST(TextModel, FindsACharacterForwardAndBackAcrossParts) {
    std::mt19937 engine(7);
    for (const bool wide : {false, true}) {
        TextModel model(5);
        model.assign(wide ? U"😀" : U"");
        std::u32string text = content(model);
        for (int step = 0; step < 200; ++step) {
            const std::size_t at = engine() % (text.size() + 1);
            const std::u32string piece = engine() % 4 == 0 ? U"\n" : U"abc";
            model.insert(at, piece);
            text.insert(at, piece);
            if (engine() % 3 == 0 && !text.empty()) {
                const std::size_t from = engine() % text.size();
                model.remove(from, 1);
                text.erase(from, 1);
            }
            for (std::size_t from = 0; from <= text.size(); ++from) {
                const std::size_t next = text.find(U'\n', from);
                ASSERT_EQ(model.find(U'\n', from),
                          next == std::u32string::npos ? text.size() : next)
                    << from;
                const std::size_t last =
                    from == 0 ? std::u32string::npos : text.rfind(U'\n', from - 1);
                ASSERT_EQ(model.find_last(U'\n', from),
                          last == std::u32string::npos ? TextModel::npos : last)
                    << from;
            }
        }
        EXPECT_EQ(model.find(U'x', 0), model.size());
        EXPECT_EQ(model.find_last(U'x', model.size()), TextModel::npos);
    }
}

// The first of a few characters or of many, across long parts with a gap inside them, in long
// runs of common characters and short ones.
TEST(TextModel, FindsTheFirstOfSomeCharactersAcrossParts) {
    std::mt19937 engine(9);
    TextModel model(3000);
    std::u32string text;
    const std::u32string_view letters = U"abcdefghij";
    for (int step = 0; step < 60; ++step) {
        const std::size_t at = engine() % (text.size() + 1);
        std::u32string piece(engine() % 2000 + 1, letters[engine() % 2]);
        piece[engine() % piece.size()] = letters[engine() % letters.size()];
        piece.back() = letters[engine() % letters.size()];  // just before the gap
        model.insert(at, piece);
        text.insert(at, piece);
        const std::u32string& table = model.table();
        for (int query = 0; query < 40; ++query) {
            TextModel::IndexSet wanted;
            std::u32string characters;
            for (std::size_t n = engine() % 7 + 1; n > 0; --n) {
                const std::size_t index = engine() % table.size();
                wanted.set(index);
                characters += table[index];
            }
            const std::size_t from = engine() % (text.size() + 1);
            const std::size_t found = text.find_first_of(characters, from);
            ASSERT_EQ(model.find_first_of(from, wanted),
                      found == std::u32string::npos ? text.size() : found)
                << from << " " << wanted.count();
        }
    }
}

// The end of a run of one character, narrow and wide, with runs longer than a part and than a
// compared block, and a gap inside them.
TEST(TextModel, FindsTheEndOfARunOfOneCharacterAcrossParts) {
    std::mt19937 engine(11);
    for (const bool wide : {false, true}) {
        TextModel model(700);
        model.assign(wide ? U"😀" : U"");
        std::u32string text = content(model);
        for (int step = 0; step < 60; ++step) {
            const std::size_t at = engine() % (text.size() + 1);
            const std::u32string piece(engine() % 1500 + 1, U" ab"[engine() % 3]);
            model.insert(at, piece);
            text.insert(at, piece);
            for (std::size_t from = 0; from <= text.size(); from += engine() % 7 + 1) {
                const std::size_t other =
                    from < text.size() ? text.find_first_not_of(text[from], from) : text.size();
                ASSERT_EQ(model.run_end(from), other == std::u32string::npos ? text.size() : other)
                    << from;
            }
        }
    }
}

// Where the text stops repeating itself a period later, narrow and wide, with repeats longer
// than a part and than a compared block, and a gap inside them.
TEST(TextModel, FindsWhereTheTextStopsRepeatingItselfAcrossParts) {
    std::mt19937 engine(12);
    for (const bool wide : {false, true}) {
        TextModel model(700);
        model.assign(wide ? U"😀" : U"");
        std::u32string text = content(model);
        for (int step = 0; step < 40; ++step) {
            const std::size_t at = engine() % (text.size() + 1);
            std::u32string unit;
            for (std::size_t i = engine() % 4; i-- > 0;) {
                unit += U"ab\n"[engine() % 3];
            }
            std::u32string piece = U"b";
            while (!unit.empty() && piece.size() < 5000) {
                piece += unit;
            }
            model.insert(at, piece);
            text.insert(at, piece);
            for (std::size_t from = 0; from <= text.size(); from += engine() % 23 + 1) {
                const std::size_t period = engine() % 4 + 1;
                std::size_t end = from + period;
                while (end < text.size() && text[end] == text[end - period]) {
                    ++end;
                }
                ASSERT_EQ(model.repeat_end(from, period), std::min(end, text.size()))
                    << from << " " << period;
            }
        }
    }
}

// Each change, with the n-th allocation in it failing for every n until it needs no more:
// whenever it fails, the content is exactly what it was.
TEST(TextModel, ChangesCompletelyOrNotAtAllWhenMemoryRunsOut) {
    std::u32string wide;
    for (char32_t c = 0x4E00; c < 0x4E00 + 300; ++c) {
        wide += c;
    }
    const std::u32string long_text(100, U'ж');
    const struct {
        const char* what;
        std::function<void(TextModel&)> change;
    } cases[] = {
        {"insert", [](TextModel& m) { m.insert(5, U"xyz"); }},
        {"insert over a segment", [&](TextModel& m) { m.insert(7, long_text); }},
        {"insert that widens", [&](TextModel& m) { m.insert(3, wide); }},
        {"insert of a character beyond the table's plane", [](TextModel& m) { m.insert(1, U"😀"); }},
        {"replace", [&](TextModel& m) { m.replace(2, 30, long_text); }},
        {"assign", [&](TextModel& m) { m.assign(long_text); }},
        {"assign_indices", [](TextModel& m) { m.assign_indices(U"ab", 100); }},
    };
    for (const auto& c : cases) {
        for (std::size_t allowed = 0;; ++allowed) {
            TextModel model(16);  // small parts, so that changes split and join them
            model.assign(core::characters_ru_plus);
            model.insert(40, U"\n\t");
            const std::u32string before = content(model);
            bool failed = false;
            {
                AllocationFaults faults(std::numeric_limits<std::size_t>::max(), allowed);
                try {
                    c.change(model);
                } catch (const std::bad_alloc&) {
                    failed = true;
                }
            }
            if (!failed) {
                break;
            }
            ASSERT_EQ(content(model), before) << c.what << ", allocation " << allowed << " failed";
            ASSERT_EQ(model.size(), before.size()) << c.what;
            ASSERT_LT(allowed, 1000u) << c.what;
        }
    }
}

// A paste far longer than a part is stored in parts of the usual size.
TEST(TextModel, StoresALongInsertInPartsOfTheUsualSize) {
    TextModel model(1000);
    model.assign(U"ab");
    std::u32string pasted;
    for (int i = 0; i < 10'500; ++i) {
        pasted += static_cast<char32_t>(U'a' + i % 26);
    }
    model.insert(1, pasted);
    EXPECT_EQ(content(model), U"a" + pasted + U"b");
    // An edit anywhere then moves at most a part's worth, which runs show.
    for (std::size_t at = 0; at < model.size(); at += 97) {
        ASSERT_LE(model.indices_from(at).size(), 2000u) << at;
    }
    const auto z = static_cast<std::size_t>(model.table().find(U'z'));
    EXPECT_EQ(model.find_first_of(2000, TextModel::IndexSet().set(z)), 2000u + (25 - 1999 % 26));
}

}  // namespace

namespace {

// UTF-16 offsets and their inverse against counting the units of the whole text, after random
// edits of text with characters beyond the Basic Multilingual Plane, narrow (the table has
// room) and wide, in parts small enough to split and merge all the time, with some changes
// failing for memory on the way.
TEST(TextModel, CountsUtf16UnitsAsTheWholeTextHolds) {
    std::u32string wide;
    for (char32_t c = 0x4E00; c < 0x4E00 + 300; ++c) {
        wide += c;
    }
    const std::u32string alphabet = U"ab\nя😀\u0301 𝔸\uFEFF";
    for (const std::size_t segment : {std::size_t{1} << 22, std::size_t{2000}, std::size_t{7}}) {
        for (const bool widened : {false, true}) {
            std::mt19937 engine(11);
            TextModel model(segment);
            model.assign(widened ? wide : U"x");
            std::u32string reference = content(model);
            const auto check = [&](int step) {
                std::vector<std::size_t> starts;  // of each code point, in units
                std::size_t units = 0;
                for (const char32_t c : reference) {
                    starts.push_back(units);
                    units += c >= 0x10000 ? 2 : 1;
                }
                starts.push_back(units);
                for (int probe = 0; probe < 40; ++probe) {
                    const std::size_t at = engine() % (reference.size() + 1);
                    ASSERT_EQ(model.utf16_offset(at), starts[at]) << segment << " " << step;
                    const std::size_t unit = engine() % (units + 2);
                    const std::size_t holder =
                        static_cast<std::size_t>(
                            std::upper_bound(starts.begin(), starts.end() - 1, unit) -
                            starts.begin()) -
                        1;
                    ASSERT_EQ(model.position_of_utf16(unit),
                              unit >= units ? reference.size() : holder)
                        << segment << " " << step << " unit " << unit;
                }
                ASSERT_EQ(model.utf16_offset(reference.size()), units);
            };
            for (int step = 0; step < 600; ++step) {
                const std::size_t at = engine() % (reference.size() + 1);
                std::u32string text(1 + engine() % (step % 50 == 0 ? 5000 : 30), U'\0');
                for (char32_t& c : text) {
                    c = alphabet[engine() % alphabet.size()];
                }
                const std::size_t count = engine() % 3 == 0 ? engine() % 60 : 0;
                try {
                    // Now and then the change finds no memory, at a random point in it.
                    std::optional<AllocationFaults> faults;
                    if (engine() % 8 == 0) {
                        faults.emplace(std::numeric_limits<std::size_t>::max(), engine() % 6);
                    }
                    model.replace(at, count, text);
                    reference.replace(std::min(at, reference.size()), count, text);
                } catch (const std::bad_alloc&) {
                }
                ASSERT_EQ(content(model), reference) << segment << " " << step;
                check(step);
            }
            EXPECT_EQ(model.is_narrow(), !widened);
        }
    }
}

// A draw whose table holds characters beyond the plane is counted once it is filled in.
TEST(TextModel, CountsTheUnitsOfADrawFilledInAfterwards) {
    TextModel model(5);
    const auto runs = model.assign_indices(U"a😀", 12);
    std::u32string reference;
    std::uint8_t next = 0;
    for (const auto run : runs) {
        for (std::uint8_t& index : run) {
            index = next % 3 == 0 ? 1 : 0;
            reference += next++ % 3 == 0 ? U'😀' : U'a';
        }
    }
    ASSERT_EQ(content(model), reference);
    EXPECT_EQ(model.utf16_offset(12), 16u);
    EXPECT_EQ(model.utf16_offset(4), 6u);
    EXPECT_EQ(model.position_of_utf16(5), 3u);  // the low half of the emoji at 3
    EXPECT_EQ(model.position_of_utf16(6), 4u);
    model.insert(6, U"😀");
    EXPECT_EQ(model.utf16_offset(13), 18u);
}

}  // namespace
