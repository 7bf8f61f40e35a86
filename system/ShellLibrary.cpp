#include "ShellLibrary.h"

#include <string>

namespace QRX2 {

namespace {

// From the system folder only. A system without LOAD_LIBRARY_SEARCH_SYSTEM32 refuses the flag;
// the full path of the system folder's copy then says the same thing.
HMODULE loadShell32() {
    HMODULE module = LoadLibraryExA("shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module)
        return module;
    char folder[MAX_PATH];
    UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return nullptr;
    return LoadLibraryA((std::string(folder) + "\\shell32.dll").c_str());
}

template <class Function>
bool bind(HMODULE module, const char* name, Function& function) {
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return function != nullptr;
}

bool loadShell(ShellApi& api) {
    HMODULE module = loadShell32();
    return module && bind(module, "SHGetFolderPathA", api.getFolderPath) &&
           bind(module, "ShellExecuteA", api.execute) &&
           bind(module, "SHBrowseForFolderA", api.browseForFolder) &&
           bind(module, "SHGetPathFromIDListA", api.getPathFromIDList) &&
           bind(module, "SHGetMalloc", api.getMalloc);
}

} // namespace

const ShellApi* shell() {
    // Initialised once, also when two threads ask at the same time.
    static ShellApi api;
    static const bool loaded = loadShell(api);
    return loaded ? &api : nullptr;
}

} // namespace QRX2
