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
//   steered_child upgradefull <folder>
//       Writes two versions of a payload, A and B, and installs A (the shared resources,
//       targets 3 and 10) with the toolbox folder below <folder>, to the end. Reports the
//       toolbox folder and the two target folders, one a line, and waits. After go it installs
//       B over it the way the setup does (resources, target 3, target 10, finish, report) and
//       reports each result, every file that failed and the report's text.

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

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

using Entries = std::vector<std::pair<std::string, std::string>>;

bool writeArchive(Core* core, const std::string& path, const Entries& list) {
    Archive* archive = core->createAs<Archive>(id_Archive);
    if (!archive || archive->setOpenMode(0) != Success || archive->open(path.c_str()) != Success)
        return false;
    bool ok = true;
    for (const auto& file : list) {
        Stream* entry = archive->addEntry(file.first.c_str());
        int size = static_cast<int>(file.second.size());
        ok = ok && entry && entry->write(file.second.data(), size) == size &&
             archive->finishEntry() == Success;
    }
    ok = archive->close() == Success && ok;
    core->destroyAs(archive);
    return ok;
}

bool writeArchive(Core* core, const std::string& path) {
    Entries list;
    for (const char* name : {"QRX2_Resources\\templates\\report.html", "3DSMax2009\\OstrelCore.dll",
                             "3DSMax2009\\OstrelBox.dlu", "3DSMax2010\\OstrelCore.dll",
                             "3DSMax2010\\OstrelBox.dlu"})
        list.emplace_back(name, std::string("bytes of ") + name);
    return writeArchive(core, path, list);
}

// Version A and version B of a payload with target 3's and target 10's builds and the shared
// resources. Each version has files the other lacks; B's target 10 writes a few small files (one
// in a folder A does not have), then one large file, then more small files, one of them also in
// A. The large file is the one that meets a full disk: it is highly compressible, so that the
// archive itself stays small.
Entries upgradePayload(char version) {
    const std::string tag = std::string("version ") + version + " of ";
    Entries list;
    auto add = [&](const std::string& name) { list.emplace_back(name, tag + name); };
    add("QRX2_Resources\\templates\\report.html");
    if (version == 'B')
        add("QRX2_Resources\\templates\\css\\style.css");
    add("3DSMax2009\\OstrelCore.dll");
    add("3DSMax2009\\OstrelBox.dlu");
    add(version == 'A' ? "3DSMax2009\\OstrelOld.dlo" : "3DSMax2009\\OstrelNew.dle");
    add("3DSMax2010_x64\\OstrelCore.dll");
    add("3DSMax2010_x64\\OstrelBox.dlu");
    if (version == 'A') {
        add("3DSMax2010_x64\\OstrelOld.dlo");
        add("3DSMax2010_x64\\config\\OstrelBox.ini");
        add("3DSMax2010_x64\\OstrelPrim.dlo");
        return list;
    }
    add("3DSMax2010_x64\\presets\\fast.ini");
    add("3DSMax2010_x64\\OstrelNew.dle");
    std::string large;
    for (const std::string line = "scene data of version B\n"; large.size() < (4u << 20);)
        large += line;
    list.emplace_back("3DSMax2010_x64\\OstrelScene.dat", large);
    add("3DSMax2010_x64\\OstrelPrim.dlo");
    add("3DSMax2010_x64\\OstrelHelp.txt");
    return list;
}

// Keeps what the engine reports, for result.txt.
struct FailedFiles : InstallListener {
    std::string lines;
    void previousRemoved(int) override {}
    void fileWritten(const char*, unsigned long long) override {}
    void fileFailed(const char* path, unsigned long error) override {
        lines += "failed " + std::to_string(error) + " " + path + "\n";
    }
};

// Keeps the report's text instead of showing its box.
class ReportKeepingApp : public SystemAppImp {
public:
    using SystemAppImp::SystemAppImp;
    std::string shown;
    void displayInfo(const char* message, const char* /*title*/) override { shown += message; }

protected:
    ~ReportKeepingApp() override {}
};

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
    ReportKeepingApp* app =
        new ReportKeepingApp(core, GetModuleHandleA(nullptr), "", SW_SHOWNORMAL);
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

    if (mode == "upgradefull") {
        std::string first = folder + "A.DAT", second = folder + "B.DAT";
        if (!writeArchive(core, first, upgradePayload('A')) ||
            !writeArchive(core, second, upgradePayload('B')))
            return 2;
        app->setOstrelMainPath((folder + "Ostrel\\").c_str(), pm_Normal);
        std::string max2009 = folder + "Max2009\\", max2011 = folder + "Max2011x64\\";
        ToolboxInstall* install = core->createAs<ToolboxInstall>(id_ToolboxInstall);
        if (!install || install->installResources(first.c_str()) != Success ||
            install->installTarget(3, first.c_str(), max2009.c_str()) != Success ||
            install->installTarget(10, first.c_str(), max2011.c_str()) != Success ||
            install->finish() != Success)
            return 4;
        core->destroyAs(install);
        if (!handOver(folder, std::string(app->getToolboxPath()) + "\n" + max2009 + "\n" +
                                  max2011))
            return 3;
        install = core->createAs<ToolboxInstall>(id_ToolboxInstall);
        if (!install)
            return 2;
        FailedFiles failures;
        install->setListener(&failures);
        // The resources first, as the setup does: the previous run's resources, moved aside when
        // the engine was made, are theirs to replace.
        TResult resources = install->installResources(second.c_str());
        TResult target3 = install->installTarget(3, second.c_str(), max2009.c_str());
        TResult target10 = install->installTarget(10, second.c_str(), max2011.c_str());
        install->finish();
        install->displayReport();
        install->setListener(nullptr);
        core->destroyAs(install);
        // A few hundred bytes: well below the limit.
        put(folder + "result.txt", "resources " + std::to_string(static_cast<int>(resources)) +
                                       "\ntarget 3 " + std::to_string(static_cast<int>(target3)) +
                                       "\ntarget 10 " + std::to_string(static_cast<int>(target10)) +
                                       "\n" + failures.lines + "report\n" + app->shown);
        Core* ending = core;
        destroyCore(ending);
        return 0;
    }
    return 2;
}
