#include "SystemLibrary.h"

#include <string>

namespace QRX2 {

HMODULE loadSystemLibrary(const char* name) {
    HMODULE module = LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module)
        return module;
    // A system without LOAD_LIBRARY_SEARCH_SYSTEM32 refuses the flag; the full path of the
    // system folder's copy then says the same thing.
    char folder[MAX_PATH];
    UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return nullptr;
    return LoadLibraryA((std::string(folder) + "\\" + name).c_str());
}

} // namespace QRX2
