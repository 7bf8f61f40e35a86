#include "qrx2_os_windows.h"

#include "fault_points.h"

// A file of its own, so that a program that writes no registry value imports nothing from
// advapi32 for it.

namespace QRX2 {
namespace os {

long regOpenKey(HKEY root, const char* path, REGSAM access, HKEY* key) {
    const LONG error = RegOpenKeyExA(root, path, 0, access, key);
    QRX2_FAULT_KEY_OPENED(error == ERROR_SUCCESS ? *key : nullptr, root, path);
    return error;
}

long regCloseKey(HKEY key) {
    QRX2_FAULT_CLOSED(key);
    return RegCloseKey(key);
}

long regCreateKey(HKEY root, const char* path, REGSAM access, HKEY* key) {
    QRX2_FAULT_POINT_KEY(RegCreate, root, path, return static_cast<long>(GetLastError()));
    const LONG error = RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                       nullptr, key, nullptr);
    QRX2_FAULT_KEY_OPENED(error == ERROR_SUCCESS ? *key : nullptr, root, path);
    return error;
}

long regSetValue(HKEY key, const char* name, DWORD type, const void* data, DWORD size) {
    QRX2_FAULT_POINT_VALUE(key, name, return static_cast<long>(GetLastError()));
    return RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
}

long regDeleteKey(HKEY root, const char* path, REGSAM view) {
    QRX2_FAULT_POINT_KEY(RegDelete, root, path, return static_cast<long>(GetLastError()));
    return RegDeleteKeyExA(root, path, view, 0);
}

} // namespace os
} // namespace QRX2
