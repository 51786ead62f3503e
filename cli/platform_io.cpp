#include "platform_io.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>
#else
#include <unistd.h>
#endif

namespace cli {

#ifdef _WIN32

namespace {

UINT console_code_page = 0;

void restore_console_code_page() {
    SetConsoleOutputCP(console_code_page);
}

std::string to_utf8(const wchar_t* text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), length, nullptr, nullptr);
    bytes.pop_back();  // the terminating null
    return bytes;
}

}  // namespace

void prepare_standard_streams() {
    // The console keeps its code page after the program ends: the caller gets its own back.
    console_code_page = GetConsoleOutputCP();
    if (console_code_page != 0 && console_code_page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        std::atexit(restore_console_code_page);
    }
}

std::vector<std::string> utf8_arguments(int argc, char* argv[]) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return {argv, argv + argc};
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        arguments.push_back(to_utf8(wide[i]));
    }
    LocalFree(wide);
    return arguments;
}

// WriteFile rather than the C runtime's write, which would turn every LF into CR LF.
long long write_some(int fd, const char* data, std::size_t size) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD written = 0;
    constexpr std::size_t largest = 1 << 30;
    if (!WriteFile(handle, data, static_cast<DWORD>(size < largest ? size : largest), &written,
                   nullptr)) {
        const DWORD error = GetLastError();
        switch (error) {
            case ERROR_NO_DATA:  // the pipe is being closed
            case ERROR_BROKEN_PIPE:
            case ERROR_PIPE_NOT_CONNECTED:  // what Wine says of a Linux pipe
                std::exit(128 + 13);        // SIGPIPE's number on Linux
            case ERROR_DISK_FULL:
            case ERROR_HANDLE_DISK_FULL:
                errno = ENOSPC;
                break;
            case ERROR_INVALID_HANDLE:
            case ERROR_ACCESS_DENIED:
                errno = EBADF;
                break;
            default:
                errno = EIO;
                break;
        }
        return -1;
    }
    return written;
}

#else

void prepare_standard_streams() {
    std::signal(SIGPIPE, SIG_DFL);
}

std::vector<std::string> utf8_arguments(int argc, char* argv[]) {
    return {argv, argv + argc};
}

long long write_some(int fd, const char* data, std::size_t size) {
    return ::write(fd, data, size);
}

#endif

}  // namespace cli
