// random-text: random characters from one of the window's sets, streamed to standard output
// from a cryptographic generator.
#include "cli/platform_io.h"
#include "cli/utf8_table.h"
#include "core/character_sets.h"
#include "core/packed_draw.h"
#include "core/text_generation.h"
#include "resources/version.h"

#include <getopt.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int usage_error = 2;
constexpr int output_error = 1;
constexpr int memory_error = 1;

std::string to_utf8(std::u32string_view text) {
    std::string bytes;
    for (const char32_t c : text) {
        std::array<char, U8_MAX_LENGTH> encoded{};
        std::size_t length = 0;
        U8_APPEND_UNSAFE(encoded.data(), length, static_cast<UChar32>(c));
        bytes.append(encoded.data(), length);
    }
    return bytes;
}

// The code points of `bytes`, or nothing when they are no well-formed UTF-8.
std::optional<std::u32string> from_utf8(std::string_view bytes) {
    std::u32string text;
    const auto length = static_cast<std::int32_t>(bytes.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes.data(), i, length, c);
        if (c < 0) {
            return std::nullopt;
        }
        text += static_cast<char32_t>(c);
    }
    return text;
}

struct WriteError {
    int cause;  // errno
};

// Writes everything it is given to one file descriptor, in large blocks.
class Output {
public:
    explicit Output(int fd) : fd_(fd) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Room for at least `bytes` more bytes at `end()`.
    void reserve(std::size_t bytes) {
        if (buffer_.size() - used_ < bytes) {
            flush();
        }
    }
    char* end() { return buffer_.data() + used_; }
    void advance(std::size_t bytes) { used_ += bytes; }
    void put(std::string_view text) {
        for (std::size_t done = 0; done < text.size();) {
            reserve(1);
            const std::size_t part = std::min(text.size() - done, buffer_.size() - used_);
            std::memcpy(end(), text.data() + done, part);
            advance(part);
            done += part;
        }
    }

    // Throws WriteError when the data cannot be written. Partial writes and interrupted
    // calls go on where they stopped.
    void flush() {
        for (std::size_t done = 0; done < used_;) {
            const long long written = cli::write_some(fd_, buffer_.data() + done, used_ - done);
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw WriteError{errno};
            }
            done += static_cast<std::size_t>(written);
        }
        used_ = 0;
    }

private:
    int fd_;
    std::size_t used_ = 0;
    std::array<char, 1 << 16> buffer_{};
};

// Random characters of one set, made in blocks: random words, the digits packed in them, the
// digits' UTF-8. Digits left at the end of one line begin the next: each is independent of all.
class RandomCharacters {
public:
    explicit RandomCharacters(std::u32string_view set)
        : table_(set),
          digits_(words_.size() * static_cast<std::size_t>(core::indices_per_word(table_.size())) +
                  core::packed_digits_slack) {}

    void write(Output& out, long long count) {
        while (count > 0) {
            if (next_ == available_) {
                refill();
            }
            const std::size_t part = std::min(
                available_ - next_, static_cast<std::size_t>(std::min<long long>(count, chunk)));
            out.reserve(part * table_.longest() + cli::utf8_slack);
            const char* end = table_.encode(std::span(digits_.data() + next_, part), out.end());
            out.advance(static_cast<std::size_t>(end - out.end()));
            next_ += part;
            count -= static_cast<long long>(part);
        }
    }

private:
    // Characters encoded at once: their bytes and the slack fit Output's buffer.
    static constexpr long long chunk = 8192;

    // Throws std::runtime_error when the generator gives nothing.
    void refill() {
        cli::fill_random(std::as_writable_bytes(std::span(words_)));
        available_ = core::packed_digits(words_, table_.size(), digits_.data());
        next_ = 0;
    }

    cli::utf8_table table_;
    std::array<std::uint32_t, 8192> words_{};
    std::vector<std::uint8_t> digits_;
    std::size_t next_ = 0;
    std::size_t available_ = 0;
};

std::string keys_list() {
    std::string keys;
    for (const auto key : core::alphabet_choices) {
        keys += keys.empty() ? "" : ", ";
        keys += key;
    }
    return keys;
}

std::string usage() {
    const std::string program(resources::cli_program);
    return "Использование: " + program +
           " [-s НАБОР] [-n СТРОКИ] [--no-newline] КОЛИЧЕСТВО\n"
           "               " +
           program +
           " --list-sets | --help | --version\n"
           "Выводит КОЛИЧЕСТВО случайных символов из НАБОРА и перевод строки. Каждый символ\n"
           "выбирается равновероятно и независимо; случайность даёт криптографический\n"
           "генератор OpenSSL (RAND_bytes), засеваемый генератором системы, а в Windows\n"
           "генератор системы.\n"
           "\n"
           "  -s, --set НАБОР      набор символов, по умолчанию " +
           std::string(core::alphabet_choices.front()) +
           ":\n"
           "                       " +
           keys_list() +
           "\n"
           "  -n, --lines СТРОКИ   СТРОКИ независимых строк, по одной в строке (по умолчанию 1)\n"
           "      --no-newline     без перевода строки после каждой строки\n"
           "      --list-sets      описание наборов символов\n"
           "      --help           эта справка\n"
           "      --version        версия программы\n"
           "\n"
           "КОЛИЧЕСТВО: целое число в десятичной записи, можно с подчёркиваниями между\n"
           "цифрами (1_000_000); 0 или отрицательное число (после --) дают пустую строку.\n"
           "Код выхода: 0 при успехе, 1 при ошибке записи или нехватке памяти, 2 при ошибке\n"
           "в аргументах.\n";
}

struct UsageError {
    std::string message;
};

struct Request {
    std::u32string_view set = core::find_character_set(core::alphabet_choices.front());
    long long lines = 1;
    bool newline = true;
    long long count = 0;
};

// `text` in quotes, for a message: bytes that are no UTF-8, and control characters, written as
// \xFF, so that standard error stays valid UTF-8 and the message one line.
std::string quoted(std::string_view text) {
    std::string shown = "«";
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(text.data(), i, length, c);
        if (c >= 0x20 && c != 0x7F) {
            shown.append(
                text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
            continue;
        }
        for (std::int32_t at = start; at < i; ++at) {
            constexpr std::string_view hex = "0123456789ABCDEF";
            const auto byte = static_cast<unsigned char>(text[static_cast<std::size_t>(at)]);
            shown += {'\\', 'x', hex[byte >> 4], hex[byte & 0xF]};
        }
    }
    return shown + "»";
}

std::optional<long long> read_number(std::string_view argument) {
    const auto text = from_utf8(argument);
    return text ? core::parse_count(*text) : std::nullopt;
}

enum : int { no_newline = 256, list_sets, help, version };
const std::array<option, 7> long_options = {{
    {"set", required_argument, nullptr, 's'},
    {"lines", required_argument, nullptr, 'n'},
    {"no-newline", no_argument, nullptr, no_newline},
    {"list-sets", no_argument, nullptr, list_sets},
    {"help", no_argument, nullptr, help},
    {"version", no_argument, nullptr, version},
    {nullptr, 0, nullptr, 0},
}};

// Why getopt_long refused the long option `argument` ("--name" or "--name=value"), naming it as
// the user wrote it: unknown, an abbreviation of several, or given a value it does not take.
std::string long_option_error(std::string_view argument) {
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(2, equals - std::min<std::size_t>(equals, 2));
    const std::string_view written = name.empty() ? argument : argument.substr(0, equals);
    std::vector<const option*> matches;
    for (const option& candidate : long_options) {
        if (candidate.name == nullptr || name.empty()) {
            break;
        }
        const std::string_view full = candidate.name;
        if (full == name) {
            matches = {&candidate};
            break;
        }
        if (full.starts_with(name)) {
            matches.push_back(&candidate);
        }
    }
    if (matches.size() > 1) {
        std::string names;
        for (const option* match : matches) {
            names += (names.empty() ? "--" : ", --") + std::string(match->name);
        }
        return "параметр " + quoted(written) + " неоднозначен: " + names;
    }
    if (matches.size() == 1 && equals != std::string_view::npos &&
        matches.front()->has_arg == no_argument) {
        return "параметру " + quoted(written) + " не нужно значение";
    }
    return "неизвестный параметр " + quoted(written);
}

// The unknown short option getopt_long gave in optopt, as "-" and the whole character the user
// wrote there: getopt_long reads options a byte at a time, and a non-ASCII letter is several.
std::string unknown_short_option(int argc, char* argv[]) {
    const char byte = static_cast<char>(optopt);
    // Inside a group of options getopt_long stays on the argument; after its last byte, past it.
    for (const int index : {optind, optind - 1}) {
        if (index <= 0 || index >= argc) {
            continue;
        }
        const std::string_view argument = argv[index];
        const std::size_t at = argument.find(byte, 1);
        if (!argument.starts_with('-') || at == std::string_view::npos) {
            continue;
        }
        auto next = static_cast<std::int32_t>(at);
        UChar32 c = 0;
        U8_NEXT(argument.data(), next, static_cast<std::int32_t>(argument.size()), c);
        if (c >= 0) {
            return "-" + std::string(argument.substr(at, static_cast<std::size_t>(next) - at));
        }
    }
    return {'-', byte};
}

// What the options ask for; throws UsageError, or writes the help, the sets or the version and
// returns nothing.
std::optional<Request> read_arguments(int argc, char* argv[], Output& out) {
    Request request;
    opterr = 0;
    for (int option = 0;
         (option = getopt_long(argc, argv, ":s:n:", long_options.data(), nullptr)) != -1;) {
        const std::string_view given = argv[optind - 1];
        switch (option) {
            case 's': {
                const std::string_view key = optarg;
                if (std::ranges::find(core::alphabet_choices, key) ==
                    core::alphabet_choices.end()) {
                    throw UsageError{"нет набора символов " + quoted(key) + "; есть " +
                                     keys_list()};
                }
                request.set = core::find_character_set(key);
                break;
            }
            case 'n': {
                const auto lines = read_number(optarg);
                if (!lines || *lines < 0) {
                    throw UsageError{"некорректное число строк " + quoted(optarg)};
                }
                request.lines = *lines;
                break;
            }
            case no_newline:
                request.newline = false;
                break;
            case list_sets:
                out.put(to_utf8(core::help_text()) + "\n");
                return std::nullopt;
            case help:
                out.put(usage());
                return std::nullopt;
            case version:
                out.put(std::string(resources::cli_program) + " " +
                        std::string(resources::version) + "\n");
                return std::nullopt;
            case ':':
                // A value after '=' is never missing: the BSD getopt_long of mingw-w64 says ':'
                // also for a value given to an option that takes none.
                if (given.starts_with("--") && given.find('=') != std::string_view::npos) {
                    throw UsageError{long_option_error(given)};
                }
                throw UsageError{"параметру " + quoted(given) + " нужно значение"};
            default:
                // getopt_long gives a refused long option no optopt, or its own number.
                throw UsageError{optopt == 0 || optopt >= no_newline
                                     ? long_option_error(given)
                                     : "неизвестный параметр " +
                                           quoted(unknown_short_option(argc, argv))};
        }
    }
    if (optind == argc) {
        throw UsageError{"не указано КОЛИЧЕСТВО символов"};
    }
    if (optind + 1 < argc) {
        throw UsageError{"лишний аргумент " + quoted(argv[optind + 1])};
    }
    const auto count = read_number(argv[optind]);
    if (!count) {
        throw UsageError{"некорректное число символов " + quoted(argv[optind])};
    }
    request.count = *count;
    return request;
}

// One line on standard error, written without allocating, so that it also tells of exhausted
// memory.
void complain(std::string_view message) {
    for (const std::string_view piece : {std::string_view(resources::cli_program),
                                         std::string_view(": "), message, std::string_view("\n")}) {
        cli::write_some(STDERR_FILENO, piece.data(), piece.size());
    }
}

// Ends the program when memory runs out, with a message instead of an abort. It runs where the
// allocation failed, since with memory that tight even throwing std::bad_alloc can fail.
[[noreturn]] void out_of_memory() {
    complain("не хватило памяти");
    std::_Exit(memory_error);
}

}  // namespace

int main(int argc, char* argv[]) {
    // A closed pipe ends the program at once and silently, as `| head` expects.
    cli::prepare_standard_streams();
    std::set_new_handler(out_of_memory);
    std::vector<std::string> arguments = cli::utf8_arguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    Output out(STDOUT_FILENO);
    try {
        const auto request =
            read_arguments(static_cast<int>(arguments.size()), pointers.data(), out);
        if (request) {
            RandomCharacters characters(request->set);
            for (long long line = 0; line < request->lines; ++line) {
                characters.write(out, request->count);
                if (request->newline) {
                    out.put("\n");
                }
            }
        }
        out.flush();
    } catch (const UsageError& error) {
        // As coreutils do, the way to the help follows on a line of its own.
        complain(error.message + "\nПопробуйте «" + std::string(resources::cli_program) +
                 " --help».");
        return usage_error;
    } catch (const WriteError& error) {
        complain("не удалось записать вывод: " + cli::system_message(error.cause));
        return output_error;
    } catch (const std::runtime_error& error) {
        complain("генератор не дал случайных данных: " + std::string(error.what()));
        return output_error;
    }
    return 0;
}
