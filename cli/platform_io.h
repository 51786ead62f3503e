#pragma once

#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

// Readies the standard streams before anything is written. On Linux a closed pipe ends the
// program at once by SIGPIPE, even when the caller ignores the signal; on Windows a console shows
// the UTF-8 that write_some writes.
void prepare_standard_streams();

// The program's arguments as UTF-8: argv itself on Linux, the UTF-16 command line on Windows,
// where argv holds only what the ANSI code page can say.
std::vector<std::string> utf8_arguments(int argc, char* argv[]);

// Writes at most `size` bytes of `data` to `fd` as they are (LF stays LF on Windows too): the
// number written, or -1 with errno set. A reader that has gone ends the program there and
// silently, as SIGPIPE does on Linux; Windows has no signals, so there the exit status is 141,
// what a POSIX shell reports for SIGPIPE.
long long write_some(int fd, const char* data, std::size_t size);

// Fills `bytes` from a vetted cryptographic generator: OpenSSL's RAND_bytes on Linux (its DRBG,
// seeded from the system, reseeded after fork), BCryptGenRandom on Windows. Throws
// std::runtime_error with the generator's reason when it gives none.
void fill_random(std::span<std::byte> bytes);

// The C library's message for `error` (an errno value) in the user's language, as the locale
// settings of the environment ask; the program itself keeps the C locale.
std::string system_message(int error);

}  // namespace cli
