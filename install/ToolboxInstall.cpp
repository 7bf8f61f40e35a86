#include "ToolboxInstallImp.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CreateOnly.h"
#include "LinkRefusal.h"
#include "ProductScope.h"
#include "QRX2_Archive.h"
#include "QRX2_ArchiveEntry.h"
#include "QRX2_FileFunc.h"
#include "QRX2_String.h"
#include "QRX2_SystemApp.h"
#include "RemovablePath.h"
#include "RemovalEntry.h"
#include "UninstallerImp.h"
#include "UpgradeJournal.h"
#include "qrx2_os.h"

namespace QRX2 {

namespace {

const char* const RecordFileName = "Uninstall.info";
const char* const ResourcesFolder = "QRX2_Resources\\";
const char* const ReportCaption = "OstrelBox Installation Report";
const char* const KeptPreviousText = "The previous version was kept.\n";
const char* const StoppedText =
    "\nThe installation was cancelled. Everything is as it was before the setup started.\n";

struct Target {
    const char* archiveFolder;
    const char* name;
    const char* success;
    const char* failure;
};

// The display name, then the report's two lines.
#define QRX2_HOST_LINES(host)                                                                     \
    "OstrelBox for " host,                                                                        \
        "\nOstrelBox for " host " is successfully installed.\n"                                   \
        "The plug-in can now be found in the 'Utilities' panel.\n",                               \
        "\nThe installation of OstrelBox for " host                                               \
        " failed. Make sure that the program is closed before installing.\n"

// Releases without a build of their own take the nearest release's build.
const Target targets[ToolboxInstallImp::TargetCount] = {
    {nullptr, nullptr, nullptr, nullptr},
    {"3DSMax9\\", QRX2_HOST_LINES("3ds Max 9 - 32 bit")},
    {"3DSMax9\\", QRX2_HOST_LINES("3ds Max 2008 - 32 bit")},
    {"3DSMax2009\\", QRX2_HOST_LINES("3ds Max 2009 - 32 bit")},
    {"3DSMax2010\\", QRX2_HOST_LINES("3ds Max 2010 - 32 bit")},
    {"3DSMax2010\\", QRX2_HOST_LINES("3ds Max 2011 - 32 bit")},
    {"3DSMax9_x64\\", QRX2_HOST_LINES("3ds Max 9 - 64 bit")},
    {"3DSMax9_x64\\", QRX2_HOST_LINES("3ds Max 2008 - 64 bit")},
    {"3DSMax2009_x64\\", QRX2_HOST_LINES("3ds Max 2009 - 64 bit")},
    {"3DSMax2010_x64\\", QRX2_HOST_LINES("3ds Max 2010 - 64 bit")},
    {"3DSMax2010_x64\\", QRX2_HOST_LINES("3ds Max 2011 - 64 bit")},
    {"3DSMax9\\", QRX2_HOST_LINES("3ds Max Design 2008 - 32 bit")},
    {"3DSMax9_x64\\", QRX2_HOST_LINES("3ds Max Design 2008 - 64 bit")},
    {"3DSMax2009\\", QRX2_HOST_LINES("3ds Max Design 2009 - 32 bit")},
    {"3DSMax2009_x64\\", QRX2_HOST_LINES("3ds Max Design 2009 - 64 bit")},
    {"3DSMax2010\\", QRX2_HOST_LINES("3ds Max Design 2010 - 32 bit")},
    {"3DSMax2010_x64\\", QRX2_HOST_LINES("3ds Max Design 2010 - 64 bit")},
    {"3DSMax2010\\", QRX2_HOST_LINES("3ds Max Design 2011 - 32 bit")},
    {"3DSMax2010_x64\\", QRX2_HOST_LINES("3ds Max Design 2011 - 64 bit")},
    {"SDK\\", "Ostrel SDK",
     "\nOstrel SDK is successfully installed.\nYou need a C++ compiler to use it.\n",
     "\nThe installation of Ostrel SDK failed. Make sure that no files are in used before "
     "installing.\n"},
};

#undef QRX2_HOST_LINES

bool isSeparator(char c) { return c == '\\' || c == '/'; }

char foldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The part of name after prefix when name begins with it (ASCII case ignored), else null.
const char* afterPrefix(const char* name, const char* prefix) {
    for (; *prefix; ++name, ++prefix)
        if (!*name || foldAscii(*name) != foldAscii(*prefix))
            return nullptr;
    return name;
}

// Whether path lies below folder (a folder ending in a separator or not), ASCII case ignored.
bool liesBelow(const std::string& path, const char* folder) {
    if (!folder || !*folder)
        return false;
    std::string prefix = folder;
    while (!prefix.empty() && isSeparator(prefix.back()))
        prefix.pop_back();
    if (prefix.empty() || path.size() <= prefix.size() + 1 || !isSeparator(path[prefix.size()]))
        return false;
    return afterPrefix(path.c_str(), prefix.c_str()) != nullptr;
}

bool samePath(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (foldAscii(a[i]) != foldAscii(b[i]) && !(isSeparator(a[i]) && isSeparator(b[i])))
            return false;
    return true;
}

SystemApp* systemApp(Core* core) {
    return core ? static_cast<SystemApp*>(
                      safeElementCast(static_cast<Element*>(core->getSharedPointer(id_SystemApp)),
                                      id_SystemApp))
                : nullptr;
}

const char* toolboxPath() {
    SystemApp* app = systemApp(Core::getCorePointer());
    const char* path = app ? app->getToolboxPath() : nullptr;
    return isRemovablePath(path) ? path : nullptr;
}

// Makes what was written to disk stay there through a power cut, not only through a kill.
bool flushToDisk(const std::string& path) {
    if (!os::pathExists(path.c_str()))
        return false;
    os::FileHandle file = os::fileOpen(path.c_str(), os::fa_Write, os::fh_Sequential);
    if (!file)
        return false;
    bool flushed = os::fileFlush(file);
    return os::fileClose(file) && flushed;
}

// Where the archive writes an entry: the destination folder without its trailing separators,
// one backslash, the rest of the name. The record must name exactly that file, whatever the
// caller's folder ends with.
std::string joinedPath(const char* destination, const char* rest) {
    std::string path = destination;
    while (!path.empty() && isSeparator(path.back()))
        path.pop_back();
    path += '\\';
    path += rest;
    return path;
}

// Why a file cannot be written, as Windows tells a writer now: the archive does not hand the
// reason on. A file in use or out of reach answers its error; 0 when nothing stands in the way
// any more (a damaged entry, a disk that was full: the half-written file is gone again).
DWORD writeError(const std::string& path) {
    if (os::pathHasLink(path.c_str()))
        return os::LinkRefusedError;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return 0;
    }
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : error;
}

// The size an entry unpacks to, as its blob's header records it ("PAC\0" or "RAW\0", then the
// size, little-endian): reading it costs one small read, not an inflation. 0 when unreadable.
unsigned long long unpackedSize(HANDLE archive, unsigned offset) {
    unsigned char header[8];
    DWORD got = 0;
    LARGE_INTEGER position;
    position.QuadPart = offset;
    if (!SetFilePointerEx(archive, position, nullptr, FILE_BEGIN) ||
        !ReadFile(archive, header, sizeof header, &got, nullptr) || got != sizeof header ||
        (std::memcmp(header, "PAC", 4) != 0 && std::memcmp(header, "RAW", 4) != 0))
        return 0;
    unsigned long long size = 0;
    for (int i = 7; i >= 4; --i)
        size = size << 8 | header[i];
    return size;
}

} // namespace

const char* ToolboxInstallImp::archiveFolder(int target) {
    return target >= 0 && target < TargetCount ? targets[target].archiveFolder : nullptr;
}

const char* ToolboxInstallImp::reportLine(int target, bool succeeded) {
    if (target < 0 || target >= TargetCount)
        return nullptr;
    return succeeded ? targets[target].success : targets[target].failure;
}

const char* ToolboxInstallImp::reportCaption() { return ReportCaption; }

const char* ToolboxInstallImp::displayName(int target) {
    return target >= 0 && target < TargetCount ? targets[target].name : nullptr;
}

namespace {

// The unpacked bytes of the entries below each folder, by the extraction's choice of entries:
// an entry counts once for every folder listed that holds it.
unsigned long long unpackedBytesBelow(const char* archivePath,
                                      const std::vector<const char*>& folders) {
    Core* core = Core::getCorePointer();
    Archive* archive = core ? core->createAs<Archive>(id_Archive) : nullptr;
    if (!archive)
        return 0;
    HANDLE file = archivePath ? CreateFileA(archivePath, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                              : INVALID_HANDLE_VALUE;
    Iterator* entries = nullptr;
    if (file != INVALID_HANDLE_VALUE && archive->setOpenMode(1) == Success &&
        archive->open(archivePath) == Success)
        entries = archive->getEntryIterator(eam_ReadOnly);
    unsigned long long total = 0;
    if (entries) {
        for (entries->begin(); !entries->isEnd(); entries->next()) {
            ArchiveEntry* entry =
                static_cast<ArchiveEntry*>(safeElementCast(entries->current(), id_ArchiveEntry));
            const char* name = entry ? entry->getName() : nullptr;
            unsigned long long size = name ? unpackedSize(file, entry->getOffset()) : 0;
            for (const char* folder : folders) {
                const char* rest = name ? afterPrefix(name, folder) : nullptr;
                // The same choice of entries as the extraction makes.
                if (rest && *rest && entryNameStaysInside(rest))
                    total += size;
            }
        }
        archive->releaseEntryIterator(entries);
    }
    archive->close();
    core->destroyAs(archive);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return total;
}

// The paths the extraction of the folder below prefix writes into destination, by its rules:
// the folder's own entry and names that would leave it are never written.
std::vector<std::string> filesBelowPrefix(const char* archivePath, const char* prefix,
                                          const char* destination) {
    std::vector<std::string> paths;
    Core* core = Core::getCorePointer();
    Archive* archive = core && prefix && destination ? core->createAs<Archive>(id_Archive) : nullptr;
    if (!archive)
        return paths;
    if (archivePath && archive->setOpenMode(1) == Success && archive->open(archivePath) == Success) {
        if (Iterator* entries = archive->getEntryIterator(eam_ReadOnly)) {
            for (entries->begin(); !entries->isEnd(); entries->next()) {
                ArchiveEntry* entry = static_cast<ArchiveEntry*>(
                    safeElementCast(entries->current(), id_ArchiveEntry));
                const char* name = entry ? entry->getName() : nullptr;
                const char* rest = name ? afterPrefix(name, prefix) : nullptr;
                if (rest && *rest && entryNameStaysInside(rest))
                    paths.push_back(joinedPath(destination, rest));
            }
            archive->releaseEntryIterator(entries);
        }
        archive->close();
    }
    core->destroyAs(archive);
    return paths;
}

} // namespace

unsigned long long ToolboxInstallImp::bytesToInstall(const char* archivePath,
                                                    const bool* chosen) {
    // The folders as the installation writes them: once per target that installs one, and the
    // shared resources once.
    std::vector<const char*> folders;
    bool any = false;
    for (int target = 0; target < TargetCount; ++target) {
        if (!chosen[target])
            continue;
        any = true;
        if (const char* prefix = archiveFolder(target))
            folders.push_back(prefix);
    }
    if (any)
        folders.push_back(ResourcesFolder);
    return unpackedBytesBelow(archivePath, folders);
}

unsigned long long ToolboxInstallImp::bytesOfTarget(const char* archivePath, int target) {
    const char* prefix = archiveFolder(target);
    return prefix ? unpackedBytesBelow(archivePath, {prefix}) : 0;
}

unsigned long long ToolboxInstallImp::bytesOfResources(const char* archivePath) {
    return unpackedBytesBelow(archivePath, {ResourcesFolder});
}

std::vector<std::string> ToolboxInstallImp::plannedFiles(const char* archivePath, int target,
                                                         const char* installPath) {
    return filesBelowPrefix(archivePath, archiveFolder(target), installPath);
}

std::vector<std::string> ToolboxInstallImp::plannedResourceFiles(const char* archivePath,
                                                                 const char* toolbox) {
    return filesBelowPrefix(archivePath, ResourcesFolder, toolbox);
}

TResult ToolboxInstallImp::init() {
    for (TResult& result : results)
        result = NeutralState;
    // Whatever an earlier run left half-done is put right before this one looks at the record.
    blocked = !repairJournal(&pendingNotes);
    Core* core = Core::getCorePointer();
    uninstaller = core ? core->createAs<Uninstaller>(id_Uninstaller) : nullptr;
    // Without a record the run still installs; it just cannot be taken away again.
    if (!uninstaller)
        return Success;
    uninstaller->addReference();
    if (!blocked)
        moveAsidePrevious();
    return Success;
}

bool ToolboxInstallImp::repairJournal(std::vector<std::string>* report,
                                      std::vector<std::string>* stuck) {
    const char* toolbox = toolboxPath();
    if (!toolbox)
        return true;
    const std::string path = journalPath(toolbox);
    UpgradeJournal journal;
    bool entry = false;
    {
        LinkRefusal refusal;
        entry = UpgradeJournal::load(path, &journal) && journal.entry;
        // A save that was ended half-way leaves its new copy beside the file it was to replace:
        // only a save writes these names, and the file beside it is whole.
        for (const std::string& fresh : {path + ".new", std::string(toolbox) + RecordFileName + ".new"})
            if (os::deleteFile(fresh.c_str()) && report)
                report->push_back("removed " + fresh + ", left by a save that was ended half-way");
    }
    const bool repaired = repairInterruptedRun(path, productScope(toolbox), report, stuck);
    // The run may have ended while it wrote the entry, or just after: the entry is made to match
    // whichever record the repair left.
    if (entry) {
        std::string line;
        matchRemovalEntry(toolbox, &line);
        if (report)
            report->push_back(line);
    }
    return repaired;
}

void* ToolboxInstallImp::getInterface(InterfaceID id) {
    if (id == interface_InstallRun)
        return static_cast<InstallRun*>(this);
    if (id == interface_RemovalReport)
        return static_cast<RemovalReport*>(this);
    return nullptr;
}

const char* ToolboxInstallImp::keptPreviousText() { return KeptPreviousText; }

const char* ToolboxInstallImp::stoppedText() { return StoppedText; }

void ToolboxInstallImp::moveAsidePrevious() {
    std::string record = recordPath();
    if (record.empty())
        return;
    Core* core = Core::getCorePointer();
    UninstallerImp* previous = core ? static_cast<UninstallerImp*>(
                                          core->createAs<Uninstaller>(id_Uninstaller))
                                    : nullptr;
    if (!previous)
        return;
    previous->loadFromFile(record.c_str());
    std::vector<std::string> files = previous->recordedFiles();
    previousFolders = previous->recordedFolders();
    core->destroyAs(previous);
    // The record itself goes last, and the new one is journalled from the start: a run that
    // ends anywhere gets the previous record back with the previous files.
    // The uninstaller stays where "Apps & features" starts it, whenever the run ends: it is
    // replaced in one step when the run writes the new one, or moved aside only once the run
    // leaves nothing installed.
    const std::string program = std::string(toolboxPath() ? toolboxPath() : "") + UninstallerFileName;
    std::vector<std::string> present;
    {
        LinkRefusal refusal;
        for (const std::string& file : files) {
            if (samePath(file, record) || !os::pathExists(file.c_str()))
                continue;
            if (samePath(file, program)) {
                uninstaller->addFile(file.c_str());
                continue;
            }
            present.push_back(file);
        }
    }
    const bool recordThere = os::pathExists(record.c_str());
    // The folders earlier runs made stay the product's: the removal takes them away when they
    // are empty. The toolbox folder and those above it that are not there yet, this run makes.
    for (const std::string& folder : previousFolders)
        uninstaller->addFolder(folder.c_str());
    {
        const char* toolbox = toolboxPath();
        if (toolbox)
            noteMissingFolders(toolbox, RecordOwner);
    }
    for (const std::string& file : present)
        planAside(file, PreviousOwner, true);
    if (recordThere)
        planAside(record, RecordOwner);
    // Every save of the record writes it: whatever is at its name during the run may be ours.
    writes.push_back({record, RecordOwner, true});
    if (!saveJournal()) {
        // Nothing has been touched: the run must not begin what it could not undo.
        note("the journal could not be written in the toolbox folder; nothing is changed");
        abandonBegin();
        return;
    }
    std::vector<Owned> planned;
    planned.swap(asides);
    for (const Owned& entry : planned) {
        const std::string& file = entry.move.original;
        if (moveAside(entry)) {
            ++removedFiles;
            continue;
        }
        const bool link = os::lastFailureWasLink();
        if (!link && !os::pathExists(file.c_str()))
            continue;
        if (!link) {
            // Held, denied, or a full disk: the previous installation could not be taken aside
            // whole, so the run begins nothing and what it moved goes back.
            note("FAILED to move " + file + " of the previous installation aside; nothing is changed");
            std::vector<UpgradeJournal::Move> moved;
            for (const Owned& done : asides)
                moved.push_back(done.move);
            const JournalOutcome outcome = undoMoves(moved, {});
            tellJournal(outcome);
            if (outcome.stuck.empty()) {
                LinkRefusal refusal;
                os::deleteFile(journalPath(toolboxPath() ? toolboxPath() : "").c_str());
            }
            abandonBegin();
            return;
        }
        // What could not be moved stays recorded, so that a later run can try again.
        if (entry.owner == RecordOwner)
            continue;
        uninstaller->addFile(file.c_str());
        leftBehind.push_back({file, link ? static_cast<unsigned long>(os::LinkRefusedError) : 0UL});
    }
    if (asides.size() != planned.size())
        saveJournal();
}

void ToolboxInstallImp::abandonBegin() {
    // The toolbox folder may have been made for the journal, and a save ended half-way leaves
    // its new copy: both go again.
    {
        LinkRefusal refusal;
        os::deleteFile((journalPath(toolboxPath() ? toolboxPath() : "") + ".new").c_str());
    }
    std::vector<std::string> made;
    for (const Made& folder : madeFolders)
        made.push_back(folder.folder);
    removeMadeFolders(made);
    madeFolders.clear();
    asides.clear();
    writes.clear();
    leftBehind.clear();
    removedFiles = 0;
    blocked = true;
    beginFailed = true;
}

void ToolboxInstallImp::noteMissingFolders(std::string folder, int owner) {
    while (!folder.empty() && isSeparator(folder.back()))
        folder.pop_back();
    // Up to the first folder that is there; a drive's root always is.
    std::vector<std::string> missing;
    const unsigned int root = os::localRootLength((folder + "\\").c_str());
    while (folder.size() > root && !os::pathExists(folder.c_str())) {
        missing.push_back(folder);
        const size_t cut = folder.find_last_of("\\/");
        if (cut == std::string::npos)
            break;
        folder.erase(cut);
    }
    for (auto made = missing.rbegin(); made != missing.rend(); ++made) {
        const bool known = std::any_of(madeFolders.begin(), madeFolders.end(),
                                       [&](const Made& entry) { return samePath(entry.folder, *made); });
        if (known)
            continue;
        madeFolders.push_back({*made, owner});
        // The record keeps the folders the setup made, and only those, so that the removal
        // takes away what the setup added and nothing that was there before.
        if (uninstaller)
            uninstaller->addFolder((*made + "\\").c_str());
    }
}

void ToolboxInstallImp::planAside(const std::string& original, int owner, bool previous) {
    // A name left by an earlier run (its deletion waiting for a restart) is never reused.
    std::string aside;
    do
        aside = asideName(original, ++asideSerial);
    while (os::pathExists(aside.c_str()));
    // Read now, while the journal is still to be written: a run killed right after the move
    // must give a file its own attribute back, not the one the move put on it.
    bool hidden = false;
    os::FindData data;
    if (os::FindHandle find = os::findFirst(original.c_str(), &data)) {
        hidden = data.isHidden;
        os::findClose(find);
    }
    asides.push_back({{original, aside, hidden}, owner, previous});
}

bool ToolboxInstallImp::moveAside(Owned entry) {
    LinkRefusal refusal;
    if (!os::renameFile(entry.move.original.c_str(), entry.move.aside.c_str()))
        return false;
    os::setHidden(entry.move.aside.c_str(), true, nullptr);
    asides.push_back(entry);
    return true;
}

bool ToolboxInstallImp::saveJournal() {
    const char* toolbox = toolboxPath();
    if (!toolbox)
        return false;
    UpgradeJournal journal;
    journal.entry = entryTouched;
    for (const Owned& entry : asides)
        journal.moves.push_back(entry.move);
    for (const Written& entry : writes)
        journal.written.push_back(entry.path);
    for (const Made& made : madeFolders)
        journal.folders.push_back(made.folder);
    Core* core = Core::getCorePointer();
    if (FileFunc* files = core ? core->createAs<FileFunc>(id_FileFunc) : nullptr) {
        LinkRefusal refusal;
        files->createDirectory(journalPath(toolbox).c_str());
        core->destroyAs(files);
    }
    return journal.save(journalPath(toolbox));
}

void ToolboxInstallImp::note(const std::string& text) {
    if (listener)
        listener->journalNote(text.c_str());
    else
        pendingNotes.push_back(text);
}

void ToolboxInstallImp::tellJournal(const JournalOutcome& outcome) {
    for (const std::string& file : outcome.atRestart)
        note("left for deletion at the next restart: " + file);
    for (const std::string& file : outcome.stuck)
        note("could not be put back or removed: " + file);
}

void ToolboxInstallImp::rollBack(int owner) {
    // A blocked run changed nothing: its record in memory is empty and must not replace the one
    // on disk.
    if (blocked)
        return;
    std::vector<UpgradeJournal::Move> moves;
    std::vector<std::string> written;
    for (const Owned& entry : asides)
        if (entry.owner == owner)
            moves.push_back(entry.move);
    // Only a file the extraction reached can be this run's: one it never came to is still the
    // file that was there (a move that was planned but not made, after a failed save or a file
    // in use), and must stay.
    for (const Written& entry : writes)
        if (entry.owner == owner && entry.begun)
            written.push_back(entry.path);
    std::vector<UpgradeJournal::Move> keptAside;
    JournalOutcome outcome = undoMoves(moves, written, &keptAside);
    tellJournal(outcome);
    std::vector<std::string> made;
    for (const Made& folder : madeFolders)
        if (folder.owner == owner)
            made.push_back(folder.folder);
    removeMadeFolders(made);
    {
        // The folders that went are no longer the product's.
        std::vector<std::string> gone;
        for (const std::string& folder : made)
            if (!os::pathExists(folder.c_str()))
                gone.push_back(folder + "\\");
        if (uninstaller)
            static_cast<UninstallerImp*>(uninstaller)->forgetFolders(gone);
    }
    madeFolders.erase(std::remove_if(madeFolders.begin(), madeFolders.end(),
                                     [owner](const Made& folder) { return folder.owner == owner; }),
                      madeFolders.end());
    // The record names what is on disk now: the written files that stayed, and the previous
    // files that came back.
    std::vector<std::string> gone;
    for (Written& entry : writes) {
        if (entry.owner != owner)
            continue;
        bool putBack = false, previous = false;
        for (const Owned& move : asides)
            if (move.owner == owner && samePath(move.move.original, entry.path)) {
                putBack = true;
                previous = previous || move.previous;
            }
        if (!os::pathExists(entry.path.c_str())) {
            gone.push_back(entry.path);
        } else if (putBack || !entry.begun) {
            // The previous file, back or never moved: not this run's to record, unless the
            // previous installation's own record keeps it.
            bool left = false;
            for (const Left& file : leftBehind)
                left = left || samePath(file.path, entry.path);
            if (!(putBack && previous) && !left)
                gone.push_back(entry.path);
            entry.owner = PreviousOwner;
        } else {
            entry.owner = StuckOwner;
        }
    }
    if (uninstaller)
        static_cast<UninstallerImp*>(uninstaller)->forgetFiles(gone);
    // Moves put back are done with; one whose original name is taken, or that could not be put
    // back, goes with the other previous files at the end.
    std::vector<Owned> remaining;
    bool restoredPrevious = false;
    for (Owned& entry : asides) {
        if (entry.owner == owner) {
            bool kept = false;
            for (const UpgradeJournal::Move& move : keptAside)
                kept = kept || move.aside == entry.move.aside;
            if (!kept && !os::pathExists(entry.move.aside.c_str())) {
                if (uninstaller && entry.previous)
                    uninstaller->addFile(entry.move.original.c_str());
                restoredPrevious = restoredPrevious || entry.previous;
                continue;
            }
            entry.owner = PreviousOwner;
        }
        remaining.push_back(entry);
    }
    asides.swap(remaining);
    writes.erase(std::remove_if(writes.begin(), writes.end(),
                                [](const Written& entry) { return entry.owner == PreviousOwner; }),
                 writes.end());
    writes.erase(std::remove_if(writes.begin(), writes.end(),
                                [owner](const Written& entry) { return entry.owner == owner; }),
                 writes.end());
    if (owner > 0 && owner < TargetCount)
        previousKept[owner] = restoredPrevious;
    saveJournal();
    // The record on disk may be behind after a save that failed: once it is saved as the run now
    // stands, it covers exactly what is on disk again, and the run may go on and be made final.
    recordLost = !saveRecord(false);
}

void ToolboxInstallImp::undoAll(const char* what) {
    std::vector<UpgradeJournal::Move> moves;
    std::vector<std::string> written;
    for (const Owned& entry : asides)
        moves.push_back(entry.move);
    for (const Written& entry : writes)
        if (entry.begun)
            written.push_back(entry.path);
    JournalOutcome outcome = undoMoves(moves, written);
    tellJournal(outcome);
    std::vector<std::string> made;
    for (const Made& folder : madeFolders)
        made.push_back(folder.folder);
    removeMadeFolders(made);
    madeFolders.clear();
    LinkRefusal refusal;
    const char* toolbox = toolboxPath();
    if (outcome.stuck.empty()) {
        if (toolbox)
            os::deleteFile(journalPath(toolbox).c_str());
        // The journal kept the toolbox folder from going, when this run made it.
        removeMadeFolders(made);
        note(std::string(what) + ": " + std::to_string(outcome.removed) + " files it wrote removed, " +
             std::to_string(outcome.restored) + " files put back");
    } else {
        // The next run finishes what could not be undone now.
        note(std::string(what) + "; what could not be undone stays journalled for the next run");
    }
    asides.clear();
    writes.clear();
}

bool ToolboxInstallImp::saveFinalState() {
    if (recordLost) {
        note("the record could not be saved during the run: the run is undone");
        return false;
    }
    const char* toolbox = toolboxPath();
    const std::string program = std::string(toolbox ? toolbox : "") + UninstallerFileName;
    const bool installed = recordsAnInstalledFile(UninstallerFileName);
    for (const FinalFile& file : installed ? finalFiles : std::vector<FinalFile>()) {
        const std::string path = std::string(toolbox ? toolbox : "") + file.name;
        if (!installToolboxFile(file.name.c_str(), file.bytes.data(),
                                static_cast<unsigned long>(file.bytes.size()))) {
            note("FAILED to write " + path + "; the run is undone");
            return false;
        }
        note("written " + path + " (" + std::to_string(file.bytes.size()) + " bytes)");
    }
    if (ownProgram && installed) {
        if (!installToolboxFile(UninstallerFileName, ownProgram, ownProgramSize)) {
            note("FAILED to write " + program +
                 ": the installation could not be removed from Apps & features; the run is undone");
            return false;
        }
        note("written " + program + " (" + std::to_string(ownProgramSize) + " bytes)");
    }
    // After a failed save the record in memory names files that were never written; the one on
    // disk covers everything that was, and the run cannot be made final on it.
    if (!saveRecord(false)) {
        note("the record could not be saved: the run is undone");
        return false;
    }
    if (!ownProgram)
        return true;
    // The journal learns first that the entry changes: a run that ends while it is written
    // leaves the entry to be made to match the record by the next one.
    entryTouched = true;
    if (!saveJournal()) {
        note("the journal could not be written: the run is undone");
        return false;
    }
    std::string line;
    bool entered = false;
    if (installed) {
        const std::vector<std::string> files =
            static_cast<UninstallerImp*>(uninstaller)->recordedFiles();
        const unsigned long size = installedKiB(files.data(), static_cast<unsigned long>(files.size()));
        entered = writeRemovalEntry(toolbox, size);
        line = entered ? std::string("registered HKLM\\") + RemovalEntryKey +
                             " (32-bit view): EstimatedSize " + std::to_string(size) + " KiB"
                       : std::string("FAILED to register HKLM\\") + RemovalEntryKey +
                             " (32-bit view): the run is undone";
    } else {
        entered = dropRemovalEntry();
        line = entered ? "nothing installed: no entry in Apps & features"
                       : std::string("FAILED to remove HKLM\\") + RemovalEntryKey +
                             ": the run is undone";
        note(line);
        // Without the entry, the previous uninstaller goes with the previous installation.
        if (entered) {
            LinkRefusal refusal;
            if (os::pathExists(program.c_str())) {
                planAside(program, ResourcesOwner, true);
                entered = saveJournal();
                const Owned entry = asides.back();
                asides.pop_back();
                entered = entered && moveAside(entry);
                if (!entered)
                    note("FAILED to move " + program + " aside: the run is undone");
            }
        }
        return entered;
    }
    note(line);
    return entered;
}

void ToolboxInstallImp::matchEntryToRecord() {
    const char* toolbox = toolboxPath();
    if (!entryTouched || !toolbox)
        return;
    std::string line;
    matchRemovalEntry(toolbox, &line);
    note(line);
}

void ToolboxInstallImp::undoForFailure(const std::string& why) {
    note(why);
    // Every target that changed something gets its previous version back with the rest.
    for (int target = 1; target < TargetCount; ++target) {
        if (results[target] == NeutralState)
            continue;
        bool owned = false;
        for (const Owned& entry : asides)
            owned = owned || entry.owner == target;
        results[target] = Failed;
        previousKept[target] = previousKept[target] || owned;
    }
    undoAll("the run was undone");
    matchEntryToRecord();
}

TResult ToolboxInstallImp::finish() {
    if (finished)
        return Success;
    if (blocked || stopped) {
        finished = true;
        if (stopped) {
            undoAll("the run was stopped");
            matchEntryToRecord();
        }
        return Success;
    }
    const char* toolbox = toolboxPath();
    // Saved while the run still takes files: the uninstaller is one of them.
    const bool saved = toolbox && uninstaller && saveFinalState();
    finished = true;
    if (!toolbox || !uninstaller)
        return Success;
    if (!saved) {
        undoForFailure("the run cannot be made final: everything it changed is put back");
        return Failed;
    }
    const std::string journal = journalPath(toolbox);
    UpgradeJournal committed;
    committed.state = UpgradeJournal::Committed;
    committed.entry = entryTouched;
    for (const Owned& entry : asides)
        committed.moves.push_back(entry.move);
    // The commit: from here on the run stands, and a run that ends during the clean-up is
    // finished, not undone. Until the journal says so, it is undone.
    if (!committed.save(journal)) {
        undoForFailure("the journal could not be made final: everything the run changed is put back");
        return Failed;
    }
    madeFinal = true;
    note("the run is complete: the " + std::to_string(committed.moves.size()) +
         " files moved aside are deleted");
    // The previous record goes last, and only when every other aside file is gone: a repair
    // of what is left needs its folders.
    std::vector<UpgradeJournal::Move> others, records;
    for (const Owned& entry : asides)
        (entry.owner == RecordOwner ? records : others).push_back(entry.move);
    JournalOutcome outcome = deleteAsides(others);
    if (outcome.stuck.empty()) {
        const JournalOutcome last = deleteAsides(records);
        outcome.deleted += last.deleted;
        outcome.stuck.insert(outcome.stuck.end(), last.stuck.begin(), last.stuck.end());
        outcome.atRestart.insert(outcome.atRestart.end(), last.atRestart.begin(), last.atRestart.end());
    }
    tellJournal(outcome);
    {
        // Backwards first, so that subfolders go before their parents; then forwards for parents
        // that became empty on the way. Only empty folders go.
        LinkRefusal refusal;
        for (auto folder = previousFolders.rbegin(); folder != previousFolders.rend(); ++folder)
            os::removeFolder(folder->c_str());
        for (const std::string& folder : previousFolders)
            os::removeFolder(folder.c_str());
        // The record keeps the folders of the product that are still there.
        std::vector<std::string> gone;
        for (const std::string& folder :
             static_cast<UninstallerImp*>(uninstaller)->recordedFolders())
            if (!os::pathExists(folder.c_str()))
                gone.push_back(folder);
        if (!gone.empty()) {
            static_cast<UninstallerImp*>(uninstaller)->forgetFolders(gone);
            saveRecord(false);
        }
        if (outcome.stuck.empty())
            os::deleteFile(journal.c_str());
    }
    asides.clear();
    writes.clear();
    return Success;
}

TResult ToolboxInstallImp::exit() {
    finish();
    if (uninstaller) {
        Core* core = Core::getCorePointer();
        if (core)
            core->destroyAs(uninstaller);
        else
            uninstaller->remReference();
        uninstaller = nullptr;
    }
    return ElementImp::exit();
}

std::string ToolboxInstallImp::recordPath() {
    const char* toolbox = toolboxPath();
    return toolbox ? std::string(toolbox) + RecordFileName : std::string();
}

bool ToolboxInstallImp::saveRecord(bool makeFolder) {
    std::string record = recordPath();
    if (!uninstaller || record.empty())
        return false;
    LinkRefusal refusal;
    Core* core = Core::getCorePointer();
    if (makeFolder && core) {
        FileFunc* files = core->createAs<FileFunc>(id_FileFunc);
        if (files) {
            files->createDirectory(record.c_str());
            core->destroyAs(files);
        }
    }
    return writeRecord(uninstaller, record);
}

bool ToolboxInstallImp::writeRecord(Uninstaller* record, const std::string& path) {
    if (!record || path.empty())
        return false;
    // Written beside the record, flushed, and then put in its place in one step, so that a run
    // killed while saving, or a power cut, leaves the previous, intact record rather than a
    // torn one.
    LinkRefusal refusal;
    std::string fresh = path + ".new";
    if (record->saveToFile(fresh.c_str()) != Success || !flushToDisk(fresh)) {
        // Above all a full disk. Writing in place now would cut the good record short.
        os::deleteFile(fresh.c_str());
        return false;
    }
    if (os::replaceFile(fresh.c_str(), path.c_str()))
        return true;
    // The new copy is whole and only the rename failed: the disk has room for it in place. A
    // record behind a link is no record of ours.
    bool written = !os::lastFailureWasLink() && record->saveToFile(path.c_str()) == Success;
    os::deleteFile(fresh.c_str());
    return written;
}

ToolboxInstallImp::Extraction ToolboxInstallImp::extractFolder(const char* archivePath,
                                                               const char* destination,
                                                               const char* prefix,
                                                               const char* alsoRecord, int owner) {
    if (recordLost || blocked)
        return ex_RecordFailed;
    Core* core = Core::getCorePointer();
    Archive* archive = core ? core->createAs<Archive>(id_Archive) : nullptr;
    if (!archive)
        return ex_NoArchive;
    if (!archivePath || archive->setOpenMode(1) != Success ||
        archive->open(archivePath) != Success) {
        core->destroyAs(archive);
        return ex_NoArchive;
    }

    // Everything is recorded before anything is written: an entry that fails half-way may
    // already have left a file behind.
    struct Planned {
        unsigned position;
        std::string path;  // the entry's name when refused
        bool refused;
    };
    std::vector<Planned> planned;
    bool recorded = false;
    Iterator* entries = archive->getEntryIterator(eam_ReadOnly);
    if (entries) {
        unsigned position = 0;
        for (entries->begin(); !entries->isEnd(); entries->next(), ++position) {
            ArchiveEntry* entry =
                static_cast<ArchiveEntry*>(safeElementCast(entries->current(), id_ArchiveEntry));
            const char* name = entry ? entry->getName() : nullptr;
            const char* rest = name ? afterPrefix(name, prefix) : nullptr;
            // The folder's own entry names no file, and a name that would leave the folder is
            // never written: recording either would let the next run delete a file this run
            // never wrote.
            if (!rest || !*rest)
                continue;
            // A name that would leave the folder, or that an aside file could have, fails the
            // folder when its turn comes.
            if (!entryNameStaysInside(rest) || namesAside(rest)) {
                planned.push_back({position, name, true});
                continue;
            }
            planned.push_back({position, joinedPath(destination, rest), false});
            if (uninstaller) {
                uninstaller->addFile(planned.back().path.c_str());
                recorded = true;
            }
        }
        archive->releaseEntryIterator(entries);
    }
    if (alsoRecord && uninstaller) {
        uninstaller->addFile(alsoRecord);
        recorded = true;
    }

    // The journal learns of every file before it is written, and of every file that is there
    // already before it is moved aside; the folders that do not exist yet are the owner's to
    // take away again.
    const size_t firstAside = asides.size();
    {
        LinkRefusal refusal;
        // The destination and the folders above it that are not there yet, then each file's
        // folders below it: all of them this run makes, parents first.
        noteMissingFolders(destination, owner);
        for (const Planned& file : planned) {
            if (file.refused)
                continue;
            writes.push_back({file.path, owner});
            if (os::pathExists(file.path.c_str()))
                planAside(file.path, owner);
            noteMissingFolders(file.path.substr(0, file.path.find_last_of("\\/")), owner);
        }
    }
    Extraction result = ex_Done;
    if (!saveJournal()) {
        asides.resize(firstAside);
        note("the journal could not be written; nothing of " + std::string(destination) +
             " is changed");
        result = ex_RecordFailed;
    }
    std::vector<Owned> toMove(asides.begin() + static_cast<std::ptrdiff_t>(firstAside), asides.end());
    asides.resize(firstAside);
    // The record on disk covers every file and folder before any of them is moved or written:
    // a repair undoes only what lies in the folders the records name, and files the record does
    // not cover would stay behind for good if the run died.
    if (result == ex_Done && recorded && !saveRecord(true)) {
        recordLost = true;
        result = ex_RecordFailed;
    }
    for (const Owned& entry : toMove) {
        if (result != ex_Done)
            break;
        if (!moveAside(entry)) {
            // In use or behind a link: the target cannot be written whole.
            if (listener)
                listener->fileFailed(entry.move.original.c_str(), writeError(entry.move.original));
            result = ex_EntryFailed;
        }
    }
    if (result != ex_Done) {
        archive->close();
        core->destroyAs(archive);
        return result;
    }

    // One entry at a time, so that a listener hears of each file; after the first failure
    // nothing more of the folder is written. Nothing is written, and no folder made, where a
    // link leads: the folders may be writable by other users.
    LinkRefusal refusal;
    CreateOnly newFilesOnly;
    FileFunc* files = core->createAs<FileFunc>(id_FileFunc);
    for (const Planned& file : planned) {
        if (file.refused) {
            if (listener)
                listener->fileFailed(file.path.c_str(), ERROR_INVALID_NAME);
            result = ex_EntryFailed;
            break;
        }
        for (Written& entry : writes)
            if (entry.owner == owner && entry.path == file.path)
                entry.begun = true;
        bool folderMade = files && files->createDirectory(file.path.c_str()) == Success;
        if (folderMade && archive->extractFileAt(file.path.c_str(), file.position) == Success) {
            WIN32_FILE_ATTRIBUTE_DATA data;
            unsigned long long size = 0;
            if (GetFileAttributesExA(file.path.c_str(), GetFileExInfoStandard, &data))
                size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) |
                       data.nFileSizeLow;
            if (listener)
                listener->fileWritten(file.path.c_str(), size);
            if (listener && listener->stopRequested()) {
                stopped = true;
                result = ex_Stopped;
                break;
            }
            continue;
        }
        if (listener)
            listener->fileFailed(file.path.c_str(), writeError(file.path));
        result = ex_EntryFailed;
        break;
    }
    if (files)
        core->destroyAs(files);
    archive->close();
    core->destroyAs(archive);
    return result;
}

TResult ToolboxInstallImp::installTarget(int target, const char* archivePath,
                                         const char* installPath) {
    if (target < 0 || target >= TargetCount)
        return Failed;
    const char* prefix = archiveFolder(target);
    TResult result = Success;
    if (stopped || finished || blocked) {
        result = Failed;
    } else if (prefix) {
        // An empty or relative folder would put the files below the current folder (or the
        // root of the current drive), and the record would name different files in the next
        // run; files in a UNC folder, or below "." or "..", the next run's record loader drops.
        if (!isRemovablePath(installPath)) {
            result = Failed;
        } else {
            // The previous installation's files in this folder are this target's to put back.
            claimPrevious(installPath, target);
            const Extraction done = extractFolder(archivePath, installPath, prefix, nullptr, target);
            result = done == ex_Done ? Success : Failed;
            // A stopped run is undone whole by finish().
            if (done != ex_Done && done != ex_Stopped)
                rollBack(target);
        }
    }
    results[target] = result;
    return result;
}

TResult ToolboxInstallImp::installResources(const char* archivePath) {
    const char* toolbox = toolboxPath();
    if (!toolbox || stopped || finished || blocked)
        return Failed;
    // The record lists itself, so that the next run deletes and rewrites it.
    std::string record = recordPath();
    claimPrevious(toolbox, ResourcesOwner);
    Extraction done =
        extractFolder(archivePath, toolbox, ResourcesFolder, record.c_str(), ResourcesOwner);
    if (done == ex_NoArchive) {
        if (uninstaller)
            uninstaller->addFile(record.c_str());
        return Failed;
    }
    // A journal or record that could not be saved fails the resources as a file that could not
    // be written does: what they changed goes back.
    if (done == ex_EntryFailed || done == ex_RecordFailed)
        rollBack(ResourcesOwner);
    return done == ex_Done ? Success : Failed;
}

TResult ToolboxInstallImp::displayReport() {
    Core* core = Core::getCorePointer();
    SystemApp* app = systemApp(core);
    if (!app)
        return Failed;
    String* text = core->createAs<String>(id_String);
    if (!text)
        return Failed;
    if (stopped) {
        text->addString(StoppedText);
    } else {
        for (int target = 1; target < TargetCount; ++target)
            if (results[target] != NeutralState) {
                text->addString(reportLine(target, results[target] == Success));
                if (previousKept[target])
                    text->addString(KeptPreviousText);
                if (!notes[target].empty())
                    text->addString((notes[target] + "\n").c_str());
            }
        for (int target = 1; target < TargetCount; ++target)
            if (removedTargets[target])
                text->addString(removedLine(target).c_str());
    }
    if (!leftBehind.empty() && !stopped) {
        text->addString("\nThese files of the previous installation were not removed:\n");
        const size_t named = leftBehind.size() < 10 ? leftBehind.size() : 10;
        for (size_t i = 0; i < named; ++i)
            text->addString((leftBehind[i].path + "\n").c_str());
        if (leftBehind.size() > named)
            text->addString(("(and " + std::to_string(leftBehind.size() - named) + " more)\n").c_str());
    }
    if (!isStringEmpty(text))
        app->displayInfo(text->getString(), ReportCaption);
    core->destroyAs(text);
    return Success;
}

TResult ToolboxInstallImp::setListener(InstallListener* listener) {
    this->listener = listener;
    if (listener) {
        for (const std::string& line : pendingNotes)
            listener->journalNote(line.c_str());
        pendingNotes.clear();
        listener->previousRemoved(removedFiles);
        for (const Left& file : leftBehind)
            listener->previousLeft(file.path.c_str(), file.error);
    }
    return Success;
}

bool ToolboxInstallImp::recordsAnInstalledFile(const char* except) {
    const char* toolbox = toolboxPath();
    if (!uninstaller || !toolbox)
        return false;
    const std::string record = recordPath();
    const std::string other = std::string(toolbox) + (except ? except : "");
    LinkRefusal refusal;
    for (const std::string& path : static_cast<UninstallerImp*>(uninstaller)->recordedFiles())
        if (!samePath(path, record) && !samePath(path, other) && os::pathExists(path.c_str()))
            return true;
    return false;
}

bool ToolboxInstallImp::installToolboxFile(const char* name, const void* bytes,
                                           unsigned long size) {
    const char* toolbox = toolboxPath();
    Core* core = Core::getCorePointer();
    if (!toolbox || !name || !*name || !bytes || !uninstaller || !core || stopped || finished ||
        blocked || recordLost)
        return false;
    const std::string path = std::string(toolbox) + name;
    // Recorded before anything is written, so that the record on disk covers the file at every
    // moment; a file the record lists already is not listed twice.
    uninstaller->addFile(path.c_str());
    // A previous file of that name is this file's to put back should the write fail.
    for (Owned& entry : asides)
        if (entry.owner == PreviousOwner && samePath(entry.move.original, path))
            entry.owner = ResourcesOwner;
    {
        LinkRefusal refusal;
        if (os::pathExists(path.c_str()))
            return replaceInPlace(path, bytes, size);
    }
    const size_t firstAside = asides.size();
    writes.push_back({path, ResourcesOwner, true});
    std::vector<Owned> planned(asides.begin() + static_cast<std::ptrdiff_t>(firstAside), asides.end());
    if (!saveJournal()) {
        asides.resize(firstAside);
        writes.pop_back();
        bool there = false;
        {
            LinkRefusal refusal;
            there = os::pathExists(path.c_str());
        }
        if (!there)
            static_cast<UninstallerImp*>(uninstaller)->forgetFiles({path});
        note("the journal could not be written; " + path + " is not changed");
        return false;
    }
    asides.resize(firstAside);
    bool written = true;
    if (!planned.empty() && !moveAside(planned.front())) {
        if (listener)
            listener->fileFailed(path.c_str(), writeError(path));
        written = false;
    }
    if (written && !saveRecord(true)) {
        recordLost = true;
        written = false;
    }
    if (written) {
        FileFunc* files = core->createAs<FileFunc>(id_FileFunc);
        LinkRefusal refusal;
        // The name was cleared above: one that is taken again in between is not written into.
        CreateOnly newFileOnly;
        written = files && files->writeFile(path.c_str(), bytes, static_cast<int>(size)) == Success;
        if (files)
            core->destroyAs(files);
    }
    if (written)
        return true;
    // A torn file must not stand where the previous one stood: the part written goes and the
    // previous file comes back.
    std::vector<UpgradeJournal::Move> moves;
    for (const Owned& entry : asides)
        if (entry.owner == ResourcesOwner && samePath(entry.move.original, path))
            moves.push_back(entry.move);
    const JournalOutcome outcome = undoMoves(moves, {path});
    tellJournal(outcome);
    if (outcome.stuck.empty()) {
        asides.erase(std::remove_if(asides.begin(), asides.end(),
                                    [&](const Owned& entry) {
                                        return entry.owner == ResourcesOwner &&
                                               samePath(entry.move.original, path);
                                    }),
                     asides.end());
        writes.erase(std::remove_if(writes.begin(), writes.end(),
                                    [&](const Written& entry) { return samePath(entry.path, path); }),
                     writes.end());
        bool there = false;
        {
            LinkRefusal refusal;
            there = os::pathExists(path.c_str());
        }
        if (!there && uninstaller)
            static_cast<UninstallerImp*>(uninstaller)->forgetFiles({path});
        saveJournal();
    }
    return false;
}

// --- the targets the run removed -------------------------------------------------------------

TResult ToolboxInstallImp::reportRemoved(int target) {
    // A run that could change nothing left the previous installation as it was.
    // Nor did one that was undone.
    if (target <= 0 || target >= TargetCount || blocked || !madeFinal)
        return Failed;
    removedTargets[target] = true;
    return Success;
}

std::string ToolboxInstallImp::removedLine(int target) {
    const char* name = target > 0 ? displayName(target) : nullptr;
    return name ? std::string("\n") + name + " was removed.\n" : std::string();
}

bool ToolboxInstallImp::replaceInPlace(const std::string& path, const void* bytes,
                                       unsigned long size) {
    Core* core = Core::getCorePointer();
    FileFunc* files = core ? core->createAs<FileFunc>(id_FileFunc) : nullptr;
    if (!files)
        return false;
    auto freshName = [&]() {
        std::string name;
        do
            name = asideName(path, ++asideSerial);
        while (os::pathExists(name.c_str()));
        return name;
    };
    LinkRefusal refusal;
    const std::string fresh = freshName(), copy = freshName(), aside = freshName();
    // The new bytes and a copy of the old ones are written beside the file under names of ours
    // first; then the copy becomes the previous file's aside file, and the new file takes the
    // name in one step. At no moment is the name empty.
    writes.push_back({fresh, ResourcesOwner, true});
    writes.push_back({copy, ResourcesOwner, true});
    bool done = saveJournal();
    if (!done)
        note("the journal could not be written; " + path + " is not changed");
    done = done && saveRecord(true);
    if (done) {
        CreateOnly newFilesOnly;
        char* old = nullptr;
        unsigned oldSize = 0;
        done = files->writeFile(fresh.c_str(), bytes, static_cast<int>(size)) == Success &&
               files->readFile(path.c_str(), &old, &oldSize, 0) == Success &&
               files->writeFile(copy.c_str(), old, static_cast<int>(oldSize)) == Success;
        std::free(old);
    }
    if (done) {
        writes.push_back({path, ResourcesOwner, true});
        asides.push_back({{path, aside, false}, ResourcesOwner, true});
        done = saveJournal();
        if (!done) {
            writes.pop_back();
            asides.pop_back();
        }
    }
    done = done && os::renameFile(copy.c_str(), aside.c_str());
    if (done)
        os::setHidden(aside.c_str(), true, nullptr);
    done = done && os::replaceFile(fresh.c_str(), path.c_str());
    core->destroyAs(files);
    if (!done) {
        // The previous file is still at its name: only the run's own copies go.
        if (listener)
            listener->fileFailed(path.c_str(), writeError(path));
        os::deleteFile(fresh.c_str());
        os::deleteFile(copy.c_str());
    }
    return done;
}

void ToolboxInstallImp::refuseTarget(int target, const char* note, const char* folder) {
    if (target <= 0 || target >= TargetCount)
        return;
    results[target] = Failed;
    notes[target] = note ? note : "";
    if (blocked || stopped || finished || !folder || !*folder)
        return;
    // The previous files may lie where the folder's links lead (a folder the user once named is
    // recorded resolved) or below the folder as given: either way they are this target's, and
    // a refused target keeps its previous version as a failed one does.
    claimPrevious(folder, target);
    char resolved[MAX_PATH];
    std::string existing = folder;
    while (!existing.empty() && isSeparator(existing.back()))
        existing.pop_back();
    if (!existing.empty() && os::resolveFolder(existing.c_str(), resolved, sizeof resolved))
        claimPrevious(resolved, target);
    rollBack(target);
}

void ToolboxInstallImp::claimPrevious(const std::string& folder, int owner) {
    for (Owned& entry : asides)
        if (entry.owner == PreviousOwner && liesBelow(entry.move.original, folder.c_str()))
            entry.owner = owner;
}

} // namespace QRX2
