/*
 * Runs a program on Windows with its output streams on pipes and collects what it writes and its
 * exit code. The constructor builds one quoted command line, starts the program and keeps the read
 * ends and the process handle in `State`. `finish` drains both pipes on two threads while it waits
 * for the process, and sets each handle to null once closed. The destructor therefore ends and
 * closes only what is still held, as when `finish` was never called.
 */
#include "tests/child_process.h"

#include <windows.h>

#include <array>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace tests {

namespace {

// The first call measures, the second fills. The length is passed explicitly, so no terminator is
// counted, and empty text gives an empty result.
std::wstring wide(const std::string& text) {
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                        length);
    return result;
}

std::string narrow(const std::wstring& text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                        length, nullptr, nullptr);
    return result;
}

// One argument as the C runtime's and CommandLineToArgvW's parsers read it back.
std::wstring quoted(const std::wstring& argument) {
    std::wstring result = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote, so a run is held back until the next
        // character is known. One backslash and a quote become three backslashes and a quote,
        // while the one in `a\b` stays single.
        result.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        result += c;
    }
    // A trailing run stands before the closing quote and is doubled, or its last backslash would
    // escape that quote: `C:\dir\` becomes `"C:\dir\\"`.
    result.append(2 * backslashes, L'\\');
    return result + L"\"";
}

// The system's own words for an error code, as UTF-8, with its number.
std::string error_text(DWORD code) {
    wchar_t* message = nullptr;
    // The system allocates the buffer, hence the LocalFree below. Inserts are ignored because no
    // values are passed for them.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::wstring text(message, length);
    LocalFree(message);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    return narrow(text) + " (error " + std::to_string(code) + ")";
}

std::filesystem::path beside_this_program(const std::string& program) {
    const std::filesystem::path path = std::filesystem::u8path(program);
    if (path.is_absolute()) {
        return path;
    }
    std::array<wchar_t, 32768> self{};
    GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    return std::filesystem::path(self.data()).parent_path() / path;
}

// Reads `from` until its end, or until `limit` bytes, and closes it.
void read_all(HANDLE& from, std::string& into, std::size_t limit) {
    std::array<char, 65536> buffer;
    while (into.size() < limit) {
        const std::size_t wanted = std::min(buffer.size(), limit - into.size());
        DWORD got = 0;
        // ReadFile fails with a broken pipe once the last write end is closed, which is the normal
        // end of a stream here.
        if (!ReadFile(from, buffer.data(), static_cast<DWORD>(wanted), &got, nullptr) || got == 0) {
            break;
        }
        into.append(buffer.data(), got);
    }
    // Closing at the limit makes the program's next write fail, as when a reader goes away. The
    // null, set through the reference, keeps the destructor from closing the handle again.
    CloseHandle(from);
    from = nullptr;
}

}  // namespace

struct ChildProcess::State {
    PROCESS_INFORMATION process{};
    HANDLE out = nullptr;
    HANDLE err = nullptr;
};

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const char* stdout_file)
    : state_(std::make_unique<State>()) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_write = nullptr;
    HANDLE err_write = nullptr;
    if (!CreatePipe(&state_->out, &out_write, &inherited, 0) ||
        !CreatePipe(&state_->err, &err_write, &inherited, 0)) {
        throw std::runtime_error("no pipes: " + error_text(GetLastError()));
    }
    // CreatePipe made both ends inheritable, but only the write ends are for the program. If it
    // held a read end too, closing ours would not break the pipe.
    SetHandleInformation(state_->out, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(state_->err, HANDLE_FLAG_INHERIT, 0);
    if (stdout_file != nullptr) {
        // Without a writer the pipe ends at once, so `finish` reads an empty standard output.
        CloseHandle(out_write);
        out_write = CreateFileW(wide(stdout_file).c_str(), GENERIC_WRITE, FILE_SHARE_WRITE,
                                &inherited, OPEN_EXISTING, 0, nullptr);
    }

    const std::filesystem::path path = beside_this_program(program);
    std::wstring command_line = quoted(path.wstring());
    for (const auto& argument : arguments) {
        command_line += L" " + quoted(wide(argument));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    // CreateProcessW may modify the command line, so it gets a mutable buffer. The TRUE lets the
    // program inherit the standard handles set above.
    const BOOL started =
        CreateProcessW(path.wstring().c_str(), command_line.data(), nullptr, nullptr, TRUE,
                       CREATE_NO_WINDOW, nullptr, nullptr, &startup, &state_->process);
    // Saved before the CloseHandle calls, which may overwrite it.
    const DWORD error = GetLastError();
    CloseHandle(out_write);
    CloseHandle(err_write);
    if (!started) {
        throw std::runtime_error("cannot start " + narrow(path.wstring()) + ": " +
                                 error_text(error));
    }
    CloseHandle(state_->process.hThread);
}

ChildProcess::~ChildProcess() {
    if (state_->process.hProcess != nullptr) {
        // Termination is asynchronous, so the wait makes sure the program is gone before its
        // handle is closed.
        TerminateProcess(state_->process.hProcess, 1);
        WaitForSingleObject(state_->process.hProcess, INFINITE);
        CloseHandle(state_->process.hProcess);
    }
    for (HANDLE stream : {state_->out, state_->err}) {
        if (stream != nullptr) {
            CloseHandle(stream);
        }
    }
}

Outcome ChildProcess::finish(std::size_t stop_after) {
    Outcome run;
    // Reading the streams one after the other could deadlock: the program would block on the full
    // pipe nobody reads while the other never ends. Both threads write into `run` and `state_` by
    // reference, so they are joined before the return.
    std::thread out_reader(read_all, std::ref(state_->out), std::ref(run.out), stop_after);
    std::thread err_reader(read_all, std::ref(state_->err), std::ref(run.err), std::string::npos);
    const HANDLE process = state_->process.hProcess;
    if (WaitForSingleObject(process, 30'000) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        run.exit_code = static_cast<int>(code);
    } else {
        TerminateProcess(process, 1);  // still running: the readers see the pipes' ends
    }
    out_reader.join();
    err_reader.join();
    CloseHandle(process);
    state_->process.hProcess = nullptr;
    return run;
}

}  // namespace tests
