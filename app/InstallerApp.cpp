#include "InstallerApp.h"

#include <windows.h>

#include <cstdint>
#include <string>

#include "QRX2_GUI_CloseSignal.h"
#include "QRX2_GUI_ToolboxInstall.h"
#include "QRX2_SystemApp.h"
#include "QRX2_SystemConf.h"
#include "PayloadCheck.h"
#include "SetupCommandLine.h"
#include "SetupLog.h"
#include "SetupSupport.h"

namespace QRX2 {

using namespace setup;

namespace {

const char* const DamagedText = "The setup files are damaged. Please download the setup again.";

} // namespace

int InstallerApp::run(const char* commandLine, bool noUpdateCheck) {
    SetupOptions options;
    std::string error;
    bool understood = parseSetupCommandLine(commandLine, &options, &error);
    SetupLog setupLog;
    if (options.handedOver && options.logHandle) {
        // A setup that took another's run over writes on in that run's log, through the handle
        // it was handed, never by opening a file of that name.
        setupLog.adopt(reinterpret_cast<void*>(static_cast<uintptr_t>(options.logHandle)));
    } else if (!options.logPath.empty() && !setupLog.open(options.logPath.c_str())) {
        const DWORD reason = GetLastError();
        if (understood)
            error = "\"/LOG=" + options.logPath + "\": the log file cannot be opened (" +
                    SetupLog::errorText(reason) + ")";
        understood = false;
    }
    log = setupLog.isOpen() ? &setupLog : nullptr;
    logLine("start: OstrelBox2011 setup " + versionText());
    logLine(std::string("command line: ") + (commandLine ? commandLine : ""));

    int code = exit_Installed;
    if (!understood) {
        code = exit_CommandLine;
        logLine("command-line error: " + error);
        const std::string text = "Command-line error: " + error + "\r\n\r\n" + setupUsageText();
        writeToParentConsole(text);
        SystemApp* app = systemApp();
        if (!options.unattended && app)
            app->displayError(text.c_str());
    } else if (options.usage) {
        logLine("usage text shown");
        SystemApp* app = systemApp();
        if (options.unattended)
            writeToParentConsole(setupUsageText());
        else if (app)
            app->displayInfo(setupUsageText(), "OstrelBox2011 Setup");
    } else {
        code = runSetup(options, noUpdateCheck);
    }
    logLine("exit code " + std::to_string(code));
    log = nullptr;
    // The new setup's answer stands as it is: it was given the same switches.
    if (handedOver)
        return code;
    // An interactive run keeps answering 0, unless a script asked for a log to check it by.
    if (!options.unattended && !setupLog.isOpen() && code != exit_CommandLine)
        return exit_Installed;
    return code;
}

int InstallerApp::runSetup(const SetupOptions& options, bool noUpdateCheck) {
    if (!Core::getCorePointer())
        return exit_TargetFailed;
    // A damaged setup must not touch the machine, not even to remove the previous installation.
    // The digest is worked out on a thread of its own while the dialog comes up, and waited for
    // before the first step that could change anything: the update stage, any step that ends
    // the run, and the installation itself. A run without the dialog waits for it first.
    PayloadCheck check;
    startPayloadCheck(check);
    const int code = options.unattended && !payloadCheckPassed(check)
                         ? exit_Damaged
                         : runChecked(options, noUpdateCheck, check);
    if (code == exit_Damaged && !handedOver) {
        SystemApp* app = systemApp();
        if (!options.unattended && app)
            app->displayError(DamagedText);
    }
    return code;
}

int InstallerApp::runChecked(const SetupOptions& options, bool noUpdateCheck,
                             PayloadCheck& check) {
    Core* core = Core::getCorePointer();
    // The install property file is not covered by the digest and gives the dialog its caption:
    // it may be read before the check is through.
    if (loadEmbeddedProperties() != 0)
        loadLocalProperties();
    // Without a private folder there is nowhere safe to download to or to unpack the payload.
    const char* tempFolder = privateTempPath();
    const bool haveTempFolder = tempFolder != nullptr;
    logLine(haveTempFolder ? std::string("private temporary folder: ") + tempFolder
                           : std::string("no private temporary folder could be made"));
    if (!haveTempFolder && options.unattended)
        return exit_NoTempFolder;
    if (options.unattended || noUpdateCheck) {
        logLine(options.unattended ? "update check skipped (/S)"
                                   : "update check skipped (-nocheck)");
    } else if (haveTempFolder) {
        if (!payloadCheckPassed(check))
            return exit_Damaged;
        logLine("update check");
        int newSetupCode = exit_Installed;
        if (runUpdateStage(options, &newSetupCode) == 0) {
            handedOver = true;
            return newSetupCode;
        }
        logLine("no update taken; this setup goes on");
    }

    Element* element = core->create(id_GUI_ToolboxInstall);
    GUI_ToolboxInstall* dialog =
        getElementInterface<GUI_ToolboxInstall>(element, interface_GUI_ToolboxInstall);
    if (!dialog) {
        core->destroy(element);
        if (!payloadCheckPassed(check))
            return exit_Damaged;
        logLine("the installation dialog could not be made");
        return exit_TargetFailed;
    }
    if (SystemConf* conf = core->createAs<SystemConf>(id_SystemConf)) {
        detectMax(conf, dialog);
        detectViz(conf, dialog);
        setSdkDefault(conf, dialog);
        core->destroyAs(conf);
    }
    presetPreviousTargets(dialog, check);
    if (options.targetsGiven)
        for (int target = 0; target < SetupOptions::TargetCount; ++target)
            dialog->setInstallSelected(target, options.targets[target]);
    for (int target = 1; target < SetupOptions::TargetCount; ++target) {
        if (options.folders[target].empty())
            continue;
        if (!dialog->isInstallSelected(target)) {
            if (!payloadCheckPassed(check)) {
                core->destroy(element);
                return exit_Damaged;
            }
            const std::string error = "\"/DIR" + std::to_string(target) + "=\": target " +
                                      std::to_string(target) + " is not chosen";
            logLine("command-line error: " + error);
            writeToParentConsole("Command-line error: " + error + "\r\n");
            SystemApp* app = systemApp();
            if (!options.unattended && app)
                app->displayError(("Command-line error: " + error).c_str());
            core->destroy(element);
            return exit_CommandLine;
        }
        dialog->setInstallPath(target, options.folders[target].c_str());
    }

    int result = 0;
    if (options.unattended) {
        if (!anyChosen(dialog)) {
            logLine("nothing to install: no target chosen and none detected");
            core->destroy(element);
            return exit_NothingChosen;
        }
    } else {
        if (properties) {
            const char* caption = nullptr;
            Property* property = properties->findProperty("caption");
            if (property && property->getString(&caption) == 0 && caption)
                dialog->setCaption(caption);
        }
        // A check that has already failed shows no dialog at all.
        if (check.hasFailed()) {
            core->destroy(element);
            return exit_Damaged;
        }
        // A failed check closes the dialog if it is still up; "Install" waits for the check
        // below.
        if (GUI_CloseSignal* closing =
                getElementInterface<GUI_CloseSignal>(element, interface_GUI_CloseSignal))
            closing->closeOnSignal(check.failedSignal());
        result = dialog->displayInstallDialog();
        if (!payloadCheckPassed(check)) {
            core->destroy(element);
            return exit_Damaged;
        }
    }
    int code = exit_NothingChosen;
    if (result != 0) {
        logLine("the dialog was left without installing");
    } else if (!anyChosen(dialog)) {
        // "Install" with nothing ticked, or only a host release that has no target of its own.
        logLine("nothing to install: no target chosen");
    } else if (!haveTempFolder) {
        code = exit_NoTempFolder;
    } else {
        for (int target = 1; target < SetupOptions::TargetCount; ++target)
            if (isChosen(dialog, target)) {
                const char* folder = dialog->getInstallPath(target);
                logLine("target " + std::to_string(target) + " chosen: " +
                        (folder && *folder ? folder : "(no folder)"));
            }
        code = install(dialog, !options.unattended);
    }
    core->destroy(element);
    return code;
}

void InstallerApp::logLine(const std::string& text) {
    if (log)
        log->line(text);
}

void InstallerApp::logProbe(const std::string& key, bool view64, bool opened, bool read,
                            const char* value) {
    if (!log)
        return;
    std::string line = "registry HKLM\\" + key + (view64 ? " (64-bit view): " : " (32-bit view): ");
    if (!opened)
        line += "no key";
    else if (!read || !value || !*value)
        line += "no Installdir value";
    else
        line += std::string("Installdir = ") + value;
    logLine(line);
}

bool InstallerApp::isPayloadIntact() {
    DWORD size = 0, recordedSize = 0;
    const void* payload = findResource(MAKEINTRESOURCEA(ArchiveResource), ArchiveType, &size);
    const char* recorded = static_cast<const char*>(
        findResource(MAKEINTRESOURCEA(ArchiveResource), DigestType, &recordedSize));
    return payloadMatches(payload, size, recorded, recordedSize);
}

void InstallerApp::startPayloadCheck(PayloadCheck& check) {
    DWORD size = 0, recordedSize = 0;
    const void* payload = findResource(MAKEINTRESOURCEA(ArchiveResource), ArchiveType, &size);
    const char* recorded = static_cast<const char*>(
        findResource(MAKEINTRESOURCEA(ArchiveResource), DigestType, &recordedSize));
    // The outcome goes to the log when it is known, whatever the run is doing then.
    check.start(payload, size, recorded, recordedSize, [](bool passed, void* self) {
        static_cast<InstallerApp*>(self)->logLine(
            passed ? "payload check passed" : "payload check failed: the setup is damaged");
    }, this);
}

bool InstallerApp::payloadCheckPassed(PayloadCheck& check) { return check.passed(); }

} // namespace QRX2
