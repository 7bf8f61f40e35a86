// The setup's entry point: build the framework, run the setup, take the framework down again.

#include <windows.h>

#include <cstring>
#include <new>

#include "CoreImp.h"
#include "InstallerApp.h"
#include "SystemAppImp.h"
#include "UninstallerApp.h"
#include "qrx2_os.h"

namespace QRX2 {

Core* createCore(void* hInstance, const char* cmdLine, int nCmdShow, char* coreName) {
    CoreImp* core = new (std::nothrow) CoreImp();
    if (!core)
        return nullptr;
    core->addReference();
    if (CoreImp::ensureThreadSlot() == -1) {
        core->remReference();
        return nullptr;
    }
    os::tlsSet(CoreImp::threadID, core);

    Core* published = core;
    if (coreName) {
        char path[MAX_PATH];
        DWORD length = GetModuleFileNameA(static_cast<HINSTANCE>(hInstance), path, MAX_PATH);
        // Only a path that fitted whole names the program's folder.
        if (length > 0 && length < MAX_PATH) {
            for (DWORD i = length - 1; i >= 1; --i)
                if (path[i] == '\\') {
                    if (i + 1 + std::strlen(coreName) < MAX_PATH) {
                        std::strcpy(path + i + 1, coreName);
                        core->setCorePath(path);
                    }
                    break;
                }
        }
    }
    if (core->init() != Success) {
        destroyCore(published);
        return nullptr;
    }
    SystemAppImp* app = new (std::nothrow) SystemAppImp(core, hInstance, cmdLine, nCmdShow);
    if (!app) {
        destroyCore(published);
        return nullptr;
    }
    app->init();
    core->setSharedPointer(id_SystemApp, app);
    return core;
}

namespace {

// The setup runs elevated from wherever it was downloaded to. Every library loaded after this
// comes from the system folder only, never from the program's folder or the current folder,
// where someone may have planted a copy. The call is looked up rather than imported: Windows 7
// has it only with its DLL-search update, and without it the next best thing is to take the
// current folder out of the search.
void restrictLibrarySearch() {
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesCall)(DWORD);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    SetDefaultDllDirectoriesCall setDefaultDirectories = reinterpret_cast<SetDefaultDllDirectoriesCall>(
        reinterpret_cast<void*>(kernel ? GetProcAddress(kernel, "SetDefaultDllDirectories") : nullptr));
    if (!setDefaultDirectories || !setDefaultDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32))
        SetDllDirectoryA("");
}

} // namespace

} // namespace QRX2

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int showState) {
    using namespace QRX2;
    restrictLibrarySearch();
    Core* core = createCore(instance, commandLine, showState, nullptr);
    if (!core)
        return 0;
#ifdef QRX2_UNINSTALLER_MODE
    // The uninstaller is this program built without the payload; the build, not the contents
    // of the file, decides which one runs, so that a damaged setup never turns into a removal.
    const int removalCode = runUninstaller(commandLine);
    destroyCore(core);
    return removalCode;
#else
    int exitCode = exit_TargetFailed;
    InstallerApp* app = new (std::nothrow) InstallerApp();
    if (app) {
        // Deliberately a plain, case-sensitive search: the new setup started after an update
        // is given exactly this word.
        const bool noUpdateCheck = commandLine && std::strstr(commandLine, "-nocheck");
        exitCode = app->run(commandLine, noUpdateCheck);
        if (app->properties)
            core->destroyAs(app->properties);
        delete app;
    }
    destroyCore(core);
    return exitCode;
#endif
}
