/*
 * Wraps the Windows and core calls that the steps of a run have in common; lookups answer null and
 * a failed start answers false. No state is kept here: the temporary folder is asked of the core's
 * shared system application on every call. Starting a program blocks the caller until that program
 * has ended.
 */
#include "SetupSupport.h"

#include <cstring>
#include <vector>

#include "QRX2_SystemApp.h"

namespace QRX2 {
namespace setup {

SystemApp* systemApp() {
    Core* core = Core::getCorePointer();
    return core ? static_cast<SystemApp*>(safeElementCast(
                      static_cast<Element*>(core->getSharedPointer(id_SystemApp)), id_SystemApp))
                : nullptr;
}

const char* privateTempPath() {
    SystemApp* app = systemApp();
    const char* path = app ? app->getTempPath() : nullptr;
    return path && *path ? path : nullptr;
}

// Each step runs only when the one before it succeeded, so a missing resource gives null and a
// *size of 0. The bytes belong to the loaded program: callers must neither change nor free them.
const void* findResource(const char* name, const char* type, DWORD* size) {
    HRSRC found = FindResourceA(nullptr, name, type);
    HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    *size = bytes ? SizeofResource(nullptr, found) : 0;
    return bytes;
}

// A GUI program has no console of its own, and one that inherited a redirected output writes
// there instead.
void writeToParentConsole(const std::string& text) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    if (out && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN) {
        WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    // CONOUT$ reaches the screen buffer of the console just attached, without relying on the
    // standard handle found unusable above.
    HANDLE console = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (console != INVALID_HANDLE_VALUE) {
        WriteFile(console, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(console);
    }
    // Reached also when CONOUT$ could not be opened, so the attachment ends either way.
    FreeConsole();
}

std::string versionText() {
    return std::to_string(BuiltInVersion[0]) + "." + std::to_string(BuiltInVersion[1]) + "." +
           std::to_string(BuiltInVersion[2]) + "." + std::to_string(BuiltInVersion[3]);
}

// Windows takes a command line of up to 32767 characters, the terminating zero included.
const size_t CommandLineLimit = 32767;

bool runAndWait(const std::string& program, const std::string& arguments, const char* folder,
                bool inheritHandles, unsigned long* exitCode) {
    const std::string commandLine = "\"" + program + "\" " + arguments;
    // The zero appended below counts towards the limit, so the longest text let through has 32766
    // characters.
    if (commandLine.size() >= CommandLineLimit) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    std::vector<char> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back('\0');
    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    std::memset(&process, 0, sizeof process);
    if (!CreateProcessA(program.c_str(), buffer.data(), nullptr, nullptr,
                        inheritHandles ? TRUE : FALSE, 0, nullptr, folder, &startup, &process))
        return false;
    // Before the process has ended, GetExitCodeProcess would give STILL_ACTIVE (259) instead of
    // its exit code.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(process.hProcess, &code) && exitCode)
        *exitCode = code;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

} // namespace setup
} // namespace QRX2
