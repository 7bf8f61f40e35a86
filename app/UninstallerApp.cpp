#include "UninstallerApp.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AppsAndFeatures.h"
#include "FilesInUse.h"
#include "QRX2_Core.h"
#include "QRX2_RecordLists.h"
#include "QRX2_SystemApp.h"
#include "QRX2_Uninstaller.h"
#include "SetupCommandLine.h"
#include "SetupLog.h"
#include "SetupSupport.h"
#include "ToolboxInstallImp.h"
#include "LinkRefusal.h"
#include "ProductScope.h"
#include "UpgradeJournal.h"
#include "qrx2_os.h"
#include "qrx2_os_windows.h"

namespace QRX2 {

const char* const RemovalCopyMarker = "-copy";

namespace {

const char* const Caption = "OstrelBox2011 Uninstall";
const char* const Question = "Remove OstrelBox2011 and all of its components?";
const char* const RemovedText = "OstrelBox2011 was removed from this computer.";
const char* const NotInstalledText = "OstrelBox2011 is not installed on this computer.";
const char* const InUseHeading = "These files are in use, so they cannot be removed:";
const char* const RecordFileName = "Uninstall.info";
// At most this many left files are named in the message box; the log names all.
const size_t MostNamedInBox = 10;

const char* const UsageText =
    "Usage: Uninstall.exe [/S] [/LOG=file]\r\n"
    "\r\n"
    "  /S\t\tremove without asking and without messages\r\n"
    "  /LOG=file\twrite what the removal did to the file\r\n"
    "  /?\t\tshow this text\r\n"
    "\r\n"
    "Exit codes:\r\n"
    "  0\tremoved\r\n"
    "  1\tsomething could not be removed (the log names it); start the removal again later\r\n"
    "  2\tnothing removed: OstrelBox2011 is not installed, or the question was answered No\r\n"
    "\t(or Cancel, while files were in use)\r\n"
    "  3\tcommand-line error\r\n"
    "  5\tno private temporary folder could be made\r\n"
    "  7\tnothing removed: files of OstrelBox2011 are in use (with /S; the log names them)\r\n";

SystemApp* systemApp() {
    Core* core = Core::getCorePointer();
    return core ? static_cast<SystemApp*>(safeElementCast(
                      static_cast<Element*>(core->getSharedPointer(id_SystemApp)), id_SystemApp))
                : nullptr;
}

bool fileExists(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool folderExists(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string withoutTrailingSeparator(std::string path) {
    while (path.size() > 3 && (path.back() == '\\' || path.back() == '/'))
        path.pop_back();
    return path;
}

std::string ownPath() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::string(path, length) : std::string();
}

// The folder part of a path, ending in a backslash.
std::string folderOf(const std::string& path) {
    size_t end = path.find_last_of("\\/");
    return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

// Whether folder (ending in a backslash) is a private folder ("QRX<n>\\") directly below the
// system temporary folder, as the program that started the copy made it.
bool isPrivateTempFolder(const std::string& folder) {
    char temp[MAX_PATH];
    DWORD length = GetTempPathA(MAX_PATH, temp);
    if (length == 0 || length >= MAX_PATH || folder.size() <= length ||
        CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, folder.c_str(), static_cast<int>(length),
                       temp, static_cast<int>(length)) != CSTR_EQUAL)
        return false;
    const std::string name = folder.substr(length);
    return name.compare(0, 3, "QRX") == 0 && name.find_first_of("\\/") == name.size() - 1;
}

class Removal {
public:
    Removal(const SetupOptions& options, bool isCopy, SetupLog* log)
        : options(options), isCopy(isCopy), log(log) {}

    int run();

private:
    void note(const std::string& text) {
        if (log && log->isOpen())
            log->line(text);
    }
    void tell(const std::string& text, bool error) {
        SystemApp* app = systemApp();
        if (options.unattended || !app)
            return;
        if (error)
            app->displayError(text.c_str(), Caption);
        else
            app->displayInfo(text.c_str(), Caption);
    }
    int nothingInstalled();
    int handOver();
    int remove(const std::string& toolbox);
    void removeMadeFolders(std::vector<std::string> folders, const std::string& toolbox);
    void deleteProgram(const std::string& program);
    void scheduleOwnDeletion();

    const SetupOptions& options;
    const bool isCopy;
    SetupLog* log;
};

int Removal::run() {
    SystemApp* app = systemApp();
    const char* toolboxText = app ? app->getToolboxPath() : nullptr;
    if (!toolboxText || !*toolboxText) {
        note("no toolbox folder (no main folder in the registry)");
        return nothingInstalled();
    }
    const std::string toolbox = toolboxText;
    note("toolbox folder: " + toolbox);
    // A setup that was killed or lost its power left a journal: until it is completed, the
    // record may name files of two versions.
    std::vector<std::string> repairs;
    const bool repaired = ToolboxInstallImp::repairJournal(&repairs);
    for (const std::string& line : repairs)
        note(line);
    if (!repaired) {
        note("the interrupted setup could not be repaired: nothing removed");
        tell("The setup was interrupted last time, and some of its changes could not be undone yet, "
             "because files are in use. Close the programs that use them and try again.",
             true);
        return removal_FilesInUse;
    }
    if (!fileExists(toolbox + RecordFileName)) {
        note("no removal record " + toolbox + RecordFileName);
        return nothingInstalled();
    }
    if (isCopy)
        return remove(toolbox);
    if (!options.unattended &&
        MessageBoxA(nullptr, Question, Caption, MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND) != IDYES) {
        note("the question was answered No: nothing removed");
        return removal_NothingRemoved;
    }
    return handOver();
}

// An entry without a record names an uninstaller with nothing to remove: it goes, so that
// "Apps & features" stops offering a product that is not there.
int Removal::nothingInstalled() {
    note(dropRemovalEntry() ? "nothing installed; no entry in Apps & features"
                            : "nothing installed; the entry in Apps & features cannot be removed");
    tell(NotInstalledText, false);
    return removal_NothingRemoved;
}

// The copy lives in this process's private temporary folder: made by this process, readable
// and writable only by SYSTEM and Administrators and held open against renaming, so that no
// other user can swap the program or plant a library beside it before it runs elevated. Its
// command line is built here from switches alone; it takes no path from it but the log's.
int Removal::handOver() {
    SystemApp* app = systemApp();
    const char* temp = app ? app->getTempPath() : nullptr;
    if (!temp || !*temp) {
        note("no private temporary folder could be made");
        tell("The removal needs a private temporary folder, and none could be made.", true);
        return removal_NoTempFolder;
    }
    const std::string program = ownPath();
    const std::string copy = std::string(temp) + UninstallerFileName;
    if (program.empty() || !os::copyFileNew(program.c_str(), copy.c_str())) {
        note("FAILED to copy the uninstaller to " + copy + ": " + SetupLog::errorText(GetLastError()));
        tell("The uninstaller could not copy itself to the temporary folder.", true);
        return removal_Incomplete;
    }
    // The copy writes to the same log through a handle it inherits: the log is opened once,
    // and never again by its path, which another user may have changed meanwhile.
    HANDLE logCopy = log ? static_cast<HANDLE>(log->inheritableCopy()) : nullptr;
    std::string arguments = RemovalCopyMarker;
    if (logCopy)
        arguments += " " + SetupLog::handleWord(logCopy);
    if (options.unattended)
        arguments += " /S";
    note("removal goes on in " + copy + " " + arguments);

    unsigned long code = removal_Incomplete;
    const bool started = setup::runAndWait(copy, arguments, temp, logCopy != nullptr, &code);
    const DWORD startError = started ? 0 : GetLastError();
    if (logCopy)
        CloseHandle(logCopy);
    if (!started) {
        note("FAILED to start " + copy + ": " + SetupLog::errorText(startError));
        tell("The uninstaller could not start its working copy.", true);
        return removal_Incomplete;
    }
    note("the copy answered " + std::to_string(code));
    return static_cast<int>(code);
}

// The folders the setup made (the record keeps those and no others), deepest first, each only
// when empty: the removal takes away what the setup added, the folders that only held folders
// and the main folder included, and leaves a folder that holds anything else.
void Removal::removeMadeFolders(std::vector<std::string> folders, const std::string& toolbox) {
    auto depth = [](const std::string& path) {
        size_t count = 0;
        for (char c : withoutTrailingSeparator(path))
            count += os::isPathSeparator(c) ? 1 : 0;
        return count;
    };
    std::stable_sort(folders.begin(), folders.end(),
                     [&](const std::string& a, const std::string& b) { return depth(a) > depth(b); });
    LinkRefusal refusal;
    for (const std::string& folder : folders) {
        if (os::samePathText(withoutTrailingSeparator(folder).c_str(),
                             withoutTrailingSeparator(toolbox).c_str()))
            continue;  // logged with the uninstaller above
        const std::string path = withoutTrailingSeparator(folder);
        if (folderExists(path) && !os::removeFolder(path.c_str()))
            continue;
        note("removed the folder " + folder);
    }
}

int Removal::remove(const std::string& toolbox) {
    // Every delete and write below goes where the record and the toolbox folder say, never
    // where a link that someone put there leads.
    LinkRefusal refusal;
    Core* core = Core::getCorePointer();
    const std::string record = toolbox + RecordFileName;
    const std::string program = toolbox + UninstallerFileName;
    Uninstaller* list = core ? core->createAs<Uninstaller>(id_Uninstaller) : nullptr;
    RecordLists* lists = getElementInterface<RecordLists>(list, interface_RecordLists);
    if (!lists || list->loadFromFile(record.c_str()) != Success) {
        if (list)
            core->destroyAs(list);
        note("FAILED to read the removal record " + record + ": nothing removed");
        tell("The removal record " + record + " cannot be read. Nothing was removed.", true);
        scheduleOwnDeletion();
        return removal_Incomplete;
    }
    // Nothing goes while a file is held: a removal that stopped half-way would leave a product
    // that neither works nor is gone. The uninstaller and the record go by their own rules.
    std::vector<std::string> removed;
    for (const std::string& path : lists->recordedFiles())
        if (lstrcmpiA(path.c_str(), record.c_str()) != 0 &&
            lstrcmpiA(path.c_str(), program.c_str()) != 0)
            removed.push_back(path);
    const InUseOutcome inUse = waitForFilesInUse(
        removed, [](const std::string&) { return std::string(); }, !options.unattended, Caption,
        InUseHeading, [this](const std::string& line) { note(line); });
    if (inUse != InUseOutcome::NoneInUse) {
        core->destroyAs(list);
        scheduleOwnDeletion();
        return inUse == InUseOutcome::Cancelled ? removal_NothingRemoved : removal_FilesInUse;
    }
    const std::vector<std::string> folders = lists->recordedFolders();
    std::vector<std::string> foldersThere;
    for (const std::string& folder : folders)
        if (folderExists(folder))
            foldersThere.push_back(folder);
    // The uninstaller and the record go only once everything else is gone: until then they are
    // what lets the user try again.
    lists->keepFiles({program, record});
    list->uninstall();
    note("removed " + std::to_string(lists->deletedFileCount()) + " files");
    std::vector<std::string> left;
    for (const std::string& path : lists->leftFiles()) {
        // Asked once more for the reason; a file let go meanwhile is simply gone.
        if (os::deleteFile(path.c_str()))
            continue;
        const DWORD error = GetLastError();
        if (!os::lastFailureWasLink() && !fileExists(path))
            continue;
        note("FAILED to remove " + path + ": " + SetupLog::errorText(error));
        left.push_back(path);
    }
    core->destroyAs(list);

    if (left.empty()) {
        note(dropRemovalEntry() ? std::string("removed HKLM\\") + RemovalEntryKey + " (32-bit view)"
                                : std::string("FAILED to remove HKLM\\") + RemovalEntryKey);
        deleteProgram(program);
        // The record goes last: while it is there, the next run still knows what to remove.
        if (!os::deleteFile(record.c_str()) && (os::lastFailureWasLink() || fileExists(record))) {
            note("FAILED to remove " + record + ": " + SetupLog::errorText(GetLastError()));
            left.push_back(record);
        } else {
            note("removed the removal record " + record);
        }
        if (os::removeFolder(withoutTrailingSeparator(toolbox).c_str()))
            note("removed the folder " + toolbox);
        else if (fileExists(program) &&
                 os::deleteAtRestart(withoutTrailingSeparator(toolbox).c_str()))
            note("the folder " + toolbox + " goes at the next restart");
        removeMadeFolders(foldersThere, toolbox);
    } else {
        // The record now lists exactly what is left, with the uninstaller and itself.
        Uninstaller* rest = core->createAs<Uninstaller>(id_Uninstaller);
        bool kept = rest != nullptr;
        if (rest) {
            for (const std::string& path : left) {
                rest->addFile(path.c_str());
                rest->addFolder(path.c_str());
            }
            for (const std::string& folder : folders)
                if (folderExists(folder))
                    rest->addFolder(folder.c_str());
            rest->addFile(program.c_str());
            rest->addFolder(program.c_str());
            rest->addFile(record.c_str());
            kept = ToolboxInstallImp::writeRecord(rest, record);
            core->destroyAs(rest);
        }
        note(kept ? "the removal record now lists the " + std::to_string(left.size()) +
                        " files left; the entry in Apps & features stays"
                  : "FAILED to rewrite the removal record " + record);
    }
    scheduleOwnDeletion();

    if (left.empty()) {
        tell(RemovedText, false);
        return removal_Done;
    }
    std::string text = "OstrelBox2011 could not be removed completely. These files are in use or "
                       "out of reach:\n";
    for (size_t i = 0; i < left.size() && i < MostNamedInBox; ++i)
        text += "\n" + left[i];
    if (left.size() > MostNamedInBox)
        text += "\n(and " + std::to_string(left.size() - MostNamedInBox) + " more)";
    text += "\n\nClose the programs that use them and start the removal again.";
    tell(text, true);
    return removal_Incomplete;
}

// The program in the toolbox folder is the one that started this copy and still waits for it,
// and Windows keeps a running program's file. It can be moved, though: into this copy's private
// folder, which goes at the next restart, so that the product's folder is gone at once. Only
// where that fails (another drive) does it wait for the restart in place.
void Removal::deleteProgram(const std::string& program) {
    if (os::deleteFile(program.c_str()) || (!os::lastFailureWasLink() && !fileExists(program))) {
        note("removed " + program);
        return;
    }
    const DWORD error = GetLastError();
    if (os::lastFailureWasLink()) {
        note("FAILED to remove " + program + ": " + SetupLog::errorText(error));
        return;
    }
    const std::string folder = folderOf(ownPath());
    const std::string parked = folder + "Uninstall.removed";
    if (isPrivateTempFolder(folder) && os::replaceFile(program.c_str(), parked.c_str())) {
        os::deleteAtRestart(parked.c_str());
        note("removed " + program + " (in use: moved to " + parked + ", which goes at the next restart)");
    } else if (os::deleteAtRestart(program.c_str())) {
        note(program + " is in use (" + SetupLog::errorText(error) + "): it goes at the next restart");
    } else {
        note("FAILED to remove " + program + ": " + SetupLog::errorText(error));
    }
}

// The copy cannot delete itself while it runs. Its folder is the private temporary folder of
// the program that started it, which deletes what it can when it ends, but not the moved file
// it runs from: Windows removes the rest at the next restart. A folder is scheduled only when
// it is such a private folder, so that a copy started by hand elsewhere never puts a real
// folder on the list.
void Removal::scheduleOwnDeletion() {
    const std::string program = ownPath();
    if (program.empty())
        return;
    if (os::deleteAtRestart(program.c_str()))
        note("scheduled for deletion at the next restart: " + program);
    const std::string folder = folderOf(program);
    if (isPrivateTempFolder(folder) &&
        os::deleteAtRestart(withoutTrailingSeparator(folder).c_str()))
        note("scheduled for deletion at the next restart: " + folder);
}

} // namespace

int runUninstaller(const char* commandLine) {
    const char* rest = commandLine ? commandLine : "";
    while (*rest == ' ' || *rest == '\t')
        ++rest;
    const size_t markerLength = std::strlen(RemovalCopyMarker);
    const bool isCopy = std::strncmp(rest, RemovalCopyMarker, markerLength) == 0 &&
                        (rest[markerLength] == '\0' || rest[markerLength] == ' ');
    if (isCopy)
        rest += markerLength;
    // Only a working copy is handed a log, by the uninstaller that started it: the word right
    // after the marker (SetupLog::handleWord).
    void* inheritedLog = nullptr;
    if (isCopy) {
        while (*rest == ' ')
            ++rest;
        const char* end = rest + std::strcspn(rest, " ");
        inheritedLog = SetupLog::handleInWord(std::string(rest, end));
        if (inheritedLog)
            rest = end;
    }

    SetupOptions options;
    std::string error;
    bool understood = parseSetupCommandLine(rest, &options, &error);
    bool setupSwitch = options.targetsGiven;
    for (const std::string& folder : options.folders)
        setupSwitch = setupSwitch || !folder.empty();
    if (understood && setupSwitch) {
        understood = false;
        error = "\"/TARGETS=\" and \"/DIR<n>=\" are switches of the setup, not of the uninstaller";
    }
    // The copy works in another folder: it is handed the log by its full path.
    std::string logPath;
    if (!options.logPath.empty()) {
        char full[MAX_PATH];
        DWORD length = GetFullPathNameA(options.logPath.c_str(), MAX_PATH, full, nullptr);
        logPath = length > 0 && length < MAX_PATH ? std::string(full, length) : options.logPath;
    }
    SetupLog log;
    if (inheritedLog)
        log.adopt(inheritedLog);
    else if (!logPath.empty() && !log.open(logPath.c_str())) {
        if (understood)
            error = "\"/LOG=" + options.logPath + "\": the log file cannot be opened (" +
                    SetupLog::errorText(GetLastError()) + ")";
        understood = false;
        logPath.clear();
    }
    auto note = [&log](const std::string& text) {
        if (log.isOpen())
            log.line(text);
    };
    note(std::string("start: OstrelBox2011 uninstaller 1.0.0.7") + (isCopy ? " (working copy)" : ""));
    note(std::string("command line: ") + (commandLine ? commandLine : ""));

    int code = removal_Done;
    SystemApp* app = systemApp();
    if (!understood) {
        note("command-line error: " + error);
        if (!options.unattended && app)
            app->displayError(("Command-line error: " + error + "\r\n\r\n" + UsageText).c_str(),
                              Caption);
        code = removal_CommandLine;
    } else if (options.usage) {
        if (!options.unattended && app)
            app->displayInfo(UsageText, Caption);
    } else {
        Removal removal(options, isCopy, &log);
        code = removal.run();
    }
    note("exit code " + std::to_string(code));
    return code;
}

} // namespace QRX2
