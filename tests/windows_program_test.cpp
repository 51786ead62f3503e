// The window program beside this test as Windows sees it: its version resource read back as
// Explorer reads it, and its native window's frame and size through the window manager's calls.
#include "resources/version.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// GetModuleFileNameW with a null module gives the path of the running test executable, so the
// program is found beside it whatever the working directory is. The buffer holds the longest path
// Windows allows.
std::filesystem::path window_program() {
    std::array<wchar_t, 32768> self{};
    GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    return std::filesystem::path(self.data()).parent_path() /
           (std::string(resources::window_program) + ".exe");
}

TEST(VersionResource, NamesTheProgramInRussianAndGivesItsVersion) {
    const std::wstring path = window_program().wstring();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version resource in " << window_program();
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

    // Looks up one entry in `block`. A missing or empty entry becomes "(none)", so the comparison
    // below fails with a readable value and no null pointer is read. VerQueryValueW hands back a
    // pointer into `block`, which has to outlive the lookup; the returned string is a copy.
    const auto value = [&](const wchar_t* query) {
        void* data = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(block.data(), query, &data, &length) || length == 0) {
            return std::wstring(L"(none)");
        }
        return std::wstring(static_cast<const wchar_t*>(data));  // null-terminated
    };
    // Widened one char at a time, which is right only while the version is plain ASCII.
    const std::wstring version(resources::version.begin(), resources::version.end());
    // In each key 0419 is the language, Russian, and 04B0 is code page 1200, Unicode. Strings
    // stored under another language would not be found here.
    const std::pair<const wchar_t*, std::wstring> expected[] = {
        {L"\\StringFileInfo\\041904B0\\FileDescription", L"Генератор случайного текста"},
        {L"\\StringFileInfo\\041904B0\\ProductName", L"Генератор случайного текста"},
        {L"\\StringFileInfo\\041904B0\\FileVersion", version},
        {L"\\StringFileInfo\\041904B0\\ProductVersion", version},
        {L"\\StringFileInfo\\041904B0\\OriginalFilename", window_program().filename().wstring()},
    };
    for (const auto& [query, text] : expected) {
        EXPECT_EQ(value(query), text) << std::filesystem::path(query).string();
    }

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // The fixed block packs four 16-bit numbers into two DWORDs: 0x00010002 gives "1" with shift
    // 16 and "2" with shift 0. The joined text matches only a version written as four numbers
    // without leading zeros.
    const auto part = [](DWORD word, int shift) {
        return std::to_wstring((word >> shift) & 0xFFFF);
    };
    EXPECT_EQ(part(fixed->dwFileVersionMS, 16) + L"." + part(fixed->dwFileVersionMS, 0) + L"." +
                  part(fixed->dwFileVersionLS, 16) + L"." + part(fixed->dwFileVersionLS, 0),
              version);
}

// Whether `condition` holds within `timeout`, tried every 50 ms.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
    // The condition is tried before the clock is read, so it runs at least once even with a zero
    // timeout.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Passed through the LPARAM of EnumWindows: the process id goes in, the window handle comes out.
struct Search {
    DWORD process;
    HWND found;
};

// Null while the process shows no top-level window, so it can be polled. Returning FALSE from the
// callback stops the enumeration at the first match.
HWND visible_window_of(DWORD process) {
    Search search{process, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& search = *reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == search.process && IsWindowVisible(window)) {
                search.found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The client area leaves out the title bar and borders, so the result does not vary with the
// frame's thickness.
SIZE client_size(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return {client.right - client.left, client.bottom - client.top};
}

TEST(NativeWindow, OffersNoMaximizeKeepsItsSizeAndClosesWithStatusZero) {
    const std::wstring path = window_program().wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(CreateProcessW(path.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &started));
    // Only the process handle is needed later, for the wait and the exit code.
    CloseHandle(started.hThread);
    HWND window = nullptr;
    // The lambda stores the handle as it tests it: a null one means try again, and the last one
    // found is used from here on.
    ASSERT_TRUE(eventually([&] { return (window = visible_window_of(started.dwProcessId)); }, 30s))
        << "no window appeared";

    std::array<wchar_t, 256> title{};
    GetWindowTextW(window, title.data(), static_cast<int>(title.size()));
    EXPECT_EQ(std::wstring(title.data()), L"Генератор случайного текста");
    const auto style = GetWindowLongPtrW(window, GWL_STYLE);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_TRUE(style & WS_SYSMENU);

    const auto at_its_size = [&] {
        const SIZE size = client_size(window);
        return !IsZoomed(window) && size.cx == 762 && size.cy == 510;
    };
    EXPECT_TRUE(eventually(at_its_size)) << client_size(window).cx << "x" << client_size(window).cy;
    // Three separate routes to a larger window: the system command, a direct show state that needs
    // no maximize box, and an explicit outer size.
    const std::pair<const char*, std::function<void()>> requests[] = {
        {"maximize from the system menu",
         [&] { SendMessageW(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0); }},
        {"ShowWindow maximized", [&] { ShowWindow(window, SW_MAXIMIZE); }},
        {"resize",
         [&] { SetWindowPos(window, nullptr, 0, 0, 1000, 700, SWP_NOMOVE | SWP_NOZORDER); }},
    };
    for (const auto& [name, request] : requests) {
        request();
        // Without this pause the check could pass on its first try, before the request had taken
        // any effect.
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(eventually(at_its_size))
            << name << ": " << client_size(window).cx << "x" << client_size(window).cy;
    }

    // Posted, not sent, so a program that hangs while closing cannot block the test here; the wait
    // below is bounded.
    PostMessageW(window, WM_CLOSE, 0, 0);
    // Starts as a failure, so that an exit code that could not be read does not pass for zero.
    DWORD status = 1;
    EXPECT_EQ(WaitForSingleObject(started.hProcess, 10'000), WAIT_OBJECT_0);
    GetExitCodeProcess(started.hProcess, &status);
    EXPECT_EQ(status, 0u);
    // GetExitCodeProcess reports STILL_ACTIVE for a process that is still running. One that
    // ignored the close is ended here, so it does not outlast the test.
    if (status == STILL_ACTIVE) {
        TerminateProcess(started.hProcess, 1);
    }
    CloseHandle(started.hProcess);
}

}  // namespace
