#ifndef QRX2_OS_WINDOWS_H
#define QRX2_OS_WINDOWS_H

// The calls of the OS layer that exist on Windows alone: the programs' registry writes, and the
// file calls that have no portable form. Every change a program makes to the machine goes
// through this layer (qrx2_os.h and this), never to Windows directly, so that the test build
// can count each one (qrx2_fault_plan.h).

#include <windows.h>

namespace QRX2 {
namespace os {

// CopyFileA, failing when `to` exists. Links are not refused.
bool copyFileNew(const char* from, const char* to);
// CreateDirectoryA with these SECURITY_ATTRIBUTES, failing when the folder exists: a folder the
// program makes for itself and then holds open. Links are not refused.
bool createPrivateFolder(const char* path, void* security);

// RegOpenKeyExA and RegCloseKey change nothing; they are here so that the test build can name a
// key's values by the path the key was opened with.
long regOpenKey(HKEY root, const char* path, REGSAM access, HKEY* key);
long regCloseKey(HKEY key);
// RegCreateKeyExA of a non-volatile key (access includes the view): the registry's answer.
long regCreateKey(HKEY root, const char* path, REGSAM access, HKEY* key);
// RegSetValueExA.
long regSetValue(HKEY key, const char* name, DWORD type, const void* data, DWORD size);
// RegDeleteKeyExA of a key without subkeys, in the view given.
long regDeleteKey(HKEY root, const char* path, REGSAM view);

} // namespace os
} // namespace QRX2

#endif
