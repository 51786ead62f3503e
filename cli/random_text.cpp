// random-text: random characters from one of the window's sets, streamed to standard output
// from the system's cryptographic generator.
#include "cli/platform_io.h"
#include "core/character_sets.h"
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
#include <string>
#include <string_view>
#include <system_error>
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

// One set's characters, each as its UTF-8 bytes padded to four, for copying without a branch.
struct EncodedSet {
    struct Character {
        std::array<char, 4> bytes;
        std::uint8_t length;
    };
    std::array<Character, 256> characters{};
    std::uint32_t size = 0;

    explicit EncodedSet(std::u32string_view set) : size(static_cast<std::uint32_t>(set.size())) {
        for (std::size_t i = 0; i < set.size(); ++i) {
            const std::string bytes = to_utf8(set.substr(i, 1));
            std::ranges::copy(bytes, characters[i].bytes.begin());
            characters[i].length = static_cast<std::uint8_t>(bytes.size());
        }
    }
};

void write_random_line(Output& out, const EncodedSet& set, long long count,
                       core::system_random& engine) {
    std::array<std::uint8_t, 1 << 14> indices{};
    for (long long left = count; left > 0;) {
        const auto part = static_cast<std::size_t>(
            std::min<long long>(left, static_cast<long long>(indices.size())));
        const std::span<std::uint8_t> drawn(indices.data(), part);
        core::draw_packed_indices(drawn, set.size, engine);
        out.reserve(part * 4);
        char* cursor = out.end();
        for (const std::uint8_t index : drawn) {
            const auto& character = set.characters[index];
            std::memcpy(cursor, character.bytes.data(), 4);
            cursor += character.length;
        }
        out.advance(static_cast<std::size_t>(cursor - out.end()));
        left -= static_cast<long long>(part);
    }
}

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
           "выбирается равновероятно и независимо, случайность даёт криптографический\n"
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

std::string quoted(std::string_view text) {
    return "«" + std::string(text) + "»";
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
        throw UsageError{"не указано КОЛИЧЕСТВО символов; справка: " +
                         std::string(resources::cli_program) + " --help"};
    }
    if (optind + 1 < argc) {
        throw UsageError{"лишний аргумент " + quoted(argv[optind + 1])};
    }
    const auto count = read_number(argv[optind]);
    if (!count) {
        throw UsageError{to_utf8(core::invalid_count_message)};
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
            const EncodedSet set(request->set);
            core::system_random engine;
            for (long long line = 0; line < request->lines; ++line) {
                write_random_line(out, set, request->count, engine);
                if (request->newline) {
                    out.put("\n");
                }
            }
        }
        out.flush();
    } catch (const UsageError& error) {
        complain(error.message);
        return usage_error;
    } catch (const WriteError& error) {
        complain("не удалось записать вывод: " + std::string(std::strerror(error.cause)));
        return output_error;
    } catch (const std::system_error& error) {
        complain("система не дала случайных данных: " + std::string(error.what()));
        return output_error;
    }
    return 0;
}
