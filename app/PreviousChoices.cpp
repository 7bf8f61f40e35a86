// The targets the previous installation left installed: read back from the toolbox folder and
// offered again, written there anew as one of the run's files, and named in the report when the
// run takes one away.

#include "InstallerApp.h"

#include <windows.h>

#include <string>
#include <vector>

#include "PayloadCheck.h"
#include "PreviousTargets.h"
#include "QRX2_GUI_ToolboxInstall.h"
#include "QRX2_RemovalReport.h"
#include "QRX2_SystemApp.h"
#include "QRX2_ToolboxInstall.h"
#include "SetupCommandLine.h"
#include "SetupSupport.h"
#include "ToolboxInstallImp.h"
#include "UpgradeJournal.h"
#include "qrx2_os.h"

namespace QRX2 {

using namespace setup;

namespace {

// The toolbox folder as the engine takes it (a folder the record can keep), or empty.
std::string toolboxFolder() {
    SystemApp* app = systemApp();
    const char* toolbox = app ? app->getToolboxPath() : nullptr;
    return toolbox && *toolbox ? std::string(toolbox) : std::string();
}

enum FileRead { fr_Read, fr_Missing, fr_Refused };

// The file's bytes, up to one more than the most a targets file may hold. Read by what its own
// path names, never through a link, like the record beside it.
FileRead readSmallFile(const std::string& path, std::string* bytes, std::string* why) {
    if (os::pathHasLink(path.c_str())) {
        *why = "its path leads through a junction or symbolic link";
        return fr_Refused;
    }
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return fr_Missing;
        *why = "it cannot be read (error " + std::to_string(error) + ")";
        return fr_Refused;
    }
    LARGE_INTEGER size = {};
    std::string read;
    bool whole = GetFileSizeEx(file, &size) != FALSE && size.QuadPart >= 0;
    if (whole && size.QuadPart > static_cast<LONGLONG>(PreviousTargetsMaxBytes)) {
        *why = "larger than " + std::to_string(PreviousTargetsMaxBytes) + " bytes";
        CloseHandle(file);
        return fr_Refused;
    }
    if (whole) {
        read.resize(static_cast<size_t>(size.QuadPart));
        DWORD got = 0;
        whole = read.empty() || (ReadFile(file, &read[0], static_cast<DWORD>(read.size()), &got,
                                          nullptr) &&
                                 got == read.size());
    }
    CloseHandle(file);
    if (!whole) {
        *why = "it cannot be read whole";
        return fr_Refused;
    }
    bytes->swap(read);
    return fr_Read;
}

} // namespace

void InstallerApp::presetPreviousTargets(GUI_ToolboxInstall* dialog, PayloadCheck& check) {
    const std::string toolbox = toolboxFolder();
    if (toolbox.empty())
        return;
    // A run that did not end may have moved the file aside or put its own in its place: the
    // repair brings back what the last complete run left, before anything is read. Only a setup
    // that is whole changes the disk.
    if (os::pathExists(journalPath(toolbox).c_str())) {
        if (!payloadCheckPassed(check))
            return;
        std::vector<std::string> repairs;
        ToolboxInstallImp::repairJournal(&repairs);
        for (const std::string& line : repairs)
            logLine(line);
    }
    const std::string path = toolbox + PreviousTargetsFileName;
    std::string bytes, why;
    const FileRead read = readSmallFile(path, &bytes, &why);
    if (read == fr_Missing) {
        logLine("previous targets: none (no " + path + ")");
        return;
    }
    std::vector<PreviousTarget> targets;
    bool intact = read == fr_Read && parsePreviousTargets(bytes.data(), bytes.size(), &targets, &why);
    for (const PreviousTarget& entry : targets)
        intact = intact && ToolboxInstallImp::archiveFolder(entry.target) != nullptr;
    if (!intact) {
        logLine("previous targets: " + path + " is damaged (" + why +
                "): no previous targets are taken from it");
        return;
    }
    if (targets.empty())
        logLine("previous targets: none (" + path + " lists none)");
    // Chosen again with the folder they were installed into, over the folder that detection
    // offered: that is where their files are. The folder comes from the setup's own file, like
    // the record, not from the user: like a detected one, it is never followed through a link.
    for (const PreviousTarget& entry : targets) {
        logLine("previous target " + std::to_string(entry.target) + ": " + entry.folder);
        dialog->setInstallPath(entry.target, entry.folder.c_str());
        dialog->setInstallSelected(entry.target, true);
        offeredFolder[entry.target] = entry.folder;
        previousFolder[entry.target] = entry.folder;
    }
}

bool InstallerApp::writePreviousTargets(InstallRun* run, GUI_ToolboxInstall* dialog,
                                        const bool* succeeded) {
    const std::string path = toolboxFolder() + PreviousTargetsFileName;
    std::vector<PreviousTarget> installed;
    for (int target = 1; run && target < SetupOptions::TargetCount; ++target) {
        // A target that failed with its previous files put back is still installed: they lie
        // below the folder it was tried in.
        if (!isChosen(dialog, target) || !(succeeded[target] || run->keptPrevious(target)))
            continue;
        const char* given = dialog->getInstallPath(target);
        const std::string folder = given ? given : "";
        // One folder the file cannot hold must not cost the others their place in it.
        if (isPreviousTargetFolder(folder))
            installed.push_back({target, folder});
        else
            logLine("target " + std::to_string(target) + " is not listed in " + path + ": " +
                    folder + " is not a folder the file can hold");
    }
    // Without an installed target there is nothing to offer again, and the file would be all
    // the run leaves installed.
    if (installed.empty()) {
        logLine("no target is installed: no " + path);
        return true;
    }
    std::string text;
    if (!run || !previousTargetsText(installed, &text)) {
        logLine("FAILED to write " + path + ": the next run will not offer these targets again");
        return false;
    }
    // Written with the uninstaller as part of what the run makes final: an update that could
    // not keep the list would later take away what detection does not find.
    run->addFinalFile(PreviousTargetsFileName, text.data(), static_cast<unsigned long>(text.size()));
    std::string listed;
    for (const PreviousTarget& entry : installed)
        listed += (listed.empty() ? "" : ", ") + std::to_string(entry.target);
    logLine("targets kept in " + path + ": " + (listed.empty() ? std::string("none") : listed));
    return true;
}

void InstallerApp::reportRemovedTargets(ToolboxInstall* engine, GUI_ToolboxInstall* dialog) {
    RemovalReport* report = getElementInterface<RemovalReport>(engine, interface_RemovalReport);
    for (int target = 1; target < SetupOptions::TargetCount; ++target) {
        if (previousFolder[target].empty() || isChosen(dialog, target))
            continue;
        const std::string line = ToolboxInstallImp::removedLine(target);
        if (line.empty() || !report || report->reportRemoved(target) != Success)
            continue;
        std::string text;
        for (char c : line)
            if (c != '\n')
                text += c;
        logLine("report: " + text);
    }
}

} // namespace QRX2
