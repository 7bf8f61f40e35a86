// The loader of system libraries: what it asks of Windows, watched through a loader that records
// each call and then does the real LoadLibraryExA, or answers as a Windows 7 that lacks the
// library-search update does.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "SystemLibrary.h"

namespace QRX2 {
namespace {

struct Call {
    std::string name;
    HANDLE reserved;
    DWORD flags;
};

std::vector<Call> calls;
bool refuseSearchFlags = false;

HMODULE WINAPI recordingLoader(LPCSTR name, HANDLE reserved, DWORD flags) {
    calls.push_back({name ? name : "", reserved, flags});
    if (refuseSearchFlags && (flags & LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return LoadLibraryExA(name, reserved, flags);
}

std::string systemFolder() {
    char folder[MAX_PATH] = {};
    GetSystemDirectoryA(folder, MAX_PATH);
    return folder;
}

std::string fileOf(HMODULE module) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(module, path, MAX_PATH);
    return path;
}

// Where the flag is known the system folder is named by it; where it is refused, by the full
// path, with the library's own imports looked for beside it and not beside the program.
TEST(SystemLibrary, LoadsFromTheSystemFolderWithOrWithoutTheSearchFlag) {
    const std::string expected = systemFolder() + "\\version.dll";
    struct Case {
        const char* name;
        bool refuse;
        std::vector<std::pair<std::string, DWORD>> calls;
    };
    const Case cases[] = {
        {"search flag known", false, {{"version.dll", LOAD_LIBRARY_SEARCH_SYSTEM32}}},
        {"Windows 7 without the update",
         true,
         {{"version.dll", LOAD_LIBRARY_SEARCH_SYSTEM32},
          {expected, LOAD_WITH_ALTERED_SEARCH_PATH}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        refuseSearchFlags = c.refuse;
        HMODULE module = loadSystemLibrary("version.dll", recordingLoader);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(lstrcmpiA(fileOf(module).c_str(), expected.c_str()), 0) << fileOf(module);
        ASSERT_EQ(calls.size(), c.calls.size());
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].name, c.calls[i].first) << i;
            EXPECT_EQ(calls[i].reserved, nullptr) << i;
            EXPECT_EQ(calls[i].flags, c.calls[i].second) << i;
        }
    }
    // The loader the setup uses: Windows' own.
    HMODULE module = loadSystemLibrary("version.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(lstrcmpiA(fileOf(module).c_str(), expected.c_str()), 0) << fileOf(module);
}

} // namespace
} // namespace QRX2
