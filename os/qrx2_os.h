#ifndef QRX2_OS_H
#define QRX2_OS_H

// The thin operating-system layer under the portable code. Windows calls the Win32 function of
// the same purpose; the POSIX backend reproduces what the portable code observes of it.
// In the test build of the Windows programs, each call here that changes the file system is a
// point of the fault plan (qrx2_fault_plan.h): a new such call gets a fault point
// (win32/fault_points.h) as the others have.

namespace QRX2 {
namespace os {

// Thread-local slots (TlsAlloc/TlsSetValue/TlsGetValue). tlsAlloc answers -1 when none is left.
int tlsAlloc();
bool tlsSet(int index, void* value);
void* tlsGet(int index);

// The process-wide lock that serialises decompression (a critical section on Windows), created
// at program start and destroyed at program end.
void lockDecompression();
void unlockDecompression();

// Files. Handles are opaque; null means failure.
typedef void* FileHandle;
enum FileAccess { fa_Read = 1, fa_Write = 2 };
enum FileHint { fh_Random = 0, fh_Sequential = 1 };
enum SeekOrigin { so_Begin = 0, so_Current = 1, so_End = 2 };

// CreateFileA with FILE_SHARE_READ and OPEN_ALWAYS: a missing file is created, an existing one
// is never truncated; other handles may read but not write while it is open.
FileHandle fileOpen(const char* path, int access, int hint);
// CreateFileA with write access, no sharing and CREATE_ALWAYS: the file exists and is empty.
FileHandle fileCreateEmpty(const char* path);
// CreateFileA with write access, FILE_SHARE_READ and CREATE_NEW: the file is made by this call.
// Fails when the name is taken in any form: a file, a second name of one (a hard link), a
// folder, a link, a link that leads nowhere (ERROR_FILE_EXISTS; EEXIST on POSIX).
FileHandle fileCreateNew(const char* path);
// While on, fileOpen with write access and fileCreateEmpty act as fileCreateNew (with their own
// access and sharing): every file written is one this thread makes, and a name that something
// took in the meantime fails the open and is left as it is. Calls nest like refuseLinks, but the
// setting is this thread's: another thread's log or download goes on as before.
void createOnly(bool on);
bool fileRead(FileHandle file, void* data, unsigned int size, unsigned int* done);
bool fileWrite(FileHandle file, const void* data, unsigned int size, unsigned int* done);
// Moves the file pointer; *position receives the new absolute position.
bool fileSeek(FileHandle file, long long offset, int origin, unsigned long long* position);
bool fileSize(FileHandle file, unsigned long long* size);
// SetEndOfFile: the file ends at its file pointer.
bool fileTruncate(FileHandle file);
// False when the system reports a failure (data it had not yet written may be lost). The
// folders a write open held (see refuseLinks) are let go here.
bool fileClose(FileHandle file);
// Whether a file or folder of exactly this name exists: no patterns, and nothing is created.
bool pathExists(const char* path);

// FindFirstFileA/FindNextFileA: '*' and '?' patterns in the last component, matched without
// regard to case. A name that starts with '.' counts as hidden on the POSIX backend ("." and
// ".." excepted, which both backends report). isLink marks a reparse point on Windows and a
// symbolic link on POSIX; isFolder is then what the link leads to (a dangling link is no
// folder).
typedef void* FindHandle;
struct FindData {
    char name[260];
    bool isFolder;
    bool isHidden;
    bool isLink;
};
FindHandle findFirst(const char* pattern, FindData* data);
bool findNext(FindHandle find, FindData* data);
void findClose(FindHandle find);

// Either separator counts on both backends: paths are written with '\\' and '/' alike.
inline bool isPathSeparator(char c) { return c == '\\' || c == '/'; }

// The length of the root of a fully qualified local path: 3 for "X:\" (either separator) on
// both backends, and on the POSIX backend also 1 for a single leading separator (on Windows that
// is the root of whatever drive is current). 0 for everything else: relative and drive-relative
// paths, "\\server\share\..." and the "\\?\" and "\\.\" forms.
unsigned int localRootLength(const char* path);

// Whether two paths are spelled alike as the file system compares names: on Windows case aside,
// the same in every locale (a user's locale may fold letters as the file system does not); on
// POSIX exactly. False when either is null or empty.
bool samePathText(const char* a, const char* b);

bool createFolder(const char* path);
bool removeFolder(const char* path);  // only an empty folder
bool deleteFile(const char* path);  // a file (or link) only, never a folder or a device
bool renameFile(const char* oldPath, const char* newPath);  // the destination must not exist
// As renameFile, but an existing file at newPath is replaced, and the move is on disk when it
// returns (MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH).
bool replaceFile(const char* oldPath, const char* newPath);
// What was written through the handle is on the disk, not only in the system's cache.
bool fileFlush(FileHandle file);
// Sets or clears the hidden attribute of a file that is no link, through a handle of the file
// itself; *wasHidden (when given) receives the attribute as it was. POSIX has no such
// attribute: nothing changes there and the call succeeds for an existing file. While refusal is
// on, a file with more than one name is refused on both.
bool setHidden(const char* path, bool hidden, bool* wasHidden);
// Clears the read-only attribute of a file that is no link, through a handle of the file itself,
// so that it can be deleted. POSIX has no such attribute: the call succeeds for an existing file.
bool clearReadOnly(const char* path);
// Leaves the file to be deleted when the system next starts (MOVEFILE_DELAY_UNTIL_REBOOT):
// false when that cannot be arranged, always on POSIX.
bool deleteAtRestart(const char* path);

// Links (junctions, symbolic links and other reparse points on Windows; symbolic links on
// POSIX). An elevated process that deletes or writes by path below a folder that another user
// can change would otherwise act on whatever that user links there. While refusal is on, the
// calls that change the file system (fileOpen with write access, fileCreateEmpty,
// fileCreateNew, createFolder, removeFolder, deleteFile, renameFile, replaceFile, setHidden)
// refuse a path that passes through a link in any folder below its root, or that is a link
// itself, and a path without a root to walk from (relative, "\\?\..."). A folder or file may
// be named in its short (8.3) form: that is the entry itself, no link. The calls that write into
// an existing file (fileOpen with write access, fileCreateEmpty, setHidden) also refuse one that
// has more than one name (a hard link: its other name may be someone else's file anywhere),
// read from the handle that is then written through, before anything is changed.
// Every folder of the path is held open while a call acts, and a file opened for writing keeps
// its folders held until fileClose; what is deleted, renamed or written is what was checked,
// never the path once more. On Windows a held folder cannot be renamed or deleted, so none can be
// swapped for a link in between. POSIX has nothing that holds a folder against renaming: there
// each folder is opened relative to the one before without following a link, and the call acts
// relative to the folder it holds, so a folder renamed and replaced by a link once it was opened
// changes nothing of what is done (the rename itself is not stopped).
// Reading is never affected. Calls nest: each refuseLinks(true) is ended by one
// refuseLinks(false); the setting is the process's.
void refuseLinks(bool on);
// The last error a refusal leaves on Windows (ERROR_REPARSE_POINT_ENCOUNTERED), for a hard link
// too.
const unsigned long LinkRefusedError = 4395;
// Whether the last failure of this thread's os call was such a refusal.
bool lastFailureWasLink();
// Whether the path passes through a link below its root or is one itself; a missing folder
// ends the walk without one. A second name of a file (a hard link) is no link here.
bool pathHasLink(const char* path);
// The fully qualified path of an existing folder with every link in it followed, as the
// system names it (GetFinalPathNameByHandle, realpath): false when the folder cannot be opened
// or the result does not fit in size bytes.
bool resolveFolder(const char* path, char* resolved, unsigned int size);

} // namespace os
} // namespace QRX2

#endif
