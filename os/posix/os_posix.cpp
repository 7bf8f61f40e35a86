#include "qrx2_os.h"

#include <pthread.h>

namespace QRX2 {
namespace os {

int tlsAlloc() {
    pthread_key_t key;
    if (pthread_key_create(&key, nullptr) != 0)
        return -1;
    return static_cast<int>(key);
}

bool tlsSet(int index, void* value) {
    return index >= 0 && pthread_setspecific(static_cast<pthread_key_t>(index), value) == 0;
}

void* tlsGet(int index) {
    return index >= 0 ? pthread_getspecific(static_cast<pthread_key_t>(index)) : nullptr;
}

} // namespace os
} // namespace QRX2

// Files on POSIX. What the portable code observes is what the Win32 calls give it: backslashes
// are separators, OPEN_ALWAYS creates and never truncates, a folder cannot be opened as a file,
// find patterns match without regard to case, and a dot-name is hidden. Share modes have no
// counterpart here and are not emulated.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "links_posix.h"

namespace QRX2 {
namespace os {

namespace {

std::string native(const char* path) {
    std::string p = path ? path : "";
    for (char& c : p)
        if (c == '\\')
            c = '/';
    return p;
}

// Descriptor 0 is valid, so handles carry descriptor + 1.
FileHandle toHandle(int fd) { return reinterpret_cast<FileHandle>(static_cast<intptr_t>(fd) + 1); }
int toFd(FileHandle file) { return file ? static_cast<int>(reinterpret_cast<intptr_t>(file) - 1) : -1; }

// flags carry the access alone; a read makes a missing file as OPEN_ALWAYS does.
FileHandle openChecked(const std::string& path, int flags, links::Disposition disposition) {
    int fd;
    if (flags & (O_WRONLY | O_RDWR)) {
        // Create-only while this thread asks for it; writes refuse links while refusal is on.
        if (links::creatingOnly())
            disposition = links::d_New;
        const int create = disposition == links::d_New     ? O_CREAT | O_EXCL
                           : disposition == links::d_Empty ? O_CREAT | O_TRUNC
                                                           : O_CREAT;
        fd = links::refusing() ? links::openFile(path, flags, disposition)
                               : ::open(path.c_str(), flags | create | O_CLOEXEC, 0666);
    } else {
        fd = ::open(path.c_str(), flags | O_CREAT | O_CLOEXEC, 0666);
    }
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return toHandle(fd);
}

bool matchNoCase(const char* text, const char* pattern) {
    // Iterative glob with one backtrack point: '*' any run, '?' one character.
    const char* starP = nullptr;
    const char* starT = nullptr;
    while (*text) {
        if (*pattern == '*') {
            starP = ++pattern;
            starT = text;
        } else if (*pattern == '?' ||
                   std::tolower(static_cast<unsigned char>(*pattern)) ==
                       std::tolower(static_cast<unsigned char>(*text))) {
            ++pattern;
            ++text;
        } else if (starP) {
            pattern = starP;
            text = ++starT;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

struct FindState {
    std::vector<FindData> entries;
    size_t next = 0;
};

bool describe(const std::string& folder, const char* name, FindData* out) {
    struct stat st;
    std::string full = folder.empty() ? name : folder + "/" + name;
    // The link itself first: a walk must be able to tell a link to a folder from the folder.
    if (lstat(full.c_str(), &st) != 0)
        return false;
    out->isLink = S_ISLNK(st.st_mode);
    struct stat target;
    if (out->isLink)
        out->isFolder = stat(full.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
    else
        out->isFolder = S_ISDIR(st.st_mode);
    std::snprintf(out->name, sizeof(out->name), "%s", name);
    out->isHidden = name[0] == '.' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
    return true;
}

} // namespace

namespace {
pthread_mutex_t decompressionLock = PTHREAD_MUTEX_INITIALIZER;
}

void lockDecompression() { pthread_mutex_lock(&decompressionLock); }
void unlockDecompression() { pthread_mutex_unlock(&decompressionLock); }

FileHandle fileOpen(const char* path, int access, int /*hint*/) {
    int flags = O_RDONLY;
    if ((access & fa_Read) && (access & fa_Write))
        flags = O_RDWR;
    else if (access & fa_Write)
        flags = O_WRONLY;
    return openChecked(native(path), flags, links::d_OpenAlways);
}

FileHandle fileCreateEmpty(const char* path) {
    return openChecked(native(path), O_WRONLY, links::d_Empty);
}

FileHandle fileCreateNew(const char* path) {
    return openChecked(native(path), O_WRONLY, links::d_New);
}

bool fileRead(FileHandle file, void* data, unsigned int size, unsigned int* done) {
    unsigned int total = 0;
    bool ok = file != nullptr;
    while (ok && total < size) {
        ssize_t n = ::read(toFd(file), static_cast<char*>(data) + total, size - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        total += static_cast<unsigned int>(n);
    }
    if (done)
        *done = ok ? total : 0;
    return ok;
}

bool fileWrite(FileHandle file, const void* data, unsigned int size, unsigned int* done) {
    unsigned int total = 0;
    bool ok = file != nullptr;
    while (ok && total < size) {
        ssize_t n = ::write(toFd(file), static_cast<const char*>(data) + total, size - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            total += static_cast<unsigned int>(n);
    }
    if (done)
        *done = ok ? total : 0;
    return ok;
}

bool fileSeek(FileHandle file, long long offset, int origin, unsigned long long* position) {
    int whence = origin == so_End ? SEEK_END : origin == so_Current ? SEEK_CUR : SEEK_SET;
    off_t r = file ? ::lseek(toFd(file), static_cast<off_t>(offset), whence) : -1;
    if (r < 0)
        return false;
    if (position)
        *position = static_cast<unsigned long long>(r);
    return true;
}

bool fileSize(FileHandle file, unsigned long long* size) {
    struct stat st;
    if (!file || fstat(toFd(file), &st) != 0)
        return false;
    if (size)
        *size = static_cast<unsigned long long>(st.st_size);
    return true;
}

bool fileTruncate(FileHandle file) {
    if (!file)
        return false;
    off_t at = ::lseek(toFd(file), 0, SEEK_CUR);
    return at >= 0 && ::ftruncate(toFd(file), at) == 0;
}

bool fileClose(FileHandle file) {
    // The descriptor is gone even when close reports an error, so it is never retried.
    return file && ::close(toFd(file)) == 0;
}

bool pathExists(const char* path) {
    struct stat st;
    return path && stat(native(path).c_str(), &st) == 0;
}

FindHandle findFirst(const char* pattern, FindData* data) {
    std::string p = native(pattern);
    size_t slash = p.find_last_of('/');
    std::string folder = slash == std::string::npos ? "" : p.substr(0, slash);
    std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
    if (slash == 0)
        folder = "/";
    if (last.empty())
        return nullptr;
    // "*.*" means every name, also those without a dot.
    if (last == "*.*")
        last = "*";

    FindState* state = new (std::nothrow) FindState;
    if (!state)
        return nullptr;
    FindData entry;
    if (last.find_first_of("*?") == std::string::npos) {
        if (describe(folder, last.c_str(), &entry))
            state->entries.push_back(entry);
    } else if (DIR* dir = opendir(folder.empty() ? "." : folder.c_str())) {
        // A name that cannot be described for another reason than having just gone (a full
        // path too long for the system, say) makes the listing fail rather than come out short.
        bool whole = true;
        while (struct dirent* d = readdir(dir))
            if (matchNoCase(d->d_name, last.c_str())) {
                if (describe(folder, d->d_name, &entry))
                    state->entries.push_back(entry);
                else if (errno != ENOENT)
                    whole = false;
            }
        closedir(dir);
        if (!whole)
            state->entries.clear();
    }
    if (state->entries.empty()) {
        delete state;
        return nullptr;
    }
    if (data)
        *data = state->entries[0];
    state->next = 1;
    return static_cast<FindHandle>(state);
}

bool findNext(FindHandle find, FindData* data) {
    FindState* state = static_cast<FindState*>(find);
    if (!state || state->next >= state->entries.size())
        return false;
    if (data)
        *data = state->entries[state->next];
    ++state->next;
    return true;
}

void findClose(FindHandle find) { delete static_cast<FindState*>(find); }

bool createFolder(const char* path) {
    if (links::refusing())
        return links::createFolder(native(path));
    return ::mkdir(native(path).c_str(), 0777) == 0;
}

bool removeFolder(const char* path) {
    if (links::refusing())
        return links::removeFolder(native(path));
    return ::rmdir(native(path).c_str()) == 0;
}

bool deleteFile(const char* path) {
    if (links::refusing())
        return links::deleteFile(native(path));
    std::string p = native(path);
    struct stat st;
    // DeleteFileA removes files only; a device node (a test's /dev/full, say) is not ours.
    if (lstat(p.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
        return false;
    return ::unlink(p.c_str()) == 0;
}

bool renameFile(const char* oldPath, const char* newPath) {
    if (links::refusing())
        return links::renameFile(native(oldPath), native(newPath), false);
    std::string from = native(oldPath), to = native(newPath);
    struct stat st;
    if (lstat(to.c_str(), &st) == 0)
        return false;
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool replaceFile(const char* oldPath, const char* newPath) {
    if (links::refusing())
        return links::renameFile(native(oldPath), native(newPath), true);
    return std::rename(native(oldPath).c_str(), native(newPath).c_str()) == 0;
}

bool fileFlush(FileHandle file) { return file && ::fsync(toFd(file)) == 0; }

bool setHidden(const char* path, bool /*hidden*/, bool* wasHidden) {
    if (wasHidden)
        *wasHidden = false;
    struct stat info;
    if (::lstat(native(path).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // As on Windows, where the attribute is the file's under all its names.
    return !(links::refusing() && info.st_nlink > 1) || links::refused();
}

bool clearReadOnly(const char* path) {
    struct stat info;
    return ::lstat(native(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool deleteAtRestart(const char* /*path*/) { return false; }

unsigned int localRootLength(const char* path) {
    if (!path)
        return 0;
    char letter = path[0];
    if (((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')) && path[1] == ':' &&
        isPathSeparator(path[2]))
        return 3;
    if (isPathSeparator(path[0]) && !isPathSeparator(path[1]))
        return 1;
    return 0;
}

bool samePathText(const char* a, const char* b) {
    return a && b && *a && std::strcmp(a, b) == 0;
}

} // namespace os
} // namespace QRX2
