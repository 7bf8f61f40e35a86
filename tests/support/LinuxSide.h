#ifndef QRX2_TEST_LINUXSIDE_H
#define QRX2_TEST_LINUXSIDE_H

// Links as another user of the machine makes them: from the Linux side. Natively that is this
// program. Under Wine a Windows program has no call that makes a Unix symbolic link
// (CreateSymbolicLinkA answers TRUE and makes nothing), but it can start a Linux program: a
// shell makes the link and then a marker file, which this side waits for, since Wine gives no
// handle to wait on for a Linux process. Hard links Wine makes itself (CreateHardLinkA).
// Symbolic links made here are removed again from the Linux side when the object goes, before a
// scratch folder's clean-up could walk into them.

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <cstdio>
#include <fstream>
#include <iterator>
#else
#include <unistd.h>
#endif

namespace QRX2 {
namespace test {

class LinuxSide {
public:
    LinuxSide() = default;
    LinuxSide(const LinuxSide&) = delete;
    LinuxSide& operator=(const LinuxSide&) = delete;
    ~LinuxSide() {
#ifdef _WIN32
        std::string script;
        for (const std::string& link : made)
            script += (script.empty() ? "rm -f " : " ") + quoted(link);
        if (!script.empty())
            run(script);
#else
        for (const std::string& link : made)
            ::unlink(link.c_str());
#endif
    }

    // False on a Windows that is not Wine: no Linux side to make links from.
    static bool available() {
#ifdef _WIN32
        return unixNameCall() != nullptr;
#else
        return true;
#endif
    }

    // A symbolic link at `link` to `target`, both named as this program names files; the target
    // need not exist.
    bool symlink(const std::string& target, const std::string& link) {
        // The name as given, below its folder: Wine would take a missing name for an existing
        // one that differs only in case.
        const size_t cut = link.find_last_of("\\/");
        const std::string folder = cut == std::string::npos ? std::string() : unixPath(link.substr(0, cut));
        const std::string from = unixPath(target);
        if (from.empty() || folder.empty())
            return false;
        const std::string at = folder + "/" + link.substr(cut + 1);
#ifdef _WIN32
        if (!run("ln -s " + quoted(from) + " " + quoted(at)))
            return false;
#else
        if (::symlink(from.c_str(), at.c_str()) != 0)
            return false;
#endif
        made.push_back(at);
        return true;
    }

    // A second name for an existing file.
    static bool hardLink(const std::string& existing, const std::string& link) {
#ifdef _WIN32
        return CreateHardLinkA(link.c_str(), existing.c_str(), nullptr) != 0;
#else
        return ::link(existing.c_str(), link.c_str()) == 0;
#endif
    }

    // The path as the Linux side names it; empty when it has none.
    static std::string unixPath(const std::string& path) {
#ifdef _WIN32
        auto call = unixNameCall();
        const int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
        if (!call || length <= 0)
            return std::string();
        std::wstring wide(static_cast<size_t>(length), L'\0');
        MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0], length);
        char* unix = call(wide.c_str());
        if (!unix)
            return std::string();
        std::string result = unix;
        HeapFree(GetProcessHeap(), 0, unix);
        return result;
#else
        return path;
#endif
    }

private:
    // Single quotes for the shell; the names these tests make hold none.
    static std::string quoted(const std::string& text) { return "'" + text + "'"; }

#ifdef _WIN32
    // Runs a shell script on the Linux side and waits for it to end: true when it ended with 0.
    static bool run(const std::string& script) {
        static unsigned long serial = 0;
        char folder[MAX_PATH];
        if (!GetTempPathA(MAX_PATH, folder))
            return false;
        const std::string marker = std::string(folder) + "qrx2-linux-side-" +
                                   std::to_string(GetCurrentProcessId()) + "-" +
                                   std::to_string(++serial);
        const std::string unixMarker = unixPath(marker);
        if (unixMarker.empty())
            return false;
        std::string command = "/bin/sh -c \"" + script + "; echo $? > " + quoted(unixMarker + ".tmp") +
                              "; mv " + quoted(unixMarker + ".tmp") + " " + quoted(unixMarker) + "\"";
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &process))
            return false;
        if (process.hProcess)
            CloseHandle(process.hProcess);
        if (process.hThread)
            CloseHandle(process.hThread);
        // The marker appears whole (it is renamed into place) once the script has ended.
        for (int i = 0; i < 10000 && GetFileAttributesA(marker.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
            Sleep(2);
        std::ifstream in(marker);
        const std::string status((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        DeleteFileA(marker.c_str());
        return status == "0\n";
    }

    typedef char*(CDECL* UnixNameCall)(const wchar_t*);
    static UnixNameCall unixNameCall() {
        HMODULE kernel = GetModuleHandleA("kernel32.dll");
        return kernel ? reinterpret_cast<UnixNameCall>(
                            reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")))
                      : nullptr;
    }
#endif

    std::vector<std::string> made;
};

} // namespace test
} // namespace QRX2

#endif
