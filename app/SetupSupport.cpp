#include "SetupSupport.h"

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
    HANDLE console = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (console != INVALID_HANDLE_VALUE) {
        WriteFile(console, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(console);
    }
    FreeConsole();
}

std::string versionText() {
    return std::to_string(BuiltInVersion[0]) + "." + std::to_string(BuiltInVersion[1]) + "." +
           std::to_string(BuiltInVersion[2]) + "." + std::to_string(BuiltInVersion[3]);
}

} // namespace setup
} // namespace QRX2
