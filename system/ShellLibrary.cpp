#include "ShellLibrary.h"

#include "SystemLibrary.h"

namespace QRX2 {

namespace {

bool loadShell(ShellApi& api) {
    HMODULE module = loadSystemLibrary("shell32.dll");
    return module && bindExport(module, "SHGetFolderPathA", api.getFolderPath) &&
           bindExport(module, "ShellExecuteA", api.execute) &&
           bindExport(module, "SHBrowseForFolderA", api.browseForFolder) &&
           bindExport(module, "SHGetPathFromIDListA", api.getPathFromIDList) &&
           bindExport(module, "SHGetMalloc", api.getMalloc);
}

} // namespace

const ShellApi* shell() {
    // Initialised once, also when two threads ask at the same time.
    static ShellApi api;
    static const bool loaded = loadShell(api);
    return loaded ? &api : nullptr;
}

} // namespace QRX2
