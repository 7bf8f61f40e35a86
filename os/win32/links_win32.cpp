#include "links_win32.h"

#include "qrx2_os.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Checking a path and then using it by name leaves a gap in which a folder of it can be swapped
// for a junction. So every folder from the root down is opened without following a link and
// held open without FILE_SHARE_DELETE until the call is done (or, for a file opened for
// writing, until the file is closed): while it is held, Windows refuses to rename or delete it.
// The handle must ask for an access that takes part in sharing (traversing does): one that asks
// for attributes alone is ignored by the sharing checks and holds nothing. The last component is
// opened without following a link too, and what is deleted or written is that handle. Each
// handle's final path must be its parent's final path plus its own name: that also catches the
// links that show no reparse attribute (Wine's links to files, and anything a file system
// reports oddly).

namespace QRX2 {
namespace os {

namespace {


// The root a walk starts from, "X:\" or "\\server\share\", and the names below it. False for a
// path without such a root, with no name below it, or with a "." or ".." component (which
// Windows would resolve by text, so that the folders named are not the folders walked).
bool splitPath(const char* path, std::string& root, std::vector<std::string>& names) {
    if (!path)
        return false;
    const std::string text = path;
    size_t start = 0;
    if (localRootLength(path) == 3) {
        root = text.substr(0, 2) + "\\";
        start = 3;
    } else if (text.size() > 2 && isPathSeparator(text[0]) && isPathSeparator(text[1])) {
        size_t serverEnd = 2;
        while (serverEnd < text.size() && !isPathSeparator(text[serverEnd]))
            ++serverEnd;
        const size_t serverLength = serverEnd - 2;
        if (serverLength == 0 || serverEnd >= text.size() ||
            (serverLength == 1 && (text[2] == '?' || text[2] == '.')))
            return false;
        size_t shareEnd = serverEnd + 1;
        while (shareEnd < text.size() && !isPathSeparator(text[shareEnd]))
            ++shareEnd;
        if (shareEnd == serverEnd + 1)
            return false;
        root = "\\\\" + text.substr(2, serverEnd - 2) + "\\" +
               text.substr(serverEnd + 1, shareEnd - serverEnd - 1) + "\\";
        start = shareEnd;
    } else {
        return false;
    }
    names.clear();
    for (size_t i = start; i < text.size();) {
        while (i < text.size() && isPathSeparator(text[i]))
            ++i;
        size_t end = i;
        while (end < text.size() && !isPathSeparator(text[end]))
            ++end;
        if (end > i) {
            std::string name = text.substr(i, end - i);
            if (name == "." || name == "..")
                return false;
            names.push_back(name);
        }
        i = end;
    }
    return !names.empty();
}

// The final path of an open handle in the form "X:\a\b" or "\\server\share\a", without a
// trailing separator; empty when the system cannot tell.
std::string finalPath(HANDLE handle) {
    std::vector<char> buffer(MAX_PATH + 1);
    for (;;) {
        DWORD length = GetFinalPathNameByHandleA(handle, buffer.data(),
                                                 static_cast<DWORD>(buffer.size()),
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return std::string();
        if (length < buffer.size()) {
            std::string path(buffer.data(), length);
            if (path.compare(0, 8, "\\\\?\\UNC\\") == 0)
                path = "\\\\" + path.substr(8);
            else if (path.compare(0, 4, "\\\\?\\") == 0)
                path = path.substr(4);
            while (!path.empty() && isPathSeparator(path.back()))
                path.pop_back();
            return path;
        }
        buffer.resize(length + 1);
    }
}

// Refusals are told apart from other failures by this code.
void refuse() { SetLastError(LinkRefusedError); }

// The attributes of an open handle alone. GetFileInformationByHandle would ask for the
// volume's serial number as well, which Wine answers through its mount manager at about a
// millisecond a call, and every folder of every path walked below is asked.
bool attributesOf(HANDLE handle, DWORD* attributes) {
    FILE_ATTRIBUTE_TAG_INFO info;
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info))
        return false;
    *attributes = info.FileAttributes;
    return true;
}

// The name a folder lists for the entry that `path` names, in whichever of its names (long, or
// short 8.3) the path gives it: empty unless exactly one entry answers.
std::string listedName(const std::string& path) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileExA(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, 0);
    if (find == INVALID_HANDLE_VALUE)
        return std::string();
    const std::string name = data.cFileName;
    const bool more = FindNextFileA(find, &data) != 0;
    FindClose(find);
    return more ? std::string() : name;
}

// Whether an entry opened without following it is a plain file or folder where it was asked
// for: `name` below `parent` (the final path of the folder that holds it), `given` being the
// path as given down to the entry. A final path bears the names as the folder lists them, so a
// name given in another case or in its short (8.3) form is compared in its listed form, never
// as the text was given. *final receives the entry's final path.
bool isPlainEntry(HANDLE handle, const std::string& parent, const std::string& given,
                  const std::string& name, links::EntryKind kind, std::string* final = nullptr) {
    DWORD attributes = 0;
    if (!attributesOf(handle, &attributes))
        return false;
    const std::string path = finalPath(handle);
    links::Verdict verdict = links::judgeEntry(attributes, path, parent + "\\" + name, kind);
    if (verdict == links::v_Elsewhere) {
        const std::string listed = listedName(given);
        if (!listed.empty() && listed != name)
            verdict = links::judgeEntry(attributes, path, parent + "\\" + listed, kind);
    }
    if (final)
        *final = path;
    return verdict == links::v_Plain;
}

// Opens an entry without following it and without holding it, to look at it.
HANDLE openUnfollowed(const char* path) {
    return CreateFileA(path, FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                       nullptr);
}

// The folders that files opened for writing hold until they are closed, by file handle.
std::mutex heldLock;
std::map<HANDLE, std::vector<HANDLE>> heldByFile;

// The folders of a path from its root down to the parent of its last component, each opened
// without following a link, checked and held.
class HeldFolders {
public:
    HeldFolders() = default;
    HeldFolders(const HeldFolders&) = delete;
    HeldFolders& operator=(const HeldFolders&) = delete;
    ~HeldFolders() {
        for (HANDLE handle : handles)
            CloseHandle(handle);
    }

    // False, with the last error set, when the path has no root to walk from, a folder of it
    // is missing or not a folder, or one is a link (LinkRefusedError).
    bool hold(const char* path) {
        if (!splitPath(path, root, names)) {
            SetLastError(ERROR_BAD_PATHNAME);
            return false;
        }
        HANDLE rootHandle = openFolder(root.c_str(), false);
        if (rootHandle == INVALID_HANDLE_VALUE)
            return false;
        handles.push_back(rootHandle);
        parent = finalPath(rootHandle);
        if (parent.empty()) {
            SetLastError(ERROR_BAD_PATHNAME);
            return false;
        }
        std::string walked = root;
        for (size_t i = 0; i + 1 < names.size(); ++i) {
            walked += names[i];
            HANDLE folder = openFolder(walked.c_str(), false);
            if (folder == INVALID_HANDLE_VALUE)
                return false;
            handles.push_back(folder);
            if (!isPlainEntry(folder, parent, walked, names[i], links::ek_Folder, &parent)) {
                refuse();
                return false;
            }
            walked += "\\";
        }
        last = walked + names.back();
        return true;
    }

    // Whether the entry opened at the last component is a plain one of that kind where the
    // path puts it.
    bool isPlainLast(HANDLE handle, links::EntryKind kind) const {
        return isPlainEntry(handle, parent, last, names.back(), kind);
    }

    // Whether a walk of path would open the very folders held here: the same root and names
    // down to its last component.
    bool holdsFolderOf(const char* path) const {
        std::string otherRoot;
        std::vector<std::string> otherNames;
        return !names.empty() && splitPath(path, otherRoot, otherNames) && otherRoot == root &&
               otherNames.size() == names.size() &&
               std::equal(names.begin(), names.end() - 1, otherNames.begin());
    }

    // The folders stay held until links::release(file).
    void keepFor(HANDLE file) {
        std::vector<HANDLE> stale;
        {
            std::lock_guard<std::mutex> lock(heldLock);
            // What a handle of the same value left that was closed without fileClose.
            stale.swap(heldByFile[file]);
            heldByFile[file].swap(handles);
        }
        for (HANDLE handle : stale)
            CloseHandle(handle);
    }

    // Opens a folder of the walk without following it, to hold it. Held without
    // FILE_SHARE_DELETE where that is possible; a folder that someone else has open for
    // deleting is still checked.
    static HANDLE openFolder(const char* path, bool sharedDelete) {
        const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
        DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (sharedDelete ? FILE_SHARE_DELETE : 0);
        HANDLE handle = CreateFileA(path, FILE_TRAVERSE | FILE_READ_ATTRIBUTES, share, nullptr,
                                    OPEN_EXISTING, flags, nullptr);
        if (handle == INVALID_HANDLE_VALUE && !sharedDelete &&
            GetLastError() == ERROR_SHARING_VIOLATION)
            return openFolder(path, true);
        return handle;
    }

private:
    std::string root;
    std::vector<std::string> names;
    std::string parent;  // the final path of the last folder held
    std::string last;    // the path as given, down to its last component
    std::vector<HANDLE> handles;
};

// Marks the open file or folder for deletion; it goes when its last handle is closed.
bool disposeOf(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

// Opens the last component for deleting, without following it, once its folders are held. One
// that is a link or not where it was asked for is refused; with deleteRefused it is deleted
// too (a folder just made, that someone swapped for a link at once).
HANDLE openForDeleting(const HeldFolders& held, const char* path, bool folder,
                       bool deleteRefused = false) {
    DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT | (folder ? FILE_FLAG_BACKUP_SEMANTICS : 0);
    HANDLE handle = CreateFileA(path, DELETE | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return handle;
    if (!held.isPlainLast(handle, folder ? links::ek_Folder : links::ek_File)) {
        if (deleteRefused)
            disposeOf(handle);
        CloseHandle(handle);
        refuse();
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

bool deleteChecked(const char* path, bool folder) {
    HeldFolders held;
    if (!held.hold(path))
        return false;
    HANDLE handle = openForDeleting(held, path, folder);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool marked = disposeOf(handle);
    const DWORD error = GetLastError();
    CloseHandle(handle);
    SetLastError(marked ? NO_ERROR : error);
    return marked;
}

} // namespace

bool lastFailureWasLink() { return GetLastError() == LinkRefusedError; }

bool pathHasLink(const char* path) {
    std::string root;
    std::vector<std::string> names;
    if (!splitPath(path, root, names))
        return false;
    HANDLE rootHandle = openUnfollowed(root.c_str());
    if (rootHandle == INVALID_HANDLE_VALUE)
        return false;
    std::string parent = finalPath(rootHandle);
    CloseHandle(rootHandle);
    std::string walked = root;
    for (size_t i = 0; i < names.size(); ++i) {
        walked += names[i];
        HANDLE entry = openUnfollowed(walked.c_str());
        if (entry == INVALID_HANDLE_VALUE)
            return false;
        const bool plain = isPlainEntry(entry, parent, walked, names[i], links::ek_Any, &parent);
        CloseHandle(entry);
        if (!plain)
            return true;
        walked += "\\";
    }
    return false;
}

bool resolveFolder(const char* path, char* resolved, unsigned int size) {
    if (!path || !resolved || size == 0)
        return false;
    HANDLE folder = CreateFileA(path, FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool isFolder = GetFileInformationByHandle(folder, &info) &&
                          (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    std::string final = isFolder ? finalPath(folder) : std::string();
    CloseHandle(folder);
    // "X:" names the drive's current folder, not its root.
    if (final.size() == 2 && final[1] == ':')
        final += '\\';
    if (final.empty() || final.size() >= size)
        return false;
    lstrcpynA(resolved, final.c_str(), static_cast<int>(size));
    return true;
}

namespace links {

HANDLE openFile(const char* path, DWORD access, DWORD share, DWORD flags, Disposition disposition) {
    HeldFolders held;
    if (!held.hold(path))
        return INVALID_HANDLE_VALUE;
    // The checks read the attributes, which take no part in sharing.
    access |= FILE_READ_ATTRIBUTES;
    flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    // An existing file is opened as it is and changed only once it has been checked; one made
    // new is deleted again if it turns out to be in the wrong place.
    HANDLE handle = CreateFileA(path, access, share, nullptr, CREATE_NEW, flags, nullptr);
    const bool created = handle != INVALID_HANDLE_VALUE;
    if (!created) {
        if (disposition == d_New || GetLastError() != ERROR_FILE_EXISTS)
            return INVALID_HANDLE_VALUE;
        handle = CreateFileA(path, access, share, nullptr, OPEN_EXISTING, flags, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return INVALID_HANDLE_VALUE;
    }
    // A file with another name is someone's file under that name too, wherever it is.
    if (!held.isPlainLast(handle, ek_File) || (!created && hasOtherNames(handle))) {
        // The handle has no right to delete (readers of the file would have to share that),
        // so the file just made is reopened, as the same file, for deleting.
        HANDLE made = created ? ReOpenFile(handle, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                                               FILE_SHARE_DELETE, 0)
                              : INVALID_HANDLE_VALUE;
        if (made != INVALID_HANDLE_VALUE) {
            disposeOf(made);
            CloseHandle(made);
        }
        CloseHandle(handle);
        refuse();
        return INVALID_HANDLE_VALUE;
    }
    if (disposition == d_Empty && !created) {
        LARGE_INTEGER start;
        start.QuadPart = 0;
        if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) || !SetEndOfFile(handle)) {
            const DWORD error = GetLastError();
            CloseHandle(handle);
            SetLastError(error);
            return INVALID_HANDLE_VALUE;
        }
    }
    held.keepFor(handle);
    SetLastError(created ? NO_ERROR : ERROR_ALREADY_EXISTS);
    return handle;
}

void release(HANDLE file) {
    std::vector<HANDLE> folders;
    {
        std::lock_guard<std::mutex> lock(heldLock);
        auto entry = heldByFile.find(file);
        if (entry == heldByFile.end())
            return;
        folders.swap(entry->second);
        heldByFile.erase(entry);
    }
    for (HANDLE folder : folders)
        CloseHandle(folder);
}

bool hasOtherNames(HANDLE file) {
    // The count of names alone: no access right is needed for it, and Wine gives the Unix one.
    FILE_STANDARD_INFO info;
    return GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof info) &&
           info.NumberOfLinks > 1;
}

Verdict judgeEntry(DWORD attributes, const std::string& finalPath, const std::string& expected,
                   EntryKind kind) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return v_Link;
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (kind != ek_Any && folder != (kind == ek_Folder))
        return v_OtherKind;
    // Exactly, case and all: both come from the file system, and a link to another entry of
    // the folder whose name differs only in case (Wine's folders can hold both) would pass a
    // comparison without case.
    return !finalPath.empty() && finalPath == expected ? v_Plain : v_Elsewhere;
}

bool createFolder(const char* path) {
    HeldFolders held;
    if (!held.hold(path))
        return false;
    if (!CreateDirectoryA(path, nullptr))
        return false;
    HANDLE handle = openForDeleting(held, path, true, true);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(handle);
    return true;
}

bool removeFolder(const char* path) { return deleteChecked(path, true); }

bool deleteFile(const char* path) { return deleteChecked(path, false); }

bool renameFile(const char* oldPath, const char* newPath, bool replace) {
    // A move within one folder (a file put aside, a record put in place) walks its folders
    // once: the handles held for the one path hold the other's folders too.
    HeldFolders from, to;
    if (!from.hold(oldPath) || (!from.holdsFolderOf(newPath) && !to.hold(newPath)))
        return false;
    HANDLE source = CreateFileA(oldPath, FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (source == INVALID_HANDLE_VALUE)
        return false;
    const bool plain = from.isPlainLast(source, ek_File);
    CloseHandle(source);
    if (!plain) {
        refuse();
        return false;
    }
    // A move never follows a link at either end; the folders of both paths are held.
    DWORD mode = replace ? MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH : 0;
    return MoveFileExA(oldPath, newPath, mode) != 0;
}

} // namespace links

} // namespace os
} // namespace QRX2
