// Reads the window program's version resource back as Windows' Explorer does, through the
// version API, from the executable beside this test.
#include "resources/version.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::filesystem::path window_program() {
    std::array<wchar_t, 32768> self{};
    // A null module handle stands for the running executable, here the test itself; its directory
    // is where the window program is looked for.
    GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    return std::filesystem::path(self.data()).parent_path() /
           (std::string(resources::window_program) + ".exe");
}

TEST(VersionResource, NamesTheProgramInRussianAndGivesItsVersion) {
    const std::wstring path = window_program().wstring();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version resource in " << window_program();
    // VerQueryValueW hands out pointers into this block rather than copies, so it must outlive
    // each use of value and fixed below.
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

    // A string missing from the resource comes back as "(none)", so the comparison fails with a
    // readable message and no null pointer is read.
    const auto value = [&](const wchar_t* query) {
        void* data = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(block.data(), query, &data, &length) || length == 0) {
            return std::wstring(L"(none)");
        }
        return std::wstring(static_cast<const wchar_t*>(data));  // null-terminated
    };
    const std::wstring version(resources::version.begin(), resources::version.end());
    // 0419 is the language, Russian, and 04B0 is code page 1200, UTF-16, both in hex. The strings
    // are found only under this exact pair.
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
    // Each DWORD packs two numbers, the high word first: 0x00010002 and 0x00030004 read as
    // 1.2.3.4. The version text must therefore have four parts and no leading zeros to match.
    const auto part = [](DWORD word, int shift) {
        return std::to_wstring((word >> shift) & 0xFFFF);
    };
    EXPECT_EQ(part(fixed->dwFileVersionMS, 16) + L"." + part(fixed->dwFileVersionMS, 0) + L"." +
                  part(fixed->dwFileVersionLS, 16) + L"." + part(fixed->dwFileVersionLS, 0),
              version);
}

}  // namespace
