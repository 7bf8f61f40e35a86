#include "ToolboxInstallImp.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "LinkRefusal.h"
#include "QRX2_Archive.h"
#include "QRX2_ArchiveEntry.h"
#include "QRX2_FileFunc.h"
#include "QRX2_String.h"
#include "QRX2_SystemApp.h"
#include "RemovablePath.h"
#include "UninstallerImp.h"
#include "qrx2_os.h"

namespace QRX2 {

namespace {

const char* const RecordFileName = "Uninstall.info";
const char* const ResourcesFolder = "QRX2_Resources\\";
const char* const ReportCaption = "OstrelBox Installation Report";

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
    Core* core = Core::getCorePointer();
    uninstaller = core ? core->createAs<Uninstaller>(id_Uninstaller) : nullptr;
    // Without a record the run still installs; it just cannot be taken away again.
    if (!uninstaller)
        return Success;
    uninstaller->addReference();
    std::string record = recordPath();
    if (!record.empty()) {
        UninstallerImp* previous = static_cast<UninstallerImp*>(uninstaller);
        previous->loadFromFile(record.c_str());
        previous->uninstall();
        removedFiles = previous->deletedFileCount();
        // What could not be removed stays recorded, so that a later run can try again.
        const std::vector<std::string>& files = previous->leftFiles();
        const std::vector<UninstallerImp::LeftReason>& reasons = previous->leftReasons();
        for (size_t i = 0; i < files.size(); ++i) {
            uninstaller->addFile(files[i].c_str());
            uninstaller->addFolder(files[i].c_str());
            leftBehind.push_back({files[i], reasons[i] == UninstallerImp::LeftBehindLink
                                                ? static_cast<unsigned long>(os::LinkRefusedError)
                                                : 0UL});
        }
    }
    return Success;
}

TResult ToolboxInstallImp::exit() {
    if (uninstaller) {
        // After a failed save the record in memory names files that were never written; the
        // one on disk covers everything that was.
        if (!recordLost)
            saveRecord(false);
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
                                                               const char* alsoRecord) {
    if (recordLost)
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
            // A name that would leave the folder fails the folder when its turn comes.
            if (!entryNameStaysInside(rest)) {
                planned.push_back({position, name, true});
                continue;
            }
            planned.push_back({position, joinedPath(destination, rest), false});
            if (uninstaller) {
                uninstaller->addFile(planned.back().path.c_str());
                uninstaller->addFolder(planned.back().path.c_str());
                recorded = true;
            }
        }
        archive->releaseEntryIterator(entries);
    }
    if (alsoRecord && uninstaller) {
        uninstaller->addFile(alsoRecord);
        recorded = true;
    }
    // Files the record on disk does not cover would stay behind for good if the run died.
    if (recorded && !saveRecord(true)) {
        recordLost = true;
        archive->close();
        core->destroyAs(archive);
        return ex_RecordFailed;
    }

    // One entry at a time, so that a listener hears of each file; after the first failure
    // nothing more of the folder is written. Nothing is written, and no folder made, where a
    // link leads: the folders may be writable by other users.
    LinkRefusal refusal;
    Extraction result = ex_Done;
    FileFunc* files = core->createAs<FileFunc>(id_FileFunc);
    for (const Planned& file : planned) {
        if (file.refused) {
            if (listener)
                listener->fileFailed(file.path.c_str(), ERROR_INVALID_NAME);
            result = ex_EntryFailed;
            break;
        }
        bool folderMade = files && files->createDirectory(file.path.c_str()) == Success;
        if (folderMade && archive->extractFileAt(file.path.c_str(), file.position) == Success) {
            WIN32_FILE_ATTRIBUTE_DATA data;
            unsigned long long size = 0;
            if (GetFileAttributesExA(file.path.c_str(), GetFileExInfoStandard, &data))
                size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) |
                       data.nFileSizeLow;
            if (listener)
                listener->fileWritten(file.path.c_str(), size);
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
    if (prefix) {
        // An empty or relative folder would put the files below the current folder (or the
        // root of the current drive), and the record would name different files in the next
        // run; files in a UNC folder, or below "." or "..", the next run's record loader drops.
        if (!isRemovablePath(installPath))
            result = Failed;
        else
            result = extractFolder(archivePath, installPath, prefix, nullptr) == ex_Done ? Success
                                                                                          : Failed;
    }
    results[target] = result;
    return result;
}

TResult ToolboxInstallImp::installResources(const char* archivePath) {
    const char* toolbox = toolboxPath();
    if (!toolbox)
        return Failed;
    // The record lists itself, so that the next run deletes and rewrites it.
    std::string record = recordPath();
    Extraction done = extractFolder(archivePath, toolbox, ResourcesFolder, record.c_str());
    if (done == ex_NoArchive) {
        if (uninstaller)
            uninstaller->addFile(record.c_str());
        return Failed;
    }
    return done == ex_RecordFailed ? Failed : Success;
}

TResult ToolboxInstallImp::displayReport() {
    Core* core = Core::getCorePointer();
    SystemApp* app = systemApp(core);
    if (!app)
        return Failed;
    String* text = core->createAs<String>(id_String);
    if (!text)
        return Failed;
    for (int target = 1; target < TargetCount; ++target)
        if (results[target] != NeutralState) {
            text->addString(reportLine(target, results[target] == Success));
            if (!notes[target].empty())
                text->addString((notes[target] + "\n").c_str());
        }
    if (!leftBehind.empty()) {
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
        listener->previousRemoved(removedFiles);
        for (const Left& file : leftBehind)
            listener->previousLeft(file.path.c_str(), file.error);
    }
    return Success;
}

void ToolboxInstallImp::failTarget(int target, const std::string& note) {
    if (target <= 0 || target >= TargetCount)
        return;
    results[target] = Failed;
    notes[target] = note;
}

} // namespace QRX2
