// The update stage: a newer signed setup from the update server takes the run over.

#include "InstallerApp.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "QRX2_Archive.h"
#include "QRX2_ArchiveEntry.h"
#include "QRX2_FileDownloader.h"
#include "SetupCommandLine.h"
#include "SetupLog.h"
#include "SetupSupport.h"
#include "UpdateDialog.h"

namespace QRX2 {

using namespace setup;

namespace {

// The build's update server; the embedded property "updateserver" may name another.
const char* const DefaultUpdateServer = QRX2_UPDATE_SERVER;

} // namespace

int InstallerApp::runUpdateStage(const SetupOptions& options, int* newSetupCode) {
    Core* core = Core::getCorePointer();
    const char* folder = privateTempPath();
    if (!core || !folder)
        return 1;
    FileDownloader* downloader = core->createAs<FileDownloader>(id_FileDownloader);
    if (!downloader)
        return 1;
    downloader->addReference();
    bool handOver = false;
    bool failed = downloader->start() != Success;
    UpdateDialog* dialog = failed ? nullptr : new (std::nothrow) UpdateDialog(core);
    if (dialog && dialog->init() == Success) {
        dialog->setUpdateServer(updateServer());
        dialog->checkForUpdate(downloader, BuiltInVersion);
        // No report reaches the dialog after this: the worker has ended, or it was left to end
        // by itself and reports nothing more.
        downloader->stop();
        if (dialog->isUpdateReady()) {
            handOver = unpackUpdate(folder, dialog->getUpdateFilePath()) == 0;
            failed = !handOver;
        }
    } else {
        failed = true;
    }
    if (dialog)
        dialog->exit();
    core->destroyAs(downloader);
    if (!handOver || failed)
        return 1;

    // The new setup runs as this one was asked to: the deployment's switches go with it, and it
    // writes on in this run's log through a handle it inherits. The log is opened once, never
    // again by its name, which someone may have changed meanwhile.
    HANDLE logCopy = log ? static_cast<HANDLE>(log->inheritableCopy()) : nullptr;
    SetupOptions passed = options;
    passed.logPath.clear();
    std::string arguments = std::string("-nocheck ") + HandOverWord;
    if (logCopy)
        arguments += " " + SetupLog::handleWord(logCopy);
    const std::string switches = setupSwitchesText(passed);
    if (!switches.empty())
        arguments += " " + switches;
    logLine(std::string("handing over to ") + folder + "Install.exe " + arguments);
    unsigned long code = exit_TargetFailed;
    const int launched =
        launchInstaller(folder, "Install.exe", arguments.c_str(), &code, logCopy != nullptr);
    const DWORD launchError = GetLastError();
    if (logCopy)
        CloseHandle(logCopy);
    if (launched != 0) {
        logLine("FAILED to start the downloaded setup: " + SetupLog::errorText(launchError));
        return 1;
    }
    logLine("the new setup answered " + std::to_string(code));
    if (newSetupCode)
        *newSetupCode = static_cast<int>(code);
    return 0;
}

const char* InstallerApp::updateServer() {
    const char* address = nullptr;
    Property* property =
        properties && propertiesEmbedded ? properties->findProperty("updateserver") : nullptr;
    if (property && property->getString(&address) == 0 && address && *address)
        return address;
    return DefaultUpdateServer;
}

int InstallerApp::unpackUpdate(const char* folder, const char* archivePath) {
    Core* core = Core::getCorePointer();
    TextElement target;
    if (!target || !folder || !archivePath)
        return 1;
    Archive* archive = core->createAs<Archive>(id_Archive);
    if (!archive)
        return 1;
    if (archive->open(archivePath) != Success) {
        core->destroyAs(archive);
        return 1;
    }
    Iterator* entries = archive->getEntryIterator(eam_ReadOnly);
    if (!entries) {
        archive->close();
        core->destroyAs(archive);
        return 1;
    }
    for (entries->begin(); !entries->isEnd(); entries->next()) {
        ArchiveEntry* entry =
            static_cast<ArchiveEntry*>(safeElementCast(entries->current(), id_ArchiveEntry));
        const char* name = entry ? entry->getName() : nullptr;
        // An update is outside input: a name that would leave the folder is not written, and
        // each entry stands alone.
        if (name && entryNameStaysInside(name) && target.join(folder, name))
            archive->extractFile(target.c_str(), name);
    }
    archive->releaseEntryIterator(entries);
    archive->close();
    core->destroyAs(archive);
    return 0;
}

int InstallerApp::launchInstaller(const char* folder, const char* exeName, const char* arguments,
                                  unsigned long* exitCode, bool inheritHandles) {
    if (!folder || !exeName)
        return 1;
    if (!arguments)
        arguments = "";
    const std::string program = std::string(folder) + exeName;
    if (program.size() >= MAX_PATH)
        return 1;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(program.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return 1;
    FindClose(search);

    unsigned long code = exit_TargetFailed;
    if (!setup::runAndWait(program, arguments, folder, inheritHandles, &code))
        return 1;
    if (exitCode)
        *exitCode = code;
    return 0;
}

} // namespace QRX2
