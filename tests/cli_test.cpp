// Runs the real random-text program as a script would and reads what it writes.
#include "core/character_sets.h"
#include "resources/version.h"
#include "tests/chi_square.h"
#include "tests/child_process.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

using tests::Outcome;

Outcome run(const std::vector<std::string>& arguments) {
    return tests::ChildProcess(CLI_PATH, arguments).finish();
}

std::u32string decoded(const std::string& bytes) {
    return QString::fromUtf8(bytes).toStdU32String();
}

bool exited_with(const Outcome& run, int code) {
    return run.exit_code == code;
}

TEST(RandomText, WritesCountCharactersOfEverySet) {
    for (const auto& [key, characters] : core::character_sets) {
        const Outcome result = run({"-s", std::string(key), "1000"});
        ASSERT_TRUE(exited_with(result, 0)) << key << result.err;
        EXPECT_EQ(result.err, "");
        ASSERT_FALSE(result.out.empty());
        EXPECT_EQ(result.out.back(), '\n') << key;
        const auto text = decoded(result.out.substr(0, result.out.size() - 1));
        EXPECT_EQ(text.size(), 1000u) << key;
        for (const char32_t c : text) {
            ASSERT_NE(characters.find(c), std::u32string_view::npos) << key;
        }
    }
}

TEST(RandomText, ShapesItsOutputByTheOptions) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::size_t> line_lengths;  // characters of each line
        bool final_newline;
    };
    const Case cases[] = {
        {{"7"}, {7}, true},
        {{"-n", "3", "7"}, {7, 7, 7}, true},
        {{"--lines=3", "--no-newline", "7"}, {21}, false},
        {{"5", "--set", "rulit"}, {5}, true},  // options after the count, too
        {{"0"}, {0}, true},
        {{"--", "-5"}, {0}, true},
        {{"--no-newline", "0"}, {}, false},
        {{"-n", "0", "5"}, {}, false},
        {{"-n", "2", "0"}, {0, 0}, true},
        {{"1_0"}, {10}, true},
        {{" 12 "}, {12}, true},
        {{"\uFF11\uFF12"}, {12}, true},  // full-width digits
        {{"\u0661\u0662"}, {12}, true},  // Arabic-Indic digits, in no Western or Cyrillic code page
    };
    for (const auto& c : cases) {
        const Outcome result = run(c.arguments);
        ASSERT_TRUE(exited_with(result, 0)) << c.arguments.back() << result.err;
        const QStringList lines = QString::fromUtf8(result.out).split(u'\n');
        std::vector<std::size_t> lengths;
        for (const QString& line : lines) {
            lengths.push_back(line.toStdU32String().size());
        }
        if (c.final_newline) {
            EXPECT_EQ(lengths.back(), 0u) << c.arguments.back();
            lengths.pop_back();
        } else if (lengths == std::vector<std::size_t>{0}) {
            lengths.clear();
        }
        EXPECT_EQ(lengths, c.line_lengths) << c.arguments.back();
    }
}

// The streamed output is uniform over positions, whatever the block and word boundaries.
TEST(RandomText, IsUniformOverPositions) {
    for (const char* key : {"ru-", "en", "num"}) {
        const auto characters = core::find_character_set(key);
        const Outcome result =
            run({"--no-newline", "-n", "7", "-s", key, std::to_string(300 * characters.size())});
        ASSERT_TRUE(exited_with(result, 0)) << result.err;
        const auto chi = chi_square_over_positions(characters, decoded(result.out));
        EXPECT_FALSE(chi.foreign) << key;
        EXPECT_LT(chi.statistic, chi_square_limit(chi.degrees)) << key;
    }
}

TEST(RandomText, AnswersHelpSetsAndVersion) {
    const Outcome version = run({"--version"});
    EXPECT_TRUE(exited_with(version, 0));
    EXPECT_EQ(version.out,
              std::string(resources::cli_program) + " " + std::string(resources::version) + "\n");

    const Outcome sets = run({"--list-sets"});
    EXPECT_TRUE(exited_with(sets, 0));
    EXPECT_EQ(decoded(sets.out), core::help_text() + U"\n");

    const Outcome help = run({"--help"});
    EXPECT_TRUE(exited_with(help, 0));
    EXPECT_EQ(help.err, "");
    EXPECT_TRUE(help.out.starts_with("Использование: random-text [-s НАБОР]")) << help.out;
    EXPECT_NE(help.out.find("en-, en+, en, enlit, ru-, ru+, ru, rulit, num\n"), std::string::npos)
        << help.out;
}

TEST(RandomText, RejectsBadUsageWithOneLineAndStatus2) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "не указано КОЛИЧЕСТВО символов; справка: random-text --help"},
        {{"12abc"}, "Ошибка: некорректное значение. Пожалуйста, введите число."},
        {{"1.5"}, "Ошибка: некорректное значение. Пожалуйста, введите число."},
        {{"\xff"}, "Ошибка: некорректное значение. Пожалуйста, введите число."},
        {{"1", "2"}, "лишний аргумент «2»"},
        {{"-5"}, "неизвестный параметр «-5»"},
        {{"-x", "1"}, "неизвестный параметр «-x»"},
        {{"--colour", "1"}, "неизвестный параметр «--colour»"},
        {{"1", "-s"}, "параметру «-s» нужно значение"},
        {{"--set"}, "параметру «--set» нужно значение"},
        {{"-s", "EN", "1"},
         "нет набора символов «EN»; есть en-, en+, en, enlit, ru-, ru+, ru, rulit, num"},
        {{"-s", "en ", "1"},
         "нет набора символов «en »; есть en-, en+, en, enlit, ru-, ru+, ru, rulit, num"},
        {{"-n", "abc", "1"}, "некорректное число строк «abc»"},
        {{"-n", "-1", "1"}, "некорректное число строк «-1»"},
    };
    for (const auto& [arguments, message] : cases) {
        const Outcome result = run(arguments);
        EXPECT_TRUE(exited_with(result, 2)) << message;
        EXPECT_EQ(result.out, "") << message;
        EXPECT_EQ(result.err, "random-text: " + message + "\n");
    }
}

TEST(RandomText, ReportsAFullDiskWithStatus1) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no device that is always full";
#endif
    for (const char* count : {"10", "10000000"}) {
        const Outcome result = tests::ChildProcess(CLI_PATH, {count}, "/dev/full").finish();
        EXPECT_TRUE(exited_with(result, 1)) << count;
        EXPECT_EQ(result.err, "random-text: не удалось записать вывод: No space left on device\n");
    }
}

// Like `random-text 10^15 | head -c 10`: the program ends as soon as the reader has gone,
// silently, long before it could write what was asked: by SIGPIPE on Linux, and on Windows, which
// has no signals, with the status a POSIX shell reports for SIGPIPE.
TEST(RandomText, StopsAtOnceWhenTheReaderGoes) {
    tests::ChildProcess program(CLI_PATH, {"-s", "ru", "1_000_000_000_000_000"});
    const Outcome result = program.finish(10);
    EXPECT_EQ(result.out.size(), 10u);
#ifdef _WIN32
    EXPECT_EQ(result.exit_code, 141) << "still running, or ended otherwise";
#else
    EXPECT_EQ(result.signal, SIGPIPE) << "still running, or ended otherwise";
#endif
    EXPECT_EQ(result.err, "");
}

}  // namespace
