// What the install step makes sure of once the payload is unpacked and before anything on the
// machine changes: room for the run on every volume it writes to, and no file it replaces or
// removes held by another program. Either failing ends the run with everything as it was.

#include "InstallerApp.h"

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "AppsAndFeatures.h"
#include "FilesInUse.h"
#include "GUI_ToolboxInstallImp.h"
#include "QRX2_GUI_ToolboxInstall.h"
#include "QRX2_RecordLists.h"
#include "QRX2_SystemApp.h"
#include "QRX2_Uninstaller.h"
#include "SetupCommandLine.h"
#include "SetupSupport.h"
#include "SpaceCheck.h"
#include "ToolboxInstallImp.h"

namespace QRX2 {

using namespace setup;

namespace {

const char* const SetupCaption = "OstrelBox2011 Setup";
const char* const InUseHeading = "These files are in use, so the setup cannot replace them:";
const char* const RecordFileName = "Uninstall.info";

// The record is written beside itself and then put in its place, so for a moment it is on disk
// twice. It holds each path with a few bytes of framing; the fixed part covers the folder list
// and the paths the estimate leaves out (the uninstaller, the record itself).
const unsigned long long RecordFixedBytes = 4096;
const unsigned long long RecordBytesPerPath = 16;

std::string upper(std::string text) {
    if (!text.empty())
        CharUpperBuffA(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Whether path lies below folder, compared without regard to case.
bool liesBelow(const std::string& path, std::string folder) {
    while (!folder.empty() && isSeparator(folder.back()))
        folder.pop_back();
    return !folder.empty() && path.size() > folder.size() + 1 &&
           isSeparator(path[folder.size()]) &&
           CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, path.c_str(),
                          static_cast<int>(folder.size()), folder.c_str(),
                          static_cast<int>(folder.size())) == CSTR_EQUAL;
}

// The files the previous installation's record lists, the record itself left out: the run
// replaces or removes each of them.
std::vector<std::string> previousFiles(const std::string& record) {
    std::vector<std::string> files;
    Core* core = Core::getCorePointer();
    Uninstaller* previous = core ? core->createAs<Uninstaller>(id_Uninstaller) : nullptr;
    RecordLists* lists = getElementInterface<RecordLists>(previous, interface_RecordLists);
    if (!lists) {
        if (previous)
            core->destroyAs(previous);
        return files;
    }
    if (previous->loadFromFile(record.c_str()) == Success)
        for (const std::string& path : lists->recordedFiles())
            if (lstrcmpiA(path.c_str(), record.c_str()) != 0)
                files.push_back(path);
    core->destroyAs(previous);
    return files;
}

} // namespace

int InstallerApp::checkBeforeChanging(GUI_ToolboxInstall* dialog, const char* archivePath,
                                      bool showReport, const bool* unkept,
                                      const std::string* refusedNotes) {
    SystemApp* app = systemApp();
    const char* toolboxText = app ? app->getToolboxPath() : nullptr;
    const std::string toolbox = toolboxText ? toolboxText : "";

    // What the run writes, folder by folder, as the install step will: the shared resources
    // with the first target that is not refused outright, each target whose folder stands.
    std::vector<SpaceNeed> needs;
    std::vector<int> writing;
    std::vector<std::string> written;
    bool resources = false;
    for (int target = 1; target < SetupOptions::TargetCount; ++target) {
        if (!isChosen(dialog, target) || unkept[target])
            continue;
        resources = true;
        const char* folder = dialog->getInstallPath(target);
        if (!refusedNotes[target].empty() || !ToolboxInstallImp::archiveFolder(target) || !folder)
            continue;
        writing.push_back(target);
        needs.push_back({folder, ToolboxInstallImp::bytesOfTarget(archivePath, target)});
        for (std::string& path : ToolboxInstallImp::plannedFiles(archivePath, target, folder))
            written.push_back(path);
    }
    const std::string record = toolbox.empty() ? std::string() : toolbox + RecordFileName;
    const std::vector<std::string> previous =
        record.empty() ? std::vector<std::string>() : previousFiles(record);
    if (resources && !toolbox.empty()) {
        for (std::string& path : ToolboxInstallImp::plannedResourceFiles(archivePath, toolbox.c_str()))
            written.push_back(path);
        DWORD uninstallerBytes = 0;
        findResource(MAKEINTRESOURCEA(UninstallerResource), UninstallerResourceType,
                     &uninstallerBytes);
        unsigned long long recordBytes = RecordFixedBytes;
        for (const std::string& path : written)
            recordBytes += path.size() + RecordBytesPerPath;
        for (const std::string& path : previous)
            recordBytes += path.size() + RecordBytesPerPath;
        needs.push_back({toolbox, ToolboxInstallImp::bytesOfResources(archivePath) +
                                      uninstallerBytes + 2 * recordBytes});
    }

    // The previous files are put aside, not deleted, until the whole run has succeeded: while
    // it runs, they take their room beside the new ones.
    for (const VolumeSpace& volume : measureVolumes(needs)) {
        if (!volume.measured) {
            logLine("free space: " + volume.volume + " needs " + std::to_string(volume.needed) +
                    " bytes; its free space is not known");
            continue;
        }
        logLine("free space: " + volume.volume + " needs " + std::to_string(volume.needed) +
                " bytes, " + std::to_string(volume.free) + " free");
        if (volume.needed <= volume.free)
            continue;
        const std::string text = "There is not enough free space to install in " + volume.folder +
                                 ": " + readableSize(volume.needed, true) + " are needed, " +
                                 readableSize(volume.free, false) +
                                 " are free. Free some space and run the setup again.";
        logLine(text);
        if (showReport && app)
            app->displayError(text.c_str());
        return exit_NoSpace;
    }

    // Every file the run replaces or removes, once.
    std::vector<std::string> paths;
    std::set<std::string> seen;
    std::vector<std::string> all = previous;
    all.insert(all.end(), written.begin(), written.end());
    for (const std::string& path : all)
        if (seen.insert(upper(path)).second)
            paths.push_back(path);
    auto hostOf = [dialog, &writing](const std::string& path) {
        int host = 0;
        size_t deepest = 0;
        for (int target : writing) {
            const std::string folder = dialog->getInstallPath(target);
            if (liesBelow(path, folder) && folder.size() > deepest) {
                host = target;
                deepest = folder.size();
            }
        }
        const char* label = host ? GUI_ToolboxInstallImp::targetLabel(host) : nullptr;
        return std::string(label ? label : "");
    };
    switch (waitForFilesInUse(paths, hostOf, showReport, SetupCaption, InUseHeading,
                              [this](const std::string& line) { logLine(line); })) {
    case InUseOutcome::NoneInUse:
        return exit_Installed;
    case InUseOutcome::Cancelled:
        return exit_NothingChosen;
    case InUseOutcome::InUse:
        break;
    }
    return exit_FilesInUse;
}

} // namespace QRX2
