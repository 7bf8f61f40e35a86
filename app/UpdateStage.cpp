// The update stage: a newer signed setup from the update server takes the run over.

#include "InstallerApp.h"

#include <cstring>
#include <new>
#include <string>

#include "QRX2_Archive.h"
#include "QRX2_ArchiveEntry.h"
#include "QRX2_FileDownloader.h"
#include "SetupSupport.h"
#include "UpdateDialog.h"

namespace QRX2 {

using namespace setup;

namespace {

// The build's update server; the install property "updateserver" may name another.
const char* const DefaultUpdateServer = QRX2_UPDATE_SERVER;

} // namespace

int InstallerApp::runUpdateStage() {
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
        // The worker ends before the dialog goes, so that no report can reach a deleted dialog.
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
    if (handOver && !failed && launchInstaller(folder, "Install.exe", "-nocheck") == 0)
        return 0;
    return 1;
}

const char* InstallerApp::updateServer() {
    const char* address = nullptr;
    Property* property = properties ? properties->findProperty("updateserver") : nullptr;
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

int InstallerApp::launchInstaller(const char* folder, const char* exeName, const char* arguments) {
    if (!folder || !exeName)
        return 1;
    if (!arguments)
        arguments = "";
    const std::string program = std::string(folder) + exeName;
    // The program part is quoted, so that a folder with blanks cannot be read as a shorter
    // program followed by arguments.
    const std::string commandLine = "\"" + program + "\" " + arguments;
    if (program.size() >= MAX_PATH || commandLine.size() >= MAX_PATH)
        return 1;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(program.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return 1;
    FindClose(search);

    char commandBuffer[MAX_PATH];
    std::memcpy(commandBuffer, commandLine.c_str(), commandLine.size() + 1);
    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    std::memset(&process, 0, sizeof process);
    if (!CreateProcessA(program.c_str(), commandBuffer, nullptr, nullptr, FALSE, 0, nullptr,
                        folder, &startup, &process))
        return 1;
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}

} // namespace QRX2
