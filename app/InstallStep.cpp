// The install step: the previous installation removed, the chosen targets written, the report.

#include "InstallerApp.h"

#include <new>
#include <string>

#include "AppsAndFeatures.h"
#include "InstallProgressDialog.h"
#include "QRX2_GUI_ToolboxInstall.h"
#include "QRX2_SystemApp.h"
#include "QRX2_ToolboxInstall.h"
#include "SetupCommandLine.h"
#include "SetupLog.h"
#include "SetupSupport.h"
#include "ToolboxInstallImp.h"

namespace QRX2 {

using namespace setup;

namespace {

const char* const PreparingText = "Preparing the installation...";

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

} // namespace

int InstallerApp::install(GUI_ToolboxInstall* dialog, bool showReport) {
    Core* core = Core::getCorePointer();
    if (SystemApp* app = systemApp()) {
        const char* main = app->getOstrelMainPath(pm_Normal);
        if (main) {
            // The registry modes recompute the paths from their argument: keep a copy.
            std::string mainPath = main;
            app->setOstrelMainPath(mainPath.c_str(), pm_x32Reg);
            app->setOstrelMainPath(mainPath.c_str(), pm_x64Reg);
        }
    }
    // Open before the engine is made, since making it removes the previous installation.
    InstallProgressDialog* progress =
        showReport ? new (std::nothrow) InstallProgressDialog(core, log) : nullptr;
    if (progress && !progress->open()) {
        progress->exit();
        progress = nullptr;
    }
    showProgress(progress, log, PreparingText);
    ToolboxInstall* engine = core->createAs<ToolboxInstall>(id_ToolboxInstall);
    if (!engine) {
        logLine("the installation engine could not be made");
        if (progress)
            progress->exit();
        return exit_TargetFailed;
    }
    if (InstallListener* listener = progress ? progress : static_cast<InstallListener*>(log))
        engine->setListener(listener);
    bool failed = false;
    bool attempted[SetupOptions::TargetCount] = {};
    bool succeeded[SetupOptions::TargetCount] = {};
    TextElement archivePath;
    if (archivePath.join(privateTempPath(), "Archive.DAT") &&
        extractResource(archivePath.c_str(), MAKEINTRESOURCEA(ArchiveResource), ArchiveType,
                        MinResourceSize) == 0) {
        if (progress) {
            bool chosen[ToolboxInstallImp::TargetCount];
            for (int target = 0; target < ToolboxInstallImp::TargetCount; ++target)
                chosen[target] = dialog->isInstallSelected(target);
            progress->setTotalBytes(
                ToolboxInstallImp::bytesToInstall(archivePath.c_str(), chosen));
            logLine("progress: " + std::to_string(progress->getTotalBytes()) + " bytes to write");
        }
        bool resourcesDone = false;
        for (int target = 0; target < 20; ++target) {
            if (!dialog->isInstallSelected(target))
                continue;
            if (!resourcesDone) {
                if (engine->installResources(archivePath.c_str()) != Success) {
                    logLine("the shared resources could not be installed");
                    failed = true;
                }
                resourcesDone = true;
            }
            if (const char* name = ToolboxInstallImp::displayName(target))
                showProgress(progress, log, std::string("Installing ") + name + "...");
            attempted[target] = true;
            succeeded[target] = engine->installTarget(target, archivePath.c_str(),
                                                      dialog->getInstallPath(target)) == Success;
            failed = failed || !succeeded[target];
        }
    } else {
        logLine("the payload could not be written to the temporary folder");
        failed = true;
    }
    if (progress)
        logLine("progress: " + std::to_string(progress->getWrittenBytes()) + " of " +
                std::to_string(progress->getTotalBytes()) + " bytes written");
    for (int target = 1; target < SetupOptions::TargetCount; ++target)
        if (attempted[target])
            logLine("report: " +
                    oneLine(ToolboxInstallImp::reportLine(target, succeeded[target])));
    // The window stays up behind the report, so that its finished state can be seen.
    if (showReport)
        engine->displayReport();
    engine->setListener(nullptr);
    core->destroyAs(engine);
    if (progress)
        progress->exit();
    const bool registered = registerForRemoval(log);
    return failed || !registered ? exit_TargetFailed : exit_Installed;
}

} // namespace QRX2
