#include "links_posix.h"

#include "qrx2_os.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Every folder from "/" down is opened relative to the one before with O_NOFOLLOW, and the last
// component is acted on relative to its folder's descriptor (the *at calls), so a folder that
// is swapped for a link after it was opened changes nothing. Nothing here can stop the swap
// itself: POSIX has no way to hold a folder against renaming.

namespace QRX2 {
namespace os {

namespace {

thread_local bool lastWasLink = false;

// The folder that holds a path's last component, opened without following any link, and that
// component's name. False, with errno set (ELOOP for a link), when it cannot be reached so.
class Parent {
public:
    Parent() = default;
    Parent(const Parent&) = delete;
    Parent& operator=(const Parent&) = delete;
    ~Parent() {
        if (fd >= 0)
            ::close(fd);
    }

    bool open(const std::string& path) {
        if (path.empty() || path[0] != '/') {
            errno = EINVAL;
            return false;
        }
        std::vector<std::string> names;
        for (size_t i = 1; i < path.size();) {
            size_t end = path.find('/', i);
            if (end == std::string::npos)
                end = path.size();
            if (end > i)
                names.push_back(path.substr(i, end - i));
            i = end + 1;
        }
        if (names.empty()) {
            errno = EINVAL;
            return false;
        }
        for (const std::string& part : names)
            if (part == "." || part == "..") {
                errno = EINVAL;
                return false;
            }
        fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (size_t i = 0; fd >= 0 && i + 1 < names.size(); ++i) {
            int next = ::openat(fd, names[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            const int error = errno;
            if (next < 0 && error == ENOTDIR) {
                // O_NOFOLLOW reports a link to a folder as "not a folder" on some systems.
                struct stat st;
                if (fstatat(fd, names[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                    errno = ELOOP;
                else
                    errno = error;
            }
            ::close(fd);
            fd = next;
        }
        if (fd < 0)
            return false;
        name = names.back();
        return true;
    }

    // Whether the last component is a link (a missing one is not).
    bool lastIsLink() const {
        struct stat st;
        return fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    }

    int fd = -1;
    std::string name;
};

bool done(bool ok) {
    lastWasLink = !ok && errno == ELOOP;
    return ok;
}

} // namespace

namespace links {

// Refusals are told apart from other failures by ELOOP.
bool refused() {
    errno = ELOOP;
    lastWasLink = true;
    return false;
}

} // namespace links

using links::refused;

bool lastFailureWasLink() { return lastWasLink; }

bool pathHasLink(const char* path) {
    std::string p = path ? path : "";
    for (char& c : p)
        if (c == '\\')
            c = '/';
    if (p.empty() || p[0] != '/')
        return false;
    std::string walked;
    for (size_t i = 1; i <= p.size();) {
        size_t end = p.find('/', i);
        if (end == std::string::npos)
            end = p.size();
        if (end > i) {
            walked += "/" + p.substr(i, end - i);
            struct stat st;
            if (lstat(walked.c_str(), &st) != 0)
                return false;
            if (S_ISLNK(st.st_mode))
                return true;
        }
        i = end + 1;
    }
    return false;
}

bool resolveFolder(const char* path, char* resolved, unsigned int size) {
    if (!path || !resolved || size == 0)
        return false;
    std::string p = path;
    for (char& c : p)
        if (c == '\\')
            c = '/';
    char* real = ::realpath(p.c_str(), nullptr);
    if (!real)
        return false;
    struct stat st;
    const bool ok = ::stat(real, &st) == 0 && S_ISDIR(st.st_mode) && std::strlen(real) < size;
    if (ok)
        std::strcpy(resolved, real);
    std::free(real);
    return ok;
}

namespace links {

int openFile(const std::string& path, int flags, Disposition disposition) {
    Parent parent;
    if (!parent.open(path)) {
        done(false);
        return -1;
    }
    const int access = flags | O_NOFOLLOW | O_CLOEXEC;
    // An existing file is opened as it is and changed only once it has been checked.
    int fd = ::openat(parent.fd, parent.name.c_str(), access | O_CREAT | O_EXCL, 0666);
    if (fd >= 0 || errno != EEXIST || disposition == d_New) {
        done(fd >= 0);
        return fd;
    }
    fd = ::openat(parent.fd, parent.name.c_str(), access);
    if (fd < 0) {
        if (errno == ELOOP)
            refused();
        else
            done(false);
        return -1;
    }
    // A file with another name is someone's file under that name too, wherever it is.
    struct stat st;
    const bool known = fstat(fd, &st) == 0;
    if (known && st.st_nlink > 1) {
        ::close(fd);
        refused();
        return -1;
    }
    if (!known || (disposition == d_Empty && ::ftruncate(fd, 0) != 0)) {
        const int error = errno;
        ::close(fd);
        errno = error;
        done(false);
        return -1;
    }
    lastWasLink = false;
    return fd;
}

bool createFolder(const std::string& path) {
    Parent parent;
    return done(parent.open(path) && ::mkdirat(parent.fd, parent.name.c_str(), 0777) == 0);
}

bool removeFolder(const std::string& path) {
    Parent parent;
    if (!parent.open(path))
        return done(false);
    if (parent.lastIsLink())
        return refused();
    return done(::unlinkat(parent.fd, parent.name.c_str(), AT_REMOVEDIR) == 0);
}

bool deleteFile(const std::string& path) {
    Parent parent;
    if (!parent.open(path))
        return done(false);
    struct stat st;
    if (fstatat(parent.fd, parent.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return done(false);
    if (S_ISLNK(st.st_mode))
        return refused();
    if (!S_ISREG(st.st_mode)) {
        errno = EISDIR;
        return done(false);
    }
    return done(::unlinkat(parent.fd, parent.name.c_str(), 0) == 0);
}

bool renameFile(const std::string& oldPath, const std::string& newPath, bool replace) {
    Parent from, to;
    if (!from.open(oldPath) || !to.open(newPath))
        return done(false);
    if (from.lastIsLink())
        return refused();
    struct stat st;
    if (!replace && fstatat(to.fd, to.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return done(false);
    }
    return done(::renameat(from.fd, from.name.c_str(), to.fd, to.name.c_str()) == 0);
}

} // namespace links

} // namespace os
} // namespace QRX2
