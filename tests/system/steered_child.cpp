// The setup's side of two attacks that need the Linux side of the machine, driven by
// test_steered.py: it starts the core and the application object as the setup does, works in
// the folder it is given, and at the moment the attacker needs writes "ready.txt" and waits for
// "go.txt" there. What it saw goes to "result.txt".
//
//   steered_child swap <folder>
//       Makes the private temporary folder below <folder>\tmp, puts three files into it and
//       reports the folder in ready.txt. After go it ends the core, which cleans up.
//   steered_child fulldisk <folder>
//       Installs the shared resources and target 3 from an archive it writes itself, with the
//       toolbox folder below <folder>, then waits. After go it installs target 4, reports its
//       result and releases the engine, which saves the record once more.

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "CoreImp.h"
#include "QRX2_Archive.h"
#include "QRX2_ToolboxInstall.h"
#include "SystemAppImp.h"
#include "qrx2_os.h"

using namespace QRX2;

namespace {

bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Whole or not at all: the test reads a file as soon as it exists, so it must never see one
// that has been created but not yet written.
void put(const std::string& path, const std::string& text) {
    const std::string part = path + ".part";
    {
        std::ofstream(part, std::ios::binary) << text;
    }
    MoveFileExA(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// Tells the test that the attack may start, and waits until it is done.
bool handOver(const std::string& folder, const std::string& report) {
    put(folder + "ready.txt", report);
    for (int i = 0; i < 6000; ++i) {
        if (exists(folder + "go.txt"))
            return true;
        Sleep(10);
    }
    return false;
}

bool writeArchive(Core* core, const std::string& path) {
    Archive* archive = core->createAs<Archive>(id_Archive);
    if (!archive || archive->setOpenMode(0) != Success || archive->open(path.c_str()) != Success)
        return false;
    bool ok = true;
    for (const char* name : {"QRX2_Resources\\templates\\report.html", "3DSMax2009\\OstrelCore.dll",
                             "3DSMax2009\\OstrelBox.dlu", "3DSMax2010\\OstrelCore.dll",
                             "3DSMax2010\\OstrelBox.dlu"}) {
        Stream* entry = archive->addEntry(name);
        std::string bytes = std::string("bytes of ") + name;
        int size = static_cast<int>(bytes.size());
        ok = ok && entry && entry->write(bytes.data(), size) == size && archive->finishEntry() == Success;
    }
    ok = archive->close() == Success && ok;
    core->destroyAs(archive);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    std::string mode = argv[1];
    std::string folder = argv[2];
    if (folder.back() != '\\')
        folder += '\\';
    CreateDirectoryA((folder + "tmp").c_str(), nullptr);
    SetEnvironmentVariableA("TMP", (folder + "tmp\\").c_str());

    CoreImp* core = new CoreImp();
    core->addReference();
    if (CoreImp::ensureThreadSlot() == -1 || !os::tlsSet(CoreImp::threadID, core) ||
        core->init() != Success)
        return 2;
    SystemAppImp* app = new SystemAppImp(core, GetModuleHandleA(nullptr), "", SW_SHOWNORMAL);
    app->init();
    core->setSharedPointer(id_SystemApp, static_cast<Element*>(app));
    const char* temp = app->getTempPath();
    if (!temp)
        return 2;

    if (mode == "swap") {
        for (const char* name : {"Archive.DAT", "Install.exe", "helper.dll"})
            put(std::string(temp) + name, "ours");
        if (!handOver(folder, temp))
            return 3;
        Core* ending = core;
        destroyCore(ending);
        put(folder + "result.txt", "ended");
        return 0;
    }

    if (mode == "fulldisk") {
        std::string archive = folder + "Archive.DAT";
        if (!writeArchive(core, archive))
            return 2;
        app->setOstrelMainPath((folder + "Ostrel\\").c_str(), pm_Normal);
        ToolboxInstall* install = core->createAs<ToolboxInstall>(id_ToolboxInstall);
        if (!install)
            return 2;
        std::string first = folder + "Max2009\\", second = folder + "Max2010\\";
        TResult resources = install->installResources(archive.c_str());
        TResult before = install->installTarget(3, archive.c_str(), first.c_str());
        if (resources != Success || before != Success)
            return 4;
        if (!handOver(folder, app->getToolboxPath()))
            return 3;
        TResult after = install->installTarget(4, archive.c_str(), second.c_str());
        core->destroyAs(install);
        // A few bytes: well below any size limit the test sets.
        put(folder + "result.txt", std::to_string(static_cast<int>(after)));
        Core* ending = core;
        destroyCore(ending);
        return 0;
    }
    return 2;
}
