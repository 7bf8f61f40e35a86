#ifndef QRX2_SYSTEMLIBRARY_H
#define QRX2_SYSTEMLIBRARY_H

// Libraries the setup does not import but loads when it first needs them: from the system
// folder only, so that a copy planted beside the setup (a download folder) or in the current
// folder is never loaded. Windows only.

#include <windows.h>

namespace QRX2 {

// A module of the system folder, or null. The caller keeps it for the life of the process.
HMODULE loadSystemLibrary(const char* name);

// LoadLibraryExA's shape.
typedef HMODULE(WINAPI* LibraryLoader)(LPCSTR name, HANDLE reserved, DWORD flags);

// loadSystemLibrary with the loading call given: what it asks of Windows can be watched.
HMODULE loadSystemLibrary(const char* name, LibraryLoader load);

// Sets function to the module's export of that name: false when there is none.
template <class Function>
bool bindExport(HMODULE module, const char* name, Function& function) {
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return function != nullptr;
}

} // namespace QRX2

#endif
