#ifndef QRX2_LINKS_WIN32_H
#define QRX2_LINKS_WIN32_H

// The link-refusing forms of the Windows file calls, used while refusal is on.

#include <windows.h>

#include "links_refusal.h"

namespace QRX2 {
namespace os {
namespace links {

// CreateFileA of a file that is no link and below no link; created when missing (OPEN_ALWAYS),
// emptied when `empty` is set. INVALID_HANDLE_VALUE with the last error set on failure.
HANDLE openFile(const char* path, DWORD access, DWORD share, DWORD flags, bool empty);
bool createFolder(const char* path);
bool removeFolder(const char* path);
bool deleteFile(const char* path);
bool renameFile(const char* oldPath, const char* newPath, bool replace);

} // namespace links
} // namespace os
} // namespace QRX2

#endif
