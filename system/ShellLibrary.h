#ifndef QRX2_SHELLLIBRARY_H
#define QRX2_SHELLLIBRARY_H

// The shell calls the setup makes. shell32 is not imported: it is loaded the first time one of
// these is needed, from the system folder only, and after the program has restricted where
// libraries come from. Loading it (and what it pulls in) is also the largest part of a cold
// start that the dialog does not need. Windows only.

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

namespace QRX2 {

struct ShellApi {
    decltype(&::SHGetFolderPathA) getFolderPath;
    decltype(&::ShellExecuteA) execute;
    decltype(&::SHBrowseForFolderA) browseForFolder;
    decltype(&::SHGetPathFromIDListA) getPathFromIDList;
    decltype(&::SHGetMalloc) getMalloc;
};

// shell32 from the system folder, or null when it cannot be loaded whole.
const ShellApi* shell();

} // namespace QRX2

#endif
