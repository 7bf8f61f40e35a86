#ifndef QRX2_TEST_FILEFAULTS_H
#define QRX2_TEST_FILEFAULTS_H

// Real files that make the system answer in ways a scratch folder normally never does: files of
// several GiB that cost no disk, and a file that refuses to be cut shorter.

#include <string>

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace QRX2 {
namespace test {

// A file of `size` bytes that were never written, so it takes no room on the disk (Wine's files
// live on the Linux side, where that always holds). False when the system refused.
inline bool makeSparseFile(const std::string& path, unsigned long long size) {
#ifdef _WIN32
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    // Without the mark NTFS would reserve the whole size; a refusal only costs room.
    DWORD unused = 0;
    DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &unused, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    bool ok = SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h);
    CloseHandle(h);
    return ok;
#else
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    ::close(fd);
    return ok;
#endif
}

// A file holding `content` that can be written but not cut shorter while this object lives: on
// Linux a memory file sealed against shrinking, reached through its /proc name; on Windows a
// file mapped into memory, whose end SetEndOfFile must not move. available() is false where the
// system does not refuse the cut (Wine does not check mappings).
class UncuttableFile {
public:
    UncuttableFile(const std::string& folder, const std::string& content) {
#ifdef _WIN32
        name = folder + "mapped.bin";
        HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return;
        DWORD written = 0;
        WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
        CloseHandle(h);
        // Read access only, sharing writes: the stream under test must still open it to write.
        file = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return;
        mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
        ready = view != nullptr && written == content.size() && refusesCut();
#else
        (void)folder;
#ifdef MFD_ALLOW_SEALING
        fd = memfd_create("uncuttable", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (fd < 0)
            return;
        name = "/proc/self/fd/" + std::to_string(fd);
        ready = ::write(fd, content.data(), content.size()) ==
                    static_cast<ssize_t>(content.size()) &&
                fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK) == 0;
#endif
#endif
    }
    ~UncuttableFile() {
#ifdef _WIN32
        if (view)
            UnmapViewOfFile(view);
        if (mapping)
            CloseHandle(mapping);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        if (!name.empty())
            DeleteFileA(name.c_str());
#else
        if (fd >= 0)
            ::close(fd);
#endif
    }
    UncuttableFile(const UncuttableFile&) = delete;
    UncuttableFile& operator=(const UncuttableFile&) = delete;

    bool available() const { return ready; }
    const std::string& path() const { return name; }

private:
#ifdef _WIN32
    // Asks the system once, through a second handle, whether it really refuses.
    bool refusesCut() {
        HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        LARGE_INTEGER start = {};
        bool refused = SetFilePointerEx(h, start, nullptr, FILE_BEGIN) && !SetEndOfFile(h);
        CloseHandle(h);
        return refused;
    }
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE mapping = nullptr;
    void* view = nullptr;
#else
    int fd = -1;
#endif
    std::string name;
    bool ready = false;
};

} // namespace test
} // namespace QRX2

#endif
