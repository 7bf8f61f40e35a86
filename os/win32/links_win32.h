#ifndef QRX2_LINKS_WIN32_H
#define QRX2_LINKS_WIN32_H

// The link-refusing forms of the Windows file calls, used while refusal is on.

#include <windows.h>

#include <string>

#include "links_refusal.h"

namespace QRX2 {
namespace os {
namespace links {

// CreateFileA of a file that is no link, below no link, and (when it exists already) has no
// other name; made when missing, emptied or required new as `disposition` says. The folders of
// the path stay held until release(handle). INVALID_HANDLE_VALUE with the last error set on
// failure.
HANDLE openFile(const char* path, DWORD access, DWORD share, DWORD flags, Disposition disposition);
// Lets go of the folders that openFile held for the file; nothing for any other handle.
void release(HANDLE file);
bool createFolder(const char* path);
bool removeFolder(const char* path);
bool deleteFile(const char* path);
bool renameFile(const char* oldPath, const char* newPath, bool replace);
// Whether the open file has a name besides the one it was opened by (false when unknown).
bool hasOtherNames(HANDLE file);

// What a walk decides about an entry it opened without following it, from what its handle
// shows: Windows shows a link opened so by its reparse attribute alone (its final path is its
// own), Wine by its final path alone (its handles carry no reparse attribute).
enum EntryKind { ek_File, ek_Folder, ek_Any };
enum Verdict {
    v_Plain,      // what was asked for, where it was asked for
    v_Link,       // a reparse point
    v_OtherKind,  // a folder where a file was asked for, or the other way round
    v_Elsewhere   // its final path is not the one expected
};
Verdict judgeEntry(DWORD attributes, const std::string& finalPath, const std::string& expected,
                   EntryKind kind);

} // namespace links
} // namespace os
} // namespace QRX2

#endif
