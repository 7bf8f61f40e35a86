#include "InstallerApp.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "InstallProgressDialog.h"
#include "AppsAndFeatures.h"
#include "QRX2_Archive.h"
#include "QRX2_ArchiveEntry.h"
#include "QRX2_BinaryStream.h"
#include "QRX2_FileDownloader.h"
#include "QRX2_GUI_ToolboxInstall.h"
#include "QRX2_PropertyReader.h"
#include "QRX2_String.h"
#include "QRX2_SystemApp.h"
#include "QRX2_SystemConf.h"
#include "QRX2_ToolboxInstall.h"
#include "GUI_ToolboxInstallImp.h"
#include "PayloadCheck.h"
#include "SetupCommandLine.h"
#include "SetupLog.h"
#include "SystemConfImp.h"
#include "ToolboxInstallImp.h"
#include "UpdateDialog.h"

namespace QRX2 {

namespace {

const int ArchiveResource = 105;
const char* const ArchiveType = "ARCHIVE";
// The build records the payload's SHA-256, as hexadecimal text, under the same number in a type
// of its own.
const char* const DigestType = "SHA256";
const char* const DamagedText = "The setup files are damaged. Please download the setup again.";
const unsigned MinResourceSize = 16;
const char* const PreparingText = "Preparing the installation...";
// This setup's version: an update must announce a later one.
const int BuiltInVersion[4] = {1, 0, 0, 7};
// The build's update server; the install property "updateserver" may name another.
const char* const DefaultUpdateServer = QRX2_UPDATE_SERVER;

SystemApp* systemApp() {
    Core* core = Core::getCorePointer();
    return core ? static_cast<SystemApp*>(safeElementCast(
                      static_cast<Element*>(core->getSharedPointer(id_SystemApp)), id_SystemApp))
                : nullptr;
}

// The private temporary folder, or null when this process could not make one: nothing may
// then be written relative to whatever the current folder happens to be.
const char* privateTempPath() {
    SystemApp* app = systemApp();
    const char* path = app ? app->getTempPath() : nullptr;
    return path && *path ? path : nullptr;
}

// A resource of this program: its bytes and size, or null.
const void* findResource(const char* name, const char* type, DWORD* size) {
    HRSRC found = FindResourceA(nullptr, name, type);
    HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    *size = bytes ? SizeofResource(nullptr, found) : 0;
    return bytes;
}

// A String element that goes back to the core when it leaves scope.
class TextElement {
public:
    TextElement() : core(Core::getCorePointer()) {
        text = core ? core->createAs<String>(id_String) : nullptr;
    }
    ~TextElement() {
        if (text)
            core->destroyAs(text);
    }
    TextElement(const TextElement&) = delete;
    TextElement& operator=(const TextElement&) = delete;

    explicit operator bool() const { return text != nullptr; }
    String* get() { return text; }
    // Sets the text to the pieces joined; false when the element is missing or a piece failed.
    bool join(const char* first, const char* second) {
        return text && first && second && text->setString(first) == Success &&
               text->addString(second) == Success;
    }
    const char* c_str() { return text ? text->getString() : nullptr; }

private:
    Core* core;
    String* text = nullptr;
};

// The release's key text for a host family, formatted as the hosts write it.
std::string hostKey(const char* family, int release, const char* localised) {
    char key[MAX_PATH];
    if (localised)
        std::snprintf(key, sizeof key, "SOFTWARE\\Autodesk\\%s\\%d.0\\%s", family, release,
                      localised);
    else
        std::snprintf(key, sizeof key, "SOFTWARE\\Autodesk\\%s\\%d.0", family, release);
    return key;
}

// The text on the parent's console, when the setup was started from one; nothing otherwise.
// A GUI program has no console of its own, and one that inherited a redirected output writes
// there instead.
void writeToParentConsole(const std::string& text) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    if (out && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN) {
        WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    HANDLE console = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (console != INVALID_HANDLE_VALUE) {
        WriteFile(console, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(console);
    }
    FreeConsole();
}

std::string versionText() {
    return std::to_string(BuiltInVersion[0]) + "." + std::to_string(BuiltInVersion[1]) + "." +
           std::to_string(BuiltInVersion[2]) + "." + std::to_string(BuiltInVersion[3]);
}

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

// The setup is a 32-bit program; a 64-bit build of it runs only on 64-bit Windows and must see
// the machine as the 32-bit program does there.
bool runningOn64BitWindows() {
    if (sizeof(void*) == 8)
        return true;
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// An "Installdir" value is the host's folder; its plug-ins live in "Plugins" below it. Hosts
// that wrote the folder without its separator still mean that folder.
void appendPluginFolder(String* folder) {
    const char* text = folder->getString();
    size_t length = text ? std::strlen(text) : 0;
    if (length > 0 && text[length - 1] != '\\' && text[length - 1] != '/')
        folder->addString("\\");
    folder->addString("Plugins\\");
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

// --- the run ------------------------------------------------------------------------------------

int InstallerApp::run(const char* commandLine, bool noUpdateCheck) {
    SetupOptions options;
    std::string error;
    bool understood = parseSetupCommandLine(commandLine, &options, &error);
    SetupLog setupLog;
    if (!options.logPath.empty() && !setupLog.open(options.logPath.c_str())) {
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
    if (code == exit_Damaged) {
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
        if (runUpdateStage() == 0) {
            logLine("handed over to the downloaded setup");
            return exit_Installed;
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
        bool chosen = false;
        for (int target = 1; target < SetupOptions::TargetCount; ++target)
            chosen = chosen || dialog->isInstallSelected(target);
        if (!chosen) {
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
        // The element is the Windows dialog of the class table. A failed check closes it if it
        // is still up; "Install" waits for the check below.
        static_cast<GUI_ToolboxInstallImp*>(dialog)->closeOnSignal(check.failedSignal());
        result = dialog->displayInstallDialog();
        if (!payloadCheckPassed(check)) {
            core->destroy(element);
            return exit_Damaged;
        }
    }
    int code = exit_NothingChosen;
    if (result != 0) {
        logLine("the dialog was left without installing");
    } else if (!haveTempFolder) {
        code = exit_NoTempFolder;
    } else {
        for (int target = 1; target < SetupOptions::TargetCount; ++target)
            if (dialog->isInstallSelected(target)) {
                const char* folder = dialog->getInstallPath(target);
                logLine("target " + std::to_string(target) + " chosen: " +
                        (folder && *folder ? folder : "(no folder)"));
            }
        code = install(dialog, !options.unattended);
    }
    core->destroy(element);
    return code;
}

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

// --- host detection -----------------------------------------------------------------------------

void InstallerApp::detectMax(SystemConf* conf, GUI_ToolboxInstall* dialog) {
    SystemConfImp* registry = static_cast<SystemConfImp*>(conf);
    const int passes = runningOn64BitWindows() ? 2 : 1;
    TextElement value;
    if (!value)
        return;
    String* text = value.get();
    for (int pass = 0; pass < passes; ++pass) {
        const bool view64 = pass == 1;
        for (int release = 6; release <= 13; ++release)
            for (const char* localised : {static_cast<const char*>(nullptr), "MAX-1:409"}) {
                const std::string key = hostKey("3dsMax", release, localised);
                registry->setKeyPath(key.c_str());
                const bool opened = registry->openKey(hive_LocalMachine, true, view64) == Success;
                const bool read = opened && registry->readString("Installdir", &text) == Success;
                logProbe(key, view64, opened, read, read ? text->getString() : nullptr);
                if (read && text->getStringLength() > 0) {
                    appendPluginFolder(text);
                    offerMaxTarget(dialog, release, text->getString(), view64);
                    text->setString("");
                }
                registry->close();
            }
    }
}

void InstallerApp::detectViz(SystemConf* conf, GUI_ToolboxInstall* dialog) {
    SystemConfImp* registry = static_cast<SystemConfImp*>(conf);
    TextElement value;
    if (!value)
        return;
    String* text = value.get();
    for (int release = 6; release <= 11; ++release)
        for (const char* localised : {static_cast<const char*>(nullptr), "VIZ-1:409"}) {
            const std::string key = hostKey("VIZ", release, localised);
            registry->setKeyPath(key.c_str());
            const bool opened = registry->openKey(hive_LocalMachine, true, false) == Success;
            const bool read = opened && registry->readString("Installdir", &text) == Success;
            logProbe(key, false, opened, read, read ? text->getString() : nullptr);
            if (read && text->getStringLength() > 0) {
                appendPluginFolder(text);
                offerVizTarget(dialog, release, text->getString());
                text->setString("");
            }
            registry->close();
        }
}

void InstallerApp::setSdkDefault(SystemConf*, GUI_ToolboxInstall* dialog) {
    SystemApp* app = systemApp();
    TextElement folder;
    if (app && folder.join(app->getOstrelMainPath(pm_Normal), "SDK\\"))
        dialog->setInstallPath(19, folder.c_str());
}

void InstallerApp::offerMaxTarget(GUI_ToolboxInstall* dialog, int release, const char* folder,
                                  bool view64) {
    int target = 0;
    if (release >= 9 && release <= 13)
        target = view64 ? release - 3 : release - 8;
    dialog->setInstallPath(target, folder);
    dialog->setInstallSelected(target, true);
}

void InstallerApp::offerVizTarget(GUI_ToolboxInstall* dialog, int release, const char* folder) {
    int target = release == 9 || release == 10 ? 11 : release == 11 ? 13 : -1;
    if (target < 0)
        return;
    dialog->setInstallPath(target, folder);
    dialog->setInstallSelected(target, true);
}

// --- resources, property files, relaunch ---------------------------------------------------------

int InstallerApp::extractResource(const char* path, const char* name, const char* type,
                                  unsigned minSize) {
    Core* core = Core::getCorePointer();
    BinaryStream* file = core ? core->createAs<BinaryStream>(id_BinaryStream) : nullptr;
    if (!file)
        return 1;
    Stream* stream = getElementInterface<Stream>(file, interface_Stream);
    if (!path || !stream || file->setFileName(path) != Success ||
        stream->setOpenMode(2) != Success || stream->open() != Success) {
        core->destroyAs(file);
        return 1;
    }
    DWORD size = 0;
    const void* bytes = findResource(name, type, &size);
    int answer = 1;
    if (bytes && size > minSize && size <= 0x7FFFFFFF &&
        stream->write(bytes, static_cast<int>(size)) == static_cast<int>(size))
        answer = 0;
    // The close cuts the file at what was written; a failed close leaves it incomplete.
    if (stream->close() != Success)
        answer = 1;
    core->destroyAs(file);
    return answer;
}

int InstallerApp::loadEmbeddedProperties() {
    TextElement path;
    if (!path.join(privateTempPath(), "install.xml"))
        return 1;
    if (extractResource(path.c_str(), "IDR_INSTALLINFO", "INSTALL", MinResourceSize) != 0)
        return 1;
    properties = readPropertyFile(path.c_str());
    return properties ? 0 : 1;
}

int InstallerApp::loadLocalProperties() {
    SystemApp* app = systemApp();
    TextElement path;
    if (!app || !path.join(app->getApplicationPath(), "install.xml"))
        return 1;
    properties = readPropertyFile(path.c_str());
    return properties ? 0 : 1;
}

PropertySet* InstallerApp::readPropertyFile(const char* path) {
    Core* core = Core::getCorePointer();
    PropertyReader* reader = core ? core->createAs<PropertyReader>(id_PropertyReader) : nullptr;
    if (!reader)
        return nullptr;
    PropertySet* set = nullptr;
    reader->readXMLFile(path, &set);
    core->destroyAs(reader);
    return set;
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
