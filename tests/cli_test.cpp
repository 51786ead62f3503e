// Runs the real random-text program as a script would and reads what it writes.
#include "core/character_sets.h"
#include "resources/version.h"
#include "tests/chi_square.h"
#include "tests/child_process.h"

#include <QString>
#include <QStringList>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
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
        // Each option as the user wrote it, abbreviated or not, and never a byte of getopt's own.
        {{"--no-newline=1", "5"}, "параметру «--no-newline» не нужно значение"},
        {{"--no-new=", "5"}, "параметру «--no-new» не нужно значение"},
        {{"--help=1"}, "параметру «--help» не нужно значение"},
        {{"--list-sets=x"}, "параметру «--list-sets» не нужно значение"},
        {{"--version=2"}, "параметру «--version» не нужно значение"},
        {{"--l", "5"}, "параметр «--l» неоднозначен: --lines, --list-sets"},
        {{"--li=2", "5"}, "параметр «--li» неоднозначен: --lines, --list-sets"},
        {{"--colour=red", "1"}, "неизвестный параметр «--colour»"},
        {{"--=1", "1"}, "неизвестный параметр «--=1»"},
        {{"-ж", "1"}, "неизвестный параметр «-ж»"},
        {{"-\U0001F600", "1"}, "неизвестный параметр «-\U0001F600»"},
        {{"--no-newline", "-xж", "1"}, "неизвестный параметр «-x»"},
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

#ifndef _WIN32  // the limit is the shell's `ulimit -v`
// Under a limit too tight for the count's text, the program says so and ends with status 1, like
// any other failure, rather than aborting.
TEST(RandomText, ReportsExhaustedMemoryWithStatus1) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot start under a tight address-space limit";
#endif
    // The longest argument Linux passes, a count of 5: its decoded copy takes about a megabyte.
    const std::string count = std::string(130'999, '0') + "5";
    const auto run_under = [&](long kib) {
        return tests::ChildProcess("/bin/sh", {"-c", "ulimit -v \"$0\" && exec \"$@\"",
                                               std::to_string(kib), CLI_PATH, count})
            .finish();
    };
    rlimit allowed{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &allowed), 0);
    long enough = allowed.rlim_max == RLIM_INFINITY
                      ? 1L << 20
                      : std::min(1L << 20, static_cast<long>(allowed.rlim_max / 1024));
    ASSERT_TRUE(exited_with(run_under(enough), 0)) << "needs more than " << enough << " KiB";
    // The smallest limit under which it runs, to 64 KiB.
    for (long too_little = 0; enough - too_little > 64;) {
        const long middle = (too_little + enough) / 2;
        (exited_with(run_under(middle), 0) ? enough : too_little) = middle;
    }
    const Outcome fitting = run_under(enough);
    ASSERT_TRUE(exited_with(fitting, 0)) << enough << " KiB: " << fitting.err;
    EXPECT_EQ(fitting.out.size(), 6u);
    // Below that the program still starts, then fails to allocate.
    for (const long deficit : {64, 256, 512}) {
        const Outcome result = run_under(enough - deficit);
        EXPECT_TRUE(exited_with(result, 1)) << deficit << " KiB short: status "
                                            << result.exit_code.value_or(-1) << ", " << result.err;
        EXPECT_EQ(result.err, "random-text: не хватило памяти\n") << deficit;
        EXPECT_EQ(result.out, "") << deficit;
    }
}
#endif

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
