#include "links_win32.h"

#include "qrx2_os.h"

#include <algorithm>
#include <string>
#include <vector>

// Checking a path and then using it by name leaves a gap in which a folder of it can be swapped
// for a junction. So every folder from the root down is opened without following a link and
// held open without FILE_SHARE_DELETE until the call is done: while it is held, Windows refuses
// to rename or delete it. The last component is opened without following a link too, and what
// is deleted or written is that handle. Each handle's final path must be its parent's final
// path plus its own name: that also catches the links that show no reparse attribute (Wine's
// links to files, and anything a file system reports oddly).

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

// What an open handle is: a link, a folder, and whether it sits where it was asked for.
bool isPlainEntry(HANDLE handle, const std::string& expectedPath, bool folder) {
    DWORD attributes = 0;
    if (!attributesOf(handle, &attributes))
        return false;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return false;
    if (((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != folder)
        return false;
    return samePathText(finalPath(handle).c_str(), expectedPath.c_str());
}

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
        HANDLE rootHandle = openEntry(root.c_str(), false);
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
            HANDLE folder = openEntry(walked.c_str(), false);
            if (folder == INVALID_HANDLE_VALUE)
                return false;
            handles.push_back(folder);
            const std::string expected = parent + "\\" + names[i];
            if (!isPlainEntry(folder, expected, true)) {
                refuse();
                return false;
            }
            parent = expected;
            walked += "\\";
        }
        return true;
    }

    // Where the last component must turn out to be.
    std::string expectedLast() const { return parent + "\\" + names.back(); }

    // Whether a walk of path would open the very folders held here: the same root and names
    // down to its last component.
    bool holdsFolderOf(const char* path) const {
        std::string otherRoot;
        std::vector<std::string> otherNames;
        return !names.empty() && splitPath(path, otherRoot, otherNames) && otherRoot == root &&
               otherNames.size() == names.size() &&
               std::equal(names.begin(), names.end() - 1, otherNames.begin());
    }

    // Opens a folder of the walk without following it. Held without FILE_SHARE_DELETE where
    // that is possible; a folder that someone else has open for deleting is still checked.
    static HANDLE openEntry(const char* path, bool sharedDelete) {
        const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
        DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (sharedDelete ? FILE_SHARE_DELETE : 0);
        HANDLE handle = CreateFileA(path, FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                                    flags, nullptr);
        if (handle == INVALID_HANDLE_VALUE && !sharedDelete &&
            GetLastError() == ERROR_SHARING_VIOLATION)
            return openEntry(path, true);
        return handle;
    }

private:
    std::string root;
    std::vector<std::string> names;
    std::string parent;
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
    if (!isPlainEntry(handle, held.expectedLast(), folder)) {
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
    HANDLE rootHandle = HeldFolders::openEntry(root.c_str(), true);
    if (rootHandle == INVALID_HANDLE_VALUE)
        return false;
    std::string parent = finalPath(rootHandle);
    CloseHandle(rootHandle);
    std::string walked = root;
    for (size_t i = 0; i < names.size(); ++i) {
        walked += names[i];
        HANDLE entry = HeldFolders::openEntry(walked.c_str(), true);
        if (entry == INVALID_HANDLE_VALUE)
            return false;
        DWORD attributes = 0;
        const bool read = attributesOf(entry, &attributes);
        const std::string expected = parent + "\\" + names[i];
        const bool link = read && ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
                                   !samePathText(finalPath(entry).c_str(), expected.c_str()));
        CloseHandle(entry);
        if (link)
            return true;
        parent = expected;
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

HANDLE openFile(const char* path, DWORD access, DWORD share, DWORD flags, bool empty) {
    HeldFolders held;
    if (!held.hold(path))
        return INVALID_HANDLE_VALUE;
    flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    // An existing file is opened as it is and changed only once it has been checked; one made
    // new is deleted again if it turns out to be in the wrong place.
    HANDLE handle = CreateFileA(path, access, share, nullptr, CREATE_NEW, flags, nullptr);
    const bool created = handle != INVALID_HANDLE_VALUE;
    if (!created) {
        if (GetLastError() != ERROR_FILE_EXISTS)
            return INVALID_HANDLE_VALUE;
        handle = CreateFileA(path, access, share, nullptr, OPEN_EXISTING, flags, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return INVALID_HANDLE_VALUE;
    }
    if (!isPlainEntry(handle, held.expectedLast(), false)) {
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
    if (empty && !created) {
        LARGE_INTEGER start;
        start.QuadPart = 0;
        if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) || !SetEndOfFile(handle)) {
            const DWORD error = GetLastError();
            CloseHandle(handle);
            SetLastError(error);
            return INVALID_HANDLE_VALUE;
        }
    }
    SetLastError(created ? NO_ERROR : ERROR_ALREADY_EXISTS);
    return handle;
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
    const bool plain = isPlainEntry(source, from.expectedLast(), false);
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
