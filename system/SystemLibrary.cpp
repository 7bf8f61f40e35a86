#include "SystemLibrary.h"

#include <string>

namespace QRX2 {

HMODULE loadSystemLibrary(const char* name) { return loadSystemLibrary(name, LoadLibraryExA); }

HMODULE loadSystemLibrary(const char* name, LibraryLoader load) {
    HMODULE module = load(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module)
        return module;
    // Windows 7 without the library-search update refuses the flag. The full path of the
    // system folder's copy then names the library itself, and the altered search makes its own
    // imports come from beside it, the system folder, rather than from beside the program as
    // a plain LoadLibraryA would.
    char folder[MAX_PATH];
    UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return nullptr;
    const std::string path = std::string(folder) + "\\" + name;
    return load(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

} // namespace QRX2
