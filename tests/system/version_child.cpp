// The setup's reading of the Windows version, in a program that carries the setup's manifest:
// Windows answers GetVersionExA by the versions a program's manifest says it supports, and so
// does Wine for the version a program is set to run as. It starts the core and the application
// object as the start-up code does and writes what the object read into the file it is given:
// "<major>.<minor> <OS name>" on one line, the local data folder (chosen by the version) on the
// next.
//
//   version_child <file>

#include <windows.h>

#include <cstdio>

#include "CoreImp.h"
#include "SystemAppImp.h"
#include "qrx2_os.h"

using namespace QRX2;

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;

    CoreImp* core = new CoreImp();
    core->addReference();
    if (CoreImp::ensureThreadSlot() == -1 || !os::tlsSet(CoreImp::threadID, core) ||
        core->init() != Success)
        return 2;
    SystemAppImp* app = new SystemAppImp(core, GetModuleHandleA(nullptr), "", SW_SHOWNORMAL);
    app->init();
    core->setSharedPointer(id_SystemApp, static_cast<Element*>(app));

    FILE* out = std::fopen(argv[1], "wb");
    if (!out)
        return 2;
    const char* name = app->getOSName();
    const char* localData = app->getLocalAppDataPath();
    std::fprintf(out, "%d.%d %s\n%s", app->getOSMajorVersion(), app->getOSMinorVersion(),
                 name ? name : "<null>", localData ? localData : "<null>");
    std::fclose(out);

    Core* ending = core;
    destroyCore(ending);
    return 0;
}
