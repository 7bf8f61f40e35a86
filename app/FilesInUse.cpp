#include "FilesInUse.h"

#include <windows.h>

#include <restartmanager.h>

#include "SystemLibrary.h"

namespace QRX2 {

namespace {

// The Restart Manager is asked about this many files at most: each question costs a session,
// and a box names only the first few anyway.
const size_t MostAsked = 50;
// The box names this many files; the log names all.
const size_t MostNamedInBox = 10;

typedef DWORD(WINAPI* StartSession)(DWORD*, DWORD, WCHAR*);
typedef DWORD(WINAPI* RegisterResources)(DWORD, UINT, LPCWSTR*, UINT, RM_UNIQUE_PROCESS*, UINT,
                                         LPCWSTR*);
typedef DWORD(WINAPI* GetList)(DWORD, UINT*, UINT*, RM_PROCESS_INFO*, DWORD*);
typedef DWORD(WINAPI* EndSession)(DWORD);

// rstrtmgr.dll from the system folder, when it has every function the question needs. It is
// not imported: Windows 7 has it, but a system without it still installs, only without the
// holders' names.
struct RestartManager {
    StartSession start = nullptr;
    RegisterResources registerResources = nullptr;
    GetList getList = nullptr;
    EndSession end = nullptr;

    RestartManager() {
        HMODULE module = loadSystemLibrary("rstrtmgr.dll");
        if (!module || !bindExport(module, "RmStartSession", start) ||
            !bindExport(module, "RmRegisterResources", registerResources) ||
            !bindExport(module, "RmGetList", getList) || !bindExport(module, "RmEndSession", end))
            start = nullptr;
    }
    bool usable() const { return start != nullptr; }

    // The programs holding the file. A session of its own, so that what it answers belongs to
    // this file and no other.
    std::vector<std::string> holdersOf(const std::string& path) const {
        std::vector<std::string> names;
        const int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
        if (length <= 0)
            return names;
        std::wstring wide(static_cast<size_t>(length), L'\0');
        MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0], length);
        DWORD session = 0;
        WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
        if (start(&session, 0, key) != ERROR_SUCCESS)
            return names;
        LPCWSTR files[1] = {wide.c_str()};
        if (registerResources(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
            std::vector<RM_PROCESS_INFO> processes(4);
            for (int attempt = 0; attempt < 4; ++attempt) {
                UINT needed = 0;
                UINT count = static_cast<UINT>(processes.size());
                DWORD reasons = 0;
                const DWORD answer = getList(session, &needed, &count, processes.data(), &reasons);
                if (answer == ERROR_MORE_DATA) {
                    // More programs opened it meanwhile: ask again with room for them.
                    processes.resize(needed + 4);
                    continue;
                }
                if (answer == ERROR_SUCCESS)
                    for (UINT i = 0; i < count && i < processes.size(); ++i) {
                        char name[CCH_RM_MAX_APP_NAME * 2 + 2] = {};
                        processes[i].strAppName[CCH_RM_MAX_APP_NAME] = L'\0';
                        if (WideCharToMultiByte(CP_ACP, 0, processes[i].strAppName, -1, name,
                                                sizeof name, nullptr, nullptr) > 1)
                            names.push_back(name);
                    }
                break;
            }
        }
        end(session);
        return names;
    }
};

} // namespace

bool isFileInUse(const std::string& path) {
    // The access the replacement needs; every kind of sharing is offered, so that only a handle
    // that refuses sharing (a loaded program or library among them) stands in the way. A link
    // is opened itself, never followed.
    HANDLE file = CreateFileA(path.c_str(), DELETE | FILE_WRITE_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return false;
    }
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

std::vector<FileInUse> findFilesInUse(const std::vector<std::string>& paths) {
    std::vector<FileInUse> found;
    for (const std::string& path : paths)
        if (isFileInUse(path))
            found.push_back({path, std::string(), {}});
    if (found.empty())
        return found;
    const RestartManager manager;
    if (manager.usable())
        for (size_t i = 0; i < found.size() && i < MostAsked; ++i)
            found[i].holders = manager.holdersOf(found[i].path);
    return found;
}

std::string describeFileInUse(const FileInUse& file) {
    std::string held;
    for (const std::string& name : file.holders)
        held += (held.empty() ? "held by " : ", ") + name;
    std::string details = file.host;
    if (!held.empty())
        details += (details.empty() ? "" : "; ") + held;
    return details.empty() ? file.path : file.path + " (" + details + ")";
}

InUseOutcome waitForFilesInUse(const std::vector<std::string>& paths,
                               const std::function<std::string(const std::string&)>& hostOf,
                               bool interactive, const char* caption, const char* heading,
                               const std::function<void(const std::string&)>& log) {
    for (;;) {
        std::vector<FileInUse> found = findFilesInUse(paths);
        if (found.empty()) {
            log("files in use: none");
            return InUseOutcome::NoneInUse;
        }
        // Whom the user is asked to close: the hosts, else the programs holding the files.
        std::vector<std::string> close;
        auto addOnce = [&close](const std::string& name) {
            for (const std::string& known : close)
                if (lstrcmpiA(known.c_str(), name.c_str()) == 0)
                    return;
            close.push_back(name);
        };
        for (FileInUse& file : found) {
            file.host = hostOf(file.path);
            log("in use: " + describeFileInUse(file));
            if (!file.host.empty())
                addOnce(file.host);
        }
        if (close.empty())
            for (const FileInUse& file : found)
                for (const std::string& holder : file.holders)
                    addOnce(holder);
        if (!interactive) {
            log("files in use: " + std::to_string(found.size()) + "; nothing was changed");
            return InUseOutcome::InUse;
        }
        std::string text = std::string(heading) + "\n";
        for (size_t i = 0; i < found.size() && i < MostNamedInBox; ++i)
            text += "\n" + describeFileInUse(found[i]);
        if (found.size() > MostNamedInBox)
            text += "\n(and " + std::to_string(found.size() - MostNamedInBox) + " more)";
        std::string names;
        for (size_t i = 0; i < close.size(); ++i)
            names += (i == 0 ? "" : i + 1 == close.size() ? " and " : ", ") + close[i];
        text += "\n\nClose " + (names.empty() ? std::string("the programs that use them") : names) +
                " and choose Retry, or choose Cancel to leave everything as it is.";
        if (MessageBoxA(nullptr, text.c_str(), caption,
                        MB_RETRYCANCEL | MB_ICONWARNING | MB_SETFOREGROUND) != IDRETRY) {
            log("files in use: the user chose Cancel; nothing was changed");
            return InUseOutcome::Cancelled;
        }
        log("files in use: the user chose Retry");
    }
}

} // namespace QRX2
