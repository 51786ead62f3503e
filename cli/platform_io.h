#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace cli {

// Readies the standard streams before anything is written. On Linux a closed pipe ends the
// program at once by SIGPIPE, even when the caller ignores the signal; on Windows both streams
// write bytes as given (LF, no CR LF) and a console shows UTF-8.
void prepare_standard_streams();

// The program's arguments as UTF-8: argv itself on Linux, the UTF-16 command line on Windows,
// where argv holds only what the ANSI code page can say.
std::vector<std::string> utf8_arguments(int argc, char* argv[]);

// Writes at most `size` bytes of `data` to `fd`: the number written, or -1 with errno set. A reader
// that has gone ends the program there and silently, as SIGPIPE does on Linux; Windows has no
// signals, so there the exit status is 141, what a POSIX shell reports for SIGPIPE.
long long write_some(int fd, const char* data, std::size_t size);

}  // namespace cli
