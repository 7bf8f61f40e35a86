// The install step: the previous installation removed, the chosen targets written, the report.

#include "InstallerApp.h"

#include <windows.h>

#include <new>
#include <string>
#include <vector>

#include "AppsAndFeatures.h"
#include "InstallProgressDialog.h"
#include "QRX2_GUI_ToolboxInstall.h"
#include "QRX2_SystemApp.h"
#include "QRX2_ToolboxInstall.h"
#include "RemovablePath.h"
#include "SetupCommandLine.h"
#include "SetupLog.h"
#include "SetupSupport.h"
#include "ToolboxInstallImp.h"
#include "QRX2_Element.h"
#include "qrx2_os.h"

namespace QRX2 {

using namespace setup;

namespace {

const char* const PreparingText = "Preparing the installation...";
const char* const NotBegunText =
    "The setup could not begin the installation: it cannot keep its notes in its folder %s, or a "
    "file of the previous installation could not be moved aside (the disk may be full, or "
    "something stands in the way). Nothing was changed. Free some space and run the setup "
    "again.";
const char* const NoPayloadText =
    "The setup files could not be written to the temporary folder: it is full or cannot be "
    "written to. Nothing was changed. Free some space there and run the setup again.";

// A report line as one line of the log: its line breaks become blanks, none at either end.
std::string oneLine(const char* text) {
    std::string line;
    for (const char* c = text ? text : ""; *c; ++c)
        if (*c != '\n' || (!line.empty() && line.back() != ' '))
            line += *c == '\n' ? ' ' : *c;
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

// The progress window's status line, also written to the log, where the order of the targets
// can be read back.
void showProgress(InstallProgressDialog* progress, SetupLog* log, const std::string& status) {
    if (!progress)
        return;
    progress->setStatus(status.c_str());
    if (log)
        log->line("progress: " + status);
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Two spellings of one folder: case and trailing separators aside.
bool sameFolder(std::string a, std::string b) {
    while (!a.empty() && isSeparator(a.back()))
        a.pop_back();
    while (!b.empty() && isSeparator(b.back()))
        b.pop_back();
    return !a.empty() && a.size() == b.size() &&
           CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), static_cast<int>(a.size()),
                          b.c_str(), static_cast<int>(b.size())) == CSTR_EQUAL;
}

// A folder the user named, with the links in it followed once, now: its deepest existing
// folder as the system names it, then the rest as given, ending in a backslash. Empty when no
// part of it exists.
std::string resolveNamedFolder(const std::string& folder) {
    std::string existing = folder;
    std::string rest;
    for (;;) {
        while (!existing.empty() && isSeparator(existing.back()))
            existing.pop_back();
        char resolved[MAX_PATH];
        if (!existing.empty() && os::resolveFolder(existing.c_str(), resolved, sizeof resolved)) {
            std::string path = resolved;
            if (!path.empty() && !isSeparator(path.back()))
                path += '\\';
            return path + rest;
        }
        const size_t cut = existing.find_last_of("\\/");
        if (cut == std::string::npos)
            return std::string();
        rest = existing.substr(cut + 1) + "\\" + rest;
        existing.erase(cut);
    }
}

} // namespace

// A folder the user named in the dialog or with "/DIR<n>=" may be a link, since the user chose
// it: it is resolved once, here, and the run goes on with the real folder. A folder from the
// hosts' registry keys or the product's own is never followed through a link: another user may
// have put it there. Below either, nothing is followed (the engine refuses).
void InstallerApp::settleFolders(GUI_ToolboxInstall* dialog, std::string* notes) {
    for (int target = 1; target < SetupOptions::TargetCount; ++target) {
        if (!dialog->isInstallSelected(target) || !ToolboxInstallImp::archiveFolder(target))
            continue;
        const char* given = dialog->getInstallPath(target);
        const std::string folder = given ? given : "";
        if (folder.empty())
            continue;
        if (sameFolder(folder, offeredFolder[target])) {
            if (os::pathHasLink(folder.c_str())) {
                notes[target] = "The folder " + folder +
                                " is reached through a junction or symbolic link, which the setup "
                                "does not follow. Choose the folder's real location with \"Browse\".";
                logLine("target " + std::to_string(target) + " refused: " + notes[target]);
            }
            continue;
        }
        const std::string real = resolveNamedFolder(folder);
        if (real.empty())
            continue;
        logLine("target " + std::to_string(target) + " folder " + folder + " (named by the user) is " +
                real);
        if (!isRemovablePath(real.c_str())) {
            notes[target] = "The folder " + folder + " leads to " + real +
                            ", which is not a folder of this computer.";
            logLine("target " + std::to_string(target) + " refused: " + notes[target]);
            continue;
        }
        dialog->setInstallPath(target, real.c_str());
    }
}

bool InstallerApp::isChosen(GUI_ToolboxInstall* dialog, int target) {
    return target >= 1 && target < SetupOptions::TargetCount && dialog->isInstallSelected(target);
}

bool InstallerApp::anyChosen(GUI_ToolboxInstall* dialog) {
    for (int target = 1; target < SetupOptions::TargetCount; ++target)
        if (isChosen(dialog, target))
            return true;
    return false;
}

int InstallerApp::install(GUI_ToolboxInstall* dialog, bool showReport) {
    Core* core = Core::getCorePointer();
    // A run that was killed or lost its power is put right before anything else is looked at:
    // until then the record and the folders are half this run's and half the one before.
    std::vector<std::string> repairs, stuck;
    const bool repaired = ToolboxInstallImp::repairJournal(&repairs, &stuck);
    for (const std::string& line : repairs)
        logLine(line);
    if (!repaired) {
        std::string text = "The setup was interrupted last time, and some of its changes could not "
                           "be undone yet, because files are in use:\n";
        for (const std::string& file : stuck)
            text += file + "\n";
        text += "\nClose the programs that use them and run the setup again.";
        logLine("the interrupted run could not be repaired; nothing is changed");
        SystemApp* app = systemApp();
        if (showReport && app)
            app->displayError(text.c_str(), ToolboxInstallImp::reportCaption());
        return exit_FilesInUse;
    }
    std::string refusedNotes[SetupOptions::TargetCount];
    settleFolders(dialog, refusedNotes);
    // What is installed must be removable: the next run's record loader drops every file outside
    // a folder it can keep, so such a folder gets nothing. The dialog and the command line
    // refuse these folders already; one detected in the registry is refused here.
    bool unkept[SetupOptions::TargetCount] = {};
    bool anyKept = false;
    for (int target = 1; target < SetupOptions::TargetCount; ++target) {
        if (!isChosen(dialog, target))
            continue;
        const char* folder = dialog->getInstallPath(target);
        unkept[target] = refusedNotes[target].empty() && !isRemovablePath(folder);
        anyKept = anyKept || !unkept[target];
        if (unkept[target])
            logLine("target " + std::to_string(target) + " refused: " +
                    (folder && *folder ? folder : "(no folder)") +
                    " is not a local folder (X:\\...) without \".\" or \"..\" in it; nothing is "
                    "written for it");
    }
    // With only such folders chosen, the shared files would be all the run wrote, and the
    // previous installation would be gone for nothing.
    if (!anyKept) {
        std::string report;
        for (int target = 1; target < SetupOptions::TargetCount; ++target)
            if (unkept[target]) {
                report += ToolboxInstallImp::reportLine(target, false);
                logLine("report: " + oneLine(ToolboxInstallImp::reportLine(target, false)));
            }
        SystemApp* app = systemApp();
        if (showReport && app)
            app->displayInfo(report.c_str(), ToolboxInstallImp::reportCaption());
        return exit_TargetFailed;
    }
    if (SystemApp* app = systemApp()) {
        const char* main = app->getOstrelMainPath(pm_Normal);
        if (main) {
            // The registry modes recompute the paths from their argument: keep a copy.
            std::string mainPath = main;
            app->setOstrelMainPath(mainPath.c_str(), pm_x32Reg);
            app->setOstrelMainPath(mainPath.c_str(), pm_x64Reg);
        }
    }
    // The payload comes first: where it cannot be written (a temporary folder that is full or
    // not writable), the run must end before the previous installation is touched.
    TextElement archivePath;
    if (!archivePath.join(privateTempPath(), "Archive.DAT") ||
        extractResource(archivePath.c_str(), MAKEINTRESOURCEA(ArchiveResource), ArchiveType,
                        MinResourceSize) != 0) {
        logLine("the payload could not be written to the temporary folder");
        if (SystemApp* app = showReport ? systemApp() : nullptr)
            app->displayError(NoPayloadText);
        return exit_NoTempFolder;
    }
    int code = checkBeforeChanging(dialog, archivePath.c_str(), showReport, unkept, refusedNotes);
    if (code != exit_Installed)
        return code;
    // Open before the engine is made, since making it removes the previous installation.
    InstallProgressDialog* progress =
        showReport ? new (std::nothrow) InstallProgressDialog(core, log) : nullptr;
    if (progress && !progress->open()) {
        progress->exit();
        progress = nullptr;
    }
    showProgress(progress, log, PreparingText);
    ToolboxInstall* engine = core->createAs<ToolboxInstall>(id_ToolboxInstall);
    InstallRun* run = getElementInterface<InstallRun>(engine, interface_InstallRun);
    if (!engine || !run) {
        logLine("the installation engine could not be made");
        if (engine)
            core->destroyAs(engine);
        if (progress)
            progress->exit();
        return exit_TargetFailed;
    }
    if (InstallListener* listener = progress ? progress : static_cast<InstallListener*>(log))
        engine->setListener(listener);
    // A run that cannot keep its journal could not undo what it began: it begins nothing, and
    // the previous installation, its record and its entry stay as they are.
    if (!run->began()) {
        engine->setListener(nullptr);
        core->destroyAs(engine);
        if (progress)
            progress->exit();
        SystemApp* app = systemApp();
        const char* toolbox = app ? app->getToolboxPath() : nullptr;
        char text[1024];
        wsprintfA(text, NotBegunText, toolbox ? toolbox : "");
        logLine(std::string("the run could not begin: ") + text);
        if (showReport && app)
            app->displayError(text, ToolboxInstallImp::reportCaption());
        return exit_NotBegun;
    }
    bool failed = false;
    bool attempted[SetupOptions::TargetCount] = {};
    bool succeeded[SetupOptions::TargetCount] = {};
    if (progress) {
        bool chosen[ToolboxInstallImp::TargetCount];
        for (int target = 0; target < ToolboxInstallImp::TargetCount; ++target)
            chosen[target] = isChosen(dialog, target) && !unkept[target];
        progress->setTotalBytes(ToolboxInstallImp::bytesToInstall(archivePath.c_str(), chosen));
        logLine("progress: " + std::to_string(progress->getTotalBytes()) + " bytes to write");
    }
    bool resourcesDone = false;
    for (int target = 1; target < SetupOptions::TargetCount; ++target) {
        if (!isChosen(dialog, target))
            continue;
        if (!resourcesDone && !unkept[target]) {
            if (engine->installResources(archivePath.c_str()) != Success) {
                logLine("the shared resources could not be installed");
                failed = true;
            }
            resourcesDone = true;
        }
        const char* name = ToolboxInstallImp::displayName(target);
        if (name && !unkept[target])
            showProgress(progress, log, std::string("Installing ") + name + "...");
        attempted[target] = true;
        // A folder reached through a link fails with its note; one that the record could not
        // keep the engine refuses by the same rule as above, before it writes anything.
        if (!refusedNotes[target].empty()) {
            run->refuseTarget(target, refusedNotes[target].c_str(), dialog->getInstallPath(target));
            failed = true;
            continue;
        }
        succeeded[target] = engine->installTarget(target, archivePath.c_str(),
                                                  dialog->getInstallPath(target)) == Success;
        failed = failed || !succeeded[target];
        if (run->wasStopped()) {
            logLine("Cancel pressed: the run stops and puts everything back");
            break;
        }
    }
    // Everything is final from here, or undone after Cancel. The uninstaller and the entry in
    // "Apps & features" are part of what the run makes final: written before it commits, and
    // undone with it, so that the entry is there before the report is.
    const bool stopped = run->wasStopped();
    const void* uninstallerBytes = nullptr;
    unsigned long uninstallerSize = 0;
    if (carriedUninstaller(&uninstallerBytes, &uninstallerSize)) {
        run->setUninstaller(uninstallerBytes, uninstallerSize);
    } else if (!stopped) {
        logLine("FAILED: the setup carries no uninstaller; the installation cannot be removed "
                "from Apps & features");
        failed = true;
    }
    // The targets this run leaves installed, for the next run to offer again: one of the run's
    // files, like the uninstaller, when it leaves anything installed.
    if (!stopped)
        writePreviousTargets(run, dialog, succeeded);
    if (progress)
        progress->setFinished();
    engine->finish();
    const bool committed = run->committed();
    if (progress)
        logLine("progress: " + std::to_string(progress->getWrittenBytes()) + " of " +
                std::to_string(progress->getTotalBytes()) + " bytes written");
    if (stopped) {
        logLine("report: " + oneLine(ToolboxInstallImp::stoppedText()));
    } else {
        for (int target = 1; target < SetupOptions::TargetCount; ++target)
            if (attempted[target])
                logLine("report: " +
                        oneLine(ToolboxInstallImp::reportLine(target, run->succeeded(target))) +
                        (run->keptPrevious(target)
                             ? " " + oneLine(ToolboxInstallImp::keptPreviousText())
                             : std::string()) +
                        (refusedNotes[target].empty() ? std::string() : " " + refusedNotes[target]));
        reportRemovedTargets(engine, dialog);
    }
    // The window stays up behind the report, so that its finished state can be seen.
    if (showReport)
        engine->displayReport();
    engine->setListener(nullptr);
    core->destroyAs(engine);
    if (progress)
        progress->exit();
    // A cancelled run changed nothing, the entry in "Apps & features" included.
    if (stopped)
        return exit_NothingChosen;
    return failed || !committed ? exit_TargetFailed : exit_Installed;
}

} // namespace QRX2
