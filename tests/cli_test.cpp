// Runs the real random-text program as a script would and reads what it writes.
#include "core/character_sets.h"
#include "resources/version.h"
#include "tests/chi_square.h"
#include "tests/child_process.h"

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#ifndef _WIN32
#include <stdlib.h>
#include <sys/resource.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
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

// The streamed output is uniform over positions, whatever the block and word boundaries, for
// every set: one-byte and two-byte characters and both mixed, four to nine indices a word.
TEST(RandomText, IsUniformOverPositions) {
    for (const std::string_view key : core::alphabet_choices) {
        const auto characters = core::find_character_set(key);
        const Outcome result = run({"--no-newline", "-n", "7", "-s", std::string(key),
                                    std::to_string(300 * characters.size())});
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

const std::string help_hint = "Попробуйте «random-text --help».\n";

TEST(RandomText, RejectsBadUsageWithOneLineAndAHintAndStatus2) {
    std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "не указано КОЛИЧЕСТВО символов"},
        {{"abc"}, "некорректное число символов «abc»"},
        {{"12abc"}, "некорректное число символов «12abc»"},
        {{"1.5"}, "некорректное число символов «1.5»"},
        {{"a\tb"}, "некорректное число символов «a\\x09b»"},
        {{"1", "2"}, "лишний аргумент «2»"},
        {{"1", "2\n3"}, "лишний аргумент «2\\x0A3»"},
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
#ifndef _WIN32  // where arguments are bytes, not UTF-16: what is no UTF-8 shows escaped
    cases.insert(
        cases.end(),
        {
            {{"\xff"}, "некорректное число символов «\\xFF»"},
            {{"1\xff\xfe"}, "некорректное число символов «1\\xFF\\xFE»"},
            {{"\xd0\xb6\xd0"}, "некорректное число символов «ж\\xD0»"},
            {{"\xed\xa0\x80"}, "некорректное число символов «\\xED\\xA0\\x80»"},  // a surrogate
            {{"-s", "en\xff", "1"},
             "нет набора символов «en\\xFF»; есть en-, en+, en, enlit, ru-, ru+, ru, rulit, num"},
            {{"-n", "\xc0\xaf", "1"}, "некорректное число строк «\\xC0\\xAF»"},  // overlong
            {{"--\xff", "1"}, "неизвестный параметр «--\\xFF»"},
            {{"-\xff", "1"}, "неизвестный параметр «-\\xFF»"},
            {{"--no-newline", "-x\xd0", "1"}, "неизвестный параметр «-x»"},
        });
#endif
    for (const auto& [arguments, message] : cases) {
        const Outcome result = run(arguments);
        EXPECT_TRUE(exited_with(result, 2)) << message;
        EXPECT_EQ(result.out, "") << message;
        EXPECT_EQ(result.err, "random-text: " + message + "\n" + help_hint);
    }
}

#ifndef _WIN32  // arguments that are bytes, environments, /dev/full and OpenSSL are Linux's
// Whatever bytes the arguments hold, a refusal is two lines of valid UTF-8, the second the hint;
// anything else is a count the program takes.
TEST(RandomText, RefusesAnyArgumentBytesInValidUtf8) {
    std::mt19937 engine(20);
    const std::string pieces[] = {"-",
                                  "--",
                                  "=",
                                  "s",
                                  "n",
                                  "1",
                                  "0",
                                  "_",
                                  " ",
                                  "ж",
                                  "\xd0",
                                  "\xb6",
                                  "\xff",
                                  "\xc0",
                                  "\x80",
                                  "\xe2\x82",
                                  "\xf0\x9f\x98",
                                  "\n",
                                  "\x1b",
                                  "set",
                                  "lines",
                                  "e"};
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> count(1, 4);
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<std::string> arguments(static_cast<std::size_t>(count(engine)));
        std::string shown;
        for (auto& argument : arguments) {
            for (int i = count(engine) + count(engine); i > 0; --i) {
                argument += pieces[piece(engine)];
            }
            shown += "[" + argument + "]";
        }
        const Outcome result = run(arguments);
        if (exited_with(result, 0)) {
            EXPECT_EQ(result.err, "") << shown;
            continue;
        }
        EXPECT_TRUE(exited_with(result, 2)) << shown;
        QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = strict.decode(QByteArrayView(result.err));
        EXPECT_FALSE(strict.hasError()) << shown << " gave " << result.err;
        EXPECT_EQ(text.count(u'\n'), 2) << shown << " gave " << result.err;
        EXPECT_TRUE(result.err.starts_with("random-text: ")) << shown;
        EXPECT_TRUE(result.err.ends_with("\n" + help_hint)) << shown;
    }
}

// A private copy of the Russian locale made by localedef, so that the test needs none installed.
class RussianLocale : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = testing::TempDir() + "random-text-locale-XXXXXX";
        if (mkdtemp(folder_.data()) == nullptr) {
            failure_ = "no folder for the locale";
            return;
        }
        const Outcome made =
            tests::ChildProcess("/bin/sh", {"-c", "localedef -i ru_RU -f UTF-8 \"$0\" 2>&1",
                                            folder_ + "/ru_RU.UTF-8"})
                .finish();
        if (!exited_with(made, 0)) {
            failure_ =
                "localedef cannot make ru_RU.UTF-8 (its sources come with the locales "
                "package): " +
                made.out;
        }
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(folder_); }
    void SetUp() override {
        if (!failure_.empty()) {
            GTEST_SKIP() << failure_;
        }
    }

    // The program run with `settings` in an environment without the caller's locale variables.
    static Outcome run_with(const std::vector<std::string>& settings,
                            const std::vector<std::string>& arguments,
                            const char* stdout_file = nullptr) {
        std::vector<std::string> command = {
            "-u",          "LANG", "-u",           "LANGUAGE",          "-u", "LC_ALL", "-u",
            "LC_MESSAGES", "-u",   "OPENSSL_CONF", "LOCPATH=" + folder_};
        command.insert(command.end(), settings.begin(), settings.end());
        command.push_back(CLI_PATH);
        command.insert(command.end(), arguments.begin(), arguments.end());
        return tests::ChildProcess("/usr/bin/env", command, stdout_file).finish();
    }

    static inline std::string folder_;
    static inline std::string failure_;
};

// The C library's message in the user's language, the program's own words in Russian always;
// for the buffered write at the end and for one while the output streams.
TEST_F(RussianLocale, ReportsAFullDiskInTheUsersLanguageWithStatus1) {
    const std::string english = "No space left on device";
    const std::string russian = "На устройстве не осталось свободного места";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, english},
        {{"LC_ALL=C"}, english},
        {{"LANG=ru_RU.UTF-8"}, russian},
        {{"LC_ALL=ru_RU.UTF-8"}, russian},
        {{"LANG=C", "LC_MESSAGES=ru_RU.UTF-8"}, russian},
        {{"LANG=ru_RU.UTF-8", "LC_MESSAGES=C"}, english},
        {{"LANG=xx_XX.UTF-8"}, english},  // a locale the system lacks
    };
    for (const auto& [settings, cause] : cases) {
        for (const char* count : {"10", "10000000"}) {
            const Outcome result = run_with(settings, {count}, "/dev/full");
            const std::string name = (settings.empty() ? "none" : settings.back()) + " " + count;
            EXPECT_TRUE(exited_with(result, 1)) << name;
            EXPECT_EQ(result.err, "random-text: не удалось записать вывод: " + cause + "\n")
                << name;
        }
    }
}

// OpenSSL's configuration names a generator it lacks: RAND_bytes fails, and the program says so
// before it writes anything.
TEST_F(RussianLocale, ReportsAGeneratorThatGivesNothingWithStatus1) {
    const std::string config = folder_ + "/openssl.cnf";
    std::ofstream(config) << "openssl_conf = init\n[init]\nrandom = random\n"
                             "[random]\nrandom = NO-SUCH-DRBG\n";
    const Outcome result = run_with({"OPENSSL_CONF=" + config}, {"10"});
    EXPECT_TRUE(exited_with(result, 1));
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(
        result.err.starts_with("random-text: генератор не дал случайных данных: RAND_bytes: "))
        << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(exited_with(run_with({}, {"10"}), 0)) << "the same with OpenSSL's own settings";
}
#endif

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
