#include "qrx2_os.h"
#include "qrx2_os_windows.h"

#include "fault_points.h"
#include "links_win32.h"

#include <windows.h>

#include <cstdio>

namespace QRX2 {
namespace os {

int tlsAlloc() {
    DWORD index = TlsAlloc();
    return index == TLS_OUT_OF_INDEXES ? -1 : static_cast<int>(index);
}

bool tlsSet(int index, void* value) {
    return index >= 0 && TlsSetValue(static_cast<DWORD>(index), value) != 0;
}

void* tlsGet(int index) {
    return index >= 0 ? TlsGetValue(static_cast<DWORD>(index)) : nullptr;
}

} // namespace os
} // namespace QRX2

namespace QRX2 {
namespace os {

namespace {

// A static object, so that the section exists before main and goes after it.
struct DecompressionLock {
    CRITICAL_SECTION section;
    DecompressionLock() { InitializeCriticalSection(&section); }
    ~DecompressionLock() { DeleteCriticalSection(&section); }
} decompressionLock;

HANDLE handleOf(FileHandle file) { return file ? static_cast<HANDLE>(file) : INVALID_HANDLE_VALUE; }

void fillFindData(const WIN32_FIND_DATAA& in, FindData* out) {
    lstrcpynA(out->name, in.cFileName, sizeof(out->name));
    out->isFolder = (in.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    out->isHidden = (in.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
    out->isLink = (in.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

} // namespace

void lockDecompression() { EnterCriticalSection(&decompressionLock.section); }
void unlockDecompression() { LeaveCriticalSection(&decompressionLock.section); }

namespace {

// Every open for writing: create-only while this thread asks for it, refusing links while the
// process does.
HANDLE openForWriting(const char* path, DWORD rights, DWORD share, DWORD flags,
                      links::Disposition disposition) {
    if (links::creatingOnly())
        disposition = links::d_New;
    if (links::refusing())
        return links::openFile(path, rights, share, flags, disposition);
    if (disposition == links::d_New)
        // A link of that name, even one that leads nowhere, is a name taken.
        return CreateFileA(path, rights, share, nullptr, CREATE_NEW,
                           flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    return CreateFileA(path, rights, share, nullptr,
                       disposition == links::d_Empty ? CREATE_ALWAYS : OPEN_ALWAYS, flags, nullptr);
}

} // namespace

FileHandle fileOpen(const char* path, int access, int hint) {
    DWORD rights = 0;
    if (access & fa_Read)
        rights |= GENERIC_READ;
    if (access & fa_Write)
        rights |= GENERIC_WRITE;
    DWORD flags = hint == fh_Sequential ? FILE_FLAG_SEQUENTIAL_SCAN : FILE_FLAG_RANDOM_ACCESS;
    QRX2_FAULT_POINT_IF(access & fa_Write, OpenWrite, path, return nullptr);
    HANDLE h = access & fa_Write
                   ? openForWriting(path, rights, FILE_SHARE_READ, flags, links::d_OpenAlways)
                   : CreateFileA(path, rights, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, flags, nullptr);
    QRX2_FAULT_OPENED(h, path);
    return h == INVALID_HANDLE_VALUE ? nullptr : static_cast<FileHandle>(h);
}

FileHandle fileCreateEmpty(const char* path) {
    QRX2_FAULT_POINT(Create, path, return nullptr);
    HANDLE h = openForWriting(path, GENERIC_WRITE, 0, FILE_ATTRIBUTE_NORMAL, links::d_Empty);
    QRX2_FAULT_OPENED(h, path);
    return h == INVALID_HANDLE_VALUE ? nullptr : static_cast<FileHandle>(h);
}

FileHandle fileCreateNew(const char* path) {
    QRX2_FAULT_POINT(Create, path, return nullptr);
    HANDLE h = openForWriting(path, GENERIC_WRITE, FILE_SHARE_READ, FILE_ATTRIBUTE_NORMAL,
                              links::d_New);
    QRX2_FAULT_OPENED(h, path);
    return h == INVALID_HANDLE_VALUE ? nullptr : static_cast<FileHandle>(h);
}

bool fileRead(FileHandle file, void* data, unsigned int size, unsigned int* done) {
    DWORD n = 0;
    BOOL ok = ReadFile(handleOf(file), data, size, &n, nullptr);
    if (done)
        *done = ok ? n : 0;
    return ok != 0;
}

bool fileWrite(FileHandle file, const void* data, unsigned int size, unsigned int* done) {
    QRX2_FAULT_POINT(Write, handleOf(file), if (done) *done = 0; return false);
    DWORD n = 0;
    BOOL ok = WriteFile(handleOf(file), data, size, &n, nullptr);
    if (done)
        *done = ok ? n : 0;
    return ok != 0;
}

bool fileSeek(FileHandle file, long long offset, int origin, unsigned long long* position) {
    LARGE_INTEGER distance, result;
    distance.QuadPart = offset;
    DWORD method = origin == so_End ? FILE_END : origin == so_Current ? FILE_CURRENT : FILE_BEGIN;
    if (!SetFilePointerEx(handleOf(file), distance, &result, method))
        return false;
    if (position)
        *position = static_cast<unsigned long long>(result.QuadPart);
    return true;
}

bool fileSize(FileHandle file, unsigned long long* size) {
    LARGE_INTEGER s;
    if (!GetFileSizeEx(handleOf(file), &s))
        return false;
    if (size)
        *size = static_cast<unsigned long long>(s.QuadPart);
    return true;
}

bool fileTruncate(FileHandle file) {
    QRX2_FAULT_POINT(Truncate, handleOf(file), return false);
    return SetEndOfFile(handleOf(file)) != 0;
}

bool fileClose(FileHandle file) {
    if (!file)
        return false;
    QRX2_FAULT_CLOSED(file);
    // The folders were held for as long as the file was open for writing. Let go first: once
    // closed, the handle's value may be another file's.
    links::release(static_cast<HANDLE>(file));
    return CloseHandle(static_cast<HANDLE>(file)) != 0;
}

bool pathExists(const char* path) {
    // Unlike FindFirstFileA this takes no patterns: '?' and '*' make the name invalid.
    return path && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

FindHandle findFirst(const char* pattern, FindData* data) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern, &fd);
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    if (data)
        fillFindData(fd, data);
    return static_cast<FindHandle>(h);
}

bool findNext(FindHandle find, FindData* data) {
    WIN32_FIND_DATAA fd;
    if (!find || !FindNextFileA(static_cast<HANDLE>(find), &fd))
        return false;
    if (data)
        fillFindData(fd, data);
    return true;
}

void findClose(FindHandle find) {
    if (find)
        FindClose(static_cast<HANDLE>(find));
}

bool createFolder(const char* path) {
    QRX2_FAULT_POINT(Mkdir, path, return false);
    return links::refusing() ? links::createFolder(path) : CreateDirectoryA(path, nullptr) != 0;
}

bool removeFolder(const char* path) {
    QRX2_FAULT_POINT(Rmdir, path, return false);
    return links::refusing() ? links::removeFolder(path) : RemoveDirectoryA(path) != 0;
}

bool deleteFile(const char* path) {
    QRX2_FAULT_POINT(Delete, path, return false);
    return links::refusing() ? links::deleteFile(path) : DeleteFileA(path) != 0;
}

// The C library's rename: a plain rename within a volume, refused when the destination exists.
bool renameFile(const char* oldPath, const char* newPath) {
    QRX2_FAULT_POINT(Rename, oldPath, return false);
    return links::refusing() ? links::renameFile(oldPath, newPath, false)
                             : std::rename(oldPath, newPath) == 0;
}

bool replaceFile(const char* oldPath, const char* newPath) {
    QRX2_FAULT_POINT(Replace, oldPath, return false);
    return links::refusing()
               ? links::renameFile(oldPath, newPath, true)
               : MoveFileExA(oldPath, newPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool fileFlush(FileHandle file) {
    QRX2_FAULT_POINT(Flush, handleOf(file), return false);
    return FlushFileBuffers(handleOf(file)) != 0;
}

namespace {

// Sets or clears one attribute of a file that is no link, through a handle of the file itself;
// *wasSet (when given) receives it as it was.
bool changeAttribute(const char* path, DWORD attribute, bool set, bool* wasSet) {
    HANDLE file = CreateFileA(path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // The attributes alone: GetFileInformationByHandle would ask for the volume's serial number
    // too, which costs Wine about a millisecond, once for every file an upgrade moves aside.
    FILE_ATTRIBUTE_TAG_INFO info;
    bool done = GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info, sizeof info) &&
                !(info.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
    // The attribute is the file's under all its names.
    const bool refused = done && links::refusing() && links::hasOtherNames(file);
    done = done && !refused;
    if (done) {
        if (wasSet)
            *wasSet = (info.FileAttributes & attribute) != 0;
        const DWORD attributes = set ? info.FileAttributes | attribute : info.FileAttributes & ~attribute;
        FILE_BASIC_INFO basic = {};
        // Zero times are left as they are; a file without other attributes is "normal".
        basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
        done = attributes == info.FileAttributes ||
               SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
    }
    CloseHandle(file);
    if (refused)
        SetLastError(LinkRefusedError);
    return done;
}

} // namespace

bool clearReadOnly(const char* path) {
    QRX2_FAULT_POINT(SetAttributes, path, return false);
    return changeAttribute(path, FILE_ATTRIBUTE_READONLY, false, nullptr);
}

bool setHidden(const char* path, bool hidden, bool* wasHidden) {
    QRX2_FAULT_POINT(SetAttributes, path, return false);
    return changeAttribute(path, FILE_ATTRIBUTE_HIDDEN, hidden, wasHidden);
}

bool deleteAtRestart(const char* path) {
    QRX2_FAULT_POINT(DeleteAtRestart, path, return false);
    return MoveFileExA(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

bool copyFileNew(const char* from, const char* to) {
    QRX2_FAULT_POINT(Create, to, return false);
    return CopyFileA(from, to, TRUE) != 0;
}

bool createPrivateFolder(const char* path, void* security) {
    QRX2_FAULT_POINT(Mkdir, path, return false);
    return CreateDirectoryA(path, static_cast<SECURITY_ATTRIBUTES*>(security)) != 0;
}

unsigned int localRootLength(const char* path) {
    if (!path)
        return 0;
    char letter = path[0];
    if (((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')) && path[1] == ':' &&
        isPathSeparator(path[2]))
        return 3;
    return 0;
}

bool samePathText(const char* a, const char* b) {
    return a && b && *a &&
           CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a, -1, b, -1) == CSTR_EQUAL;
}

} // namespace os
} // namespace QRX2
