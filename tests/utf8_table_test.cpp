// The sets' UTF-8 by table, on every code path, against Qt's encoder.
#include "cli/utf8_table.h"
#include "core/character_sets.h"
#include "tests/simd_levels.h"

#include <QString>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The nine sets, and sets past what the byte shuffles take: three- and four-byte characters,
// 129 and 256 characters.
std::vector<std::u32string> sets_to_encode() {
    std::vector<std::u32string> sets;
    for (const auto& [key, characters] : core::character_sets) {
        sets.emplace_back(characters);
    }
    sets.push_back(U"a€ж😀");
    std::u32string wide;
    for (char32_t c = 0x20; wide.size() < 129; ++c) {
        // Runs from U+0020 to U+00A0 to reach 129 characters. ё takes the place of U+007F, so the
        // set mixes one- and two-byte characters.
        wide += c == 0x7F ? U'ё' : c;
    }
    sets.push_back(wide);
    // Adds U+0400 to U+047E, 127 more, up to 256, the most a std::uint8_t index can tell apart. ё
    // is then in the set twice, which does not matter here: encoding goes from index to character,
    // not back.
    for (char32_t c = 0x400; wide.size() < 256; ++c) {
        wide += c;
    }
    sets.push_back(wide);
    return sets;
}

TEST(Utf8Table, EncodesEverySetAsQtDoesOnEveryPath) {
    std::mt19937 engine(7);
    for (const std::u32string& set : sets_to_encode()) {
        const cli::utf8_table table(set);
        // Both bounds are inclusive, hence the 1 taken off. The distribution is over int because
        // the standard does not allow std::uint8_t for it.
        std::uniform_int_distribution<int> position(0, static_cast<int>(set.size()) - 1);
        for (const std::size_t length : {0, 1, 31, 32, 33, 64, 1000, 4099}) {
            std::vector<std::uint8_t> indices(length);
            std::u32string text;
            for (auto& index : indices) {
                index = static_cast<std::uint8_t>(position(engine));
                text += set[index];
            }
            const QByteArray expected =
                QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size())).toUtf8();
            for (const auto level : simd_levels_this_cpu_runs()) {
                // The encoder may write past its result as far as the slack reaches, so what lies
                // between the returned end and room is not compared; the bytes from room on must
                // keep their filler.
                const std::size_t room = length * table.longest() + cli::utf8_slack;
                std::string out(room + 16, '\x01');  // 16 bytes to tell an overrun by
                const char* end = table.encode(indices, out.data(), level);
                ASSERT_EQ(std::string(out.data(), static_cast<std::size_t>(end - out.data())),
                          expected.toStdString())
                    << set.size() << " characters, " << length << ", level "
                    << static_cast<int>(level);
                EXPECT_EQ(out.substr(room), std::string(16, '\x01'));
            }
        }
    }
}

}  // namespace
