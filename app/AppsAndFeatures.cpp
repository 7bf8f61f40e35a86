#include "AppsAndFeatures.h"

#include <windows.h>

namespace QRX2 {

const char* const UninstallerResourceType = "UNINSTALLER";

bool carriedUninstaller(const void** bytes, unsigned long* size) {
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(UninstallerResource), UninstallerResourceType);
    HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    const DWORD count = data ? SizeofResource(nullptr, found) : 0;
    if (!data || count == 0)
        return false;
    *bytes = data;
    *size = count;
    return true;
}

} // namespace QRX2
