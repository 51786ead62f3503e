#include "platform_io.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
// windows.h first: shellapi.h and bcrypt.h need its types.
#include <bcrypt.h>
#include <shellapi.h>
#else
#include <locale.h>
#include <openssl/err.h>
#include <openssl/rand.h>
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

void fill_random(std::span<std::byte> bytes) {
    const NTSTATUS status =
        BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()),
                        static_cast<ULONG>(bytes.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
        throw std::runtime_error("BCryptGenRandom: NTSTATUS " + std::to_string(status));
    }
}

// The C runtime has no messages in other languages to choose from.
std::string system_message(int error) {
    return std::strerror(error);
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

void fill_random(std::span<std::byte> bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const auto part = static_cast<int>(std::min<std::size_t>(bytes.size() - done, INT_MAX));
        if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data() + done), part) != 1) {
            const unsigned long error = ERR_get_error();
            const char* reason = error == 0 ? nullptr : ERR_reason_error_string(error);
            throw std::runtime_error(std::string("RAND_bytes: ") +
                                     (reason != nullptr ? reason : "no reason given"));
        }
        done += static_cast<std::size_t>(part);
    }
}

std::string system_message(int error) {
    // A locale of its own: the program's formatting stays in the C locale whatever the user's.
    // Its characters are UTF-8's, what the program writes, whatever the user's character set.
    locale_t users = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
    if (users == static_cast<locale_t>(0)) {
        return std::strerror(error);
    }
    if (const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", users);
        utf8 != static_cast<locale_t>(0)) {
        users = utf8;
    }
    std::string message = strerror_l(error, users);
    freelocale(users);
    return message;
}

#endif

}  // namespace cli
