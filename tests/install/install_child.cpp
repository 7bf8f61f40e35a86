// A setup run that never reaches its end: the installation suite starts it, lets it write its
// files and kills it, to see what a run that dies half-way leaves behind. It starts the core and
// the application object as the setup does, puts the product's main folder where it is told,
// installs the shared resources and the targets it is given, and then stands still where the
// run would release the engine; it never writes the final record itself.
//
//   install_child <main folder> <archive> <target> <folder> [<target> <folder> ...]

#include <windows.h>

#include <cstdlib>

#include "CoreImp.h"
#include "QRX2_ToolboxInstall.h"
#include "SystemAppImp.h"
#include "qrx2_os.h"

using namespace QRX2;

int main(int argc, char** argv) {
    if (argc < 3 || argc % 2 != 1)
        return 2;

    CoreImp* core = new CoreImp();
    core->addReference();
    if (CoreImp::ensureThreadSlot() == -1 || !os::tlsSet(CoreImp::threadID, core) ||
        core->init() != Success)
        return 2;
    SystemAppImp* app = new SystemAppImp(core, GetModuleHandleA(nullptr), "", SW_SHOWNORMAL);
    app->init();
    core->setSharedPointer(id_SystemApp, static_cast<Element*>(app));
    app->setOstrelMainPath(argv[1], pm_Normal);

    ToolboxInstall* install = core->createAs<ToolboxInstall>(id_ToolboxInstall);
    if (!install)
        return 2;
    install->installResources(argv[2]);
    for (int i = 3; i + 1 < argc; i += 2)
        install->installTarget(std::atoi(argv[i]), argv[2], argv[i + 1]);

    // Waiting to be killed. Should nobody come, end as abruptly as a kill would.
    Sleep(120000);
    TerminateProcess(GetCurrentProcess(), 3);
    return 3;
}
