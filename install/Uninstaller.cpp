#include "UninstallerImp.h"

#include <cstdlib>
#include <cstring>

#include "LinkRefusal.h"
#include "QRX2_BinaryStream.h"
#include "QRX2_FileFunc.h"
#include "QRX2_FilePath.h"
#include "QRX2_IO.h"
#include "QRX2_MemoryStream.h"
#include "QRX2_String.h"
#include "QRX2_StringUtil.h"
#include "RemovablePath.h"
#include "StringImp.h"
#include "qrx2_os.h"

namespace QRX2 {

namespace {

// A path record counts its bytes, terminator included, in 16 bits. Longer paths are never
// recorded: saved anyway, they would leave a record that reads back as garbage.
const size_t MaxRecordBytes = 0xFFFF;

// The smallest path record: its byte count alone.
const unsigned int MinRecordBytes = 2;

const char* pathOf(Element* element) {
    return getString(static_cast<String*>(safeElementCast(element, id_String)));
}

ElementContainer* createList(Core* core) {
    ElementContainer* list = core ? core->createAs<ElementContainer>(id_ElementContainer) : nullptr;
    return elementAddRef(list);
}

void releaseList(ElementContainer*& list) {
    if (list) {
        ElementContainer* released = list;
        list = nullptr;
        released->remReference();
    }
}

void emptyList(ElementContainer* list) {
    if (list)
        list->getIterator(eam_EraseAll, nullptr);
}

// Appends path to list unless an entry equal to it without regard to case is already there.
TResult recordOnce(ElementContainer* list, const char* path) {
    if (!list)
        return Failed;
    if (!path || !*path || std::strlen(path) + 1 > MaxRecordBytes)
        return Failed;
    Core* core = Core::getCorePointer();
    StringUtil* util = core ? core->createAs<StringUtil>(id_StringUtil) : nullptr;
    if (!util)
        return Failed;
    Iterator* it = list->getIterator(eam_ReadAndWrite, nullptr);
    if (!it) {
        core->destroyAs(util);
        return Failed;
    }

    bool present = false;
    for (it->begin(); !present && !it->isEnd(); it->next()) {
        const char* text = pathOf(it->current());
        present = text && util->compareNoCase(text, path) == 0;
    }

    TResult result = Success;
    if (!present) {
        String* entry = core->createAs<String>(id_String);
        if (!entry || entry->setString(path) != Success || it->append(entry) != Success) {
            core->destroyAs(entry);
            result = Failed;
        }
    }
    list->releaseIterator(it);
    core->destroyAs(util);
    return result;
}

// Replaces the list with the next count-prefixed run of path records. The record may be damaged:
// the count is bounded by the bytes left, and a path whose text runs past the end of the data is
// dropped and sets dataEnded, after which nothing more is read (also no later count).
TResult readList(ElementContainer* list, Stream* stream, bool& dataEnded) {
    if (!list)
        return Failed;
    emptyList(list);
    Iterator* it = list->getIterator(eam_ReadAndWrite, nullptr);
    if (!it)
        return Failed;
    Core* core = Core::getCorePointer();

    unsigned int count = 0;
    if (!dataEnded) {
        int rawCount = 0;  // stays 0 when the data has run out
        stream->readInt(&rawCount);
        count = static_cast<unsigned int>(rawCount);
        unsigned int most = streamBytesLeft(stream) / MinRecordBytes;
        if (count > most)
            count = most;
    }

    TResult result = Success;
    for (unsigned int i = 0; i < count; ++i) {
        // Records shorter than they claimed leave less data than the count promised; an entry
        // conjured from nothing would only be an empty path.
        if (streamBytesLeft(stream) < MinRecordBytes)
            break;
        String* entry = core ? core->createAs<String>(id_String) : nullptr;
        IO* io = getElementInterface<IO>(entry, interface_IO);
        if (!io) {
            if (core)
                core->destroyAs(entry);
            result = Failed;
            break;
        }
        // A cut-off path must not be kept: its beginning may name some other file.
        if (io->load(stream, 0) != Success) {
            core->destroyAs(entry);
            dataEnded = true;
            break;
        }
        // A record is outside input: a relative, UNC or device path, or one with "." or ".."
        // components, could name anything, so such entries are dropped.
        if (!isRemovablePath(getString(static_cast<String*>(entry)))) {
            core->destroyAs(entry);
            continue;
        }
        if (it->append(entry) != Success) {
            core->destroyAs(entry);
            result = Failed;
            break;
        }
    }
    list->releaseIterator(it);
    return result;
}

// Writes the count and every path record of list; expected grows by the bytes that should have
// arrived, so that a write lost to a full memory block shows up.
bool writeList(ElementContainer* list, Stream* stream, long long& expected) {
    Iterator* it = list ? list->getIterator(eam_ReadOnly, nullptr) : nullptr;
    if (!it)
        return false;
    stream->writeInt(static_cast<int>(it->getCount()));
    expected += 4;
    bool ok = true;
    for (it->begin(); ok && !it->isEnd(); it->next()) {
        Element* entry = it->current();
        IO* io = getElementInterface<IO>(entry, interface_IO);
        ok = io && io->save(stream, 0) == Success;
        const char* text = pathOf(entry);
        expected += MinRecordBytes + (text ? std::strlen(text) + 1 : 0);
    }
    list->releaseIterator(it);
    return ok;
}

// Removal only ever succeeds for an empty folder, which is exactly the folder to remove.
void removeFolder(FileFunc* fileFunc, Element* entry) {
    const char* folder = pathOf(entry);
    if (folder && *folder && fileFunc->directoryExists(folder) == Success)
        fileFunc->removeDirectory(folder);
}

} // namespace

TResult UninstallerImp::init() {
    Core* core = Core::getCorePointer();
    fileList = createList(core);
    folderList = createList(core);
    return fileList && folderList ? Success : Failed;
}

TResult UninstallerImp::exit() {
    releaseList(fileList);
    releaseList(folderList);
    return ElementImp::exit();
}

void* UninstallerImp::getInterface(InterfaceID id) {
    return id == interface_RecordLists ? static_cast<RecordLists*>(this) : nullptr;
}

TResult UninstallerImp::addFile(const char* path) { return recordOnce(fileList, path); }

TResult UninstallerImp::addFolder(const char* path) {
    if (!folderList || !path)
        return Failed;
    Core* core = Core::getCorePointer();
    FilePath* filePath = core ? core->createAs<FilePath>(id_FilePath) : nullptr;
    if (!filePath)
        return Failed;
    filePath->setFullPath(path);
    filePath->setFileName(nullptr);
    const char* folder = filePath->getFullPath();
    // A bare file name has no folder of its own that could ever be removed.
    TResult result = folder && *folder ? recordOnce(folderList, folder) : Success;
    core->destroyAs(filePath);
    return result;
}

TResult UninstallerImp::loadFromFile(const char* fileName) {
    recordFile = fileName ? fileName : "";
    Core* core = Core::getCorePointer();
    BinaryStream* file = core ? core->createAs<BinaryStream>(id_BinaryStream) : nullptr;
    Stream* stream = getElementInterface<Stream>(file, interface_Stream);
    if (!stream || file->setFileName(fileName) != Success || stream->setOpenMode(som_Read) != Success ||
        stream->open() != Success) {
        if (core)
            core->destroyAs(file);
        return Failed;
    }

    int version = 0;  // an empty file reads as version 0 with no entries
    stream->readInt(&version);
    TResult result = Failed;
    // Records of a later format are left alone; their layout is unknown.
    if (version <= 0) {
        bool dataEnded = false;
        TResult files = readList(fileList, stream, dataEnded);
        TResult folders = readList(folderList, stream, dataEnded);
        result = files == Success && folders == Success ? Success : Failed;
    }
    stream->close();
    core->destroyAs(file);
    return result;
}

// The record is saved again every time the installation records something, so it is built in
// memory and written with a single write: many small writes per save would add up, and a crash
// halfway through one would leave a mixture of the old and the new record.
TResult UninstallerImp::saveToFile(const char* fileName) {
    Core* core = Core::getCorePointer();
    if (!core || !fileName)
        return Failed;
    MemoryStream* memory = core->createAs<MemoryStream>(id_MemoryStream);
    Stream* stream = getElementInterface<Stream>(memory, interface_Stream);
    if (!stream) {
        core->destroyAs(memory);
        return Failed;
    }

    long long expected = 4;
    stream->writeInt(0);  // version
    bool ok = writeList(fileList, stream, expected) && writeList(folderList, stream, expected);
    int size = 0;
    ok = ok && stream->getSize(&size) == Success && size == expected;

    char* bytes = ok ? static_cast<char*>(std::malloc(static_cast<size_t>(size))) : nullptr;
    ok = bytes && stream->setPosition(0) == Success && stream->read(bytes, size) == size;
    core->destroyAs(memory);

    FileFunc* fileFunc = ok ? core->createAs<FileFunc>(id_FileFunc) : nullptr;
    // writeFile cuts the file after the last byte, so a shorter record leaves no old tail.
    TResult result = fileFunc && fileFunc->writeFile(fileName, bytes, size) == Success ? Success : Failed;
    core->destroyAs(fileFunc);
    std::free(bytes);
    return result;
}

namespace {

std::vector<std::string> pathsOf(ElementContainer* list) {
    std::vector<std::string> paths;
    Iterator* it = list ? list->getIterator(eam_ReadOnly, nullptr) : nullptr;
    if (!it)
        return paths;
    for (it->begin(); !it->isEnd(); it->next())
        if (const char* path = pathOf(it->current()))
            paths.push_back(path);
    list->releaseIterator(it);
    return paths;
}

} // namespace

std::vector<std::string> UninstallerImp::recordedFiles() const { return pathsOf(fileList); }

void UninstallerImp::noteLeft(FileFunc* fileFunc, const char* path) {
    const bool link = os::lastFailureWasLink();
    if (link || fileFunc->fileExists(path) == Success) {
        left.push_back(path);
        leftErrors.push_back(link ? LeftBehindLink : LeftInUse);
    }
}

std::vector<std::string> UninstallerImp::recordedFolders() const { return pathsOf(folderList); }

void UninstallerImp::forgetFiles(const std::vector<std::string>& paths) {
    forget(fileList, paths);
}

void UninstallerImp::forgetFolders(const std::vector<std::string>& paths) {
    forget(folderList, paths);
}

void UninstallerImp::forget(ElementContainer* list, const std::vector<std::string>& paths) {
    if (paths.empty() || !list)
        return;
    Core* core = Core::getCorePointer();
    StringUtil* util = core ? core->createAs<StringUtil>(id_StringUtil) : nullptr;
    if (!util)
        return;
    std::vector<std::string> kept;
    for (const std::string& file : pathsOf(list)) {
        bool forgotten = false;
        for (const std::string& path : paths)
            forgotten = forgotten || util->compareNoCase(file.c_str(), path.c_str()) == 0;
        if (!forgotten)
            kept.push_back(file);
    }
    core->destroyAs(util);
    emptyList(list);
    for (const std::string& file : kept)
        recordOnce(list, file.c_str());
}

TResult UninstallerImp::uninstall() {
    Core* core = Core::getCorePointer();
    FileFunc* fileFunc = core ? core->createAs<FileFunc>(id_FileFunc) : nullptr;
    if (!fileFunc)
        return Failed;
    TResult result = Success;
    deletedFiles = 0;
    left.clear();
    leftErrors.clear();
    // The record names files below folders that others may be able to change: a path that
    // leads through a link is never followed, and what it names stays recorded.
    LinkRefusal refusal;

    // A file that cannot be deleted (gone already, in use) is dropped all the same. The record
    // the list came from goes last, so that a removal cut short leaves the files it has not
    // reached yet still recorded for the next run.
    StringUtil* util = core->createAs<StringUtil>(id_StringUtil);
    auto isRecord = [&](const char* path) {
        return !recordFile.empty() && util && util->compareNoCase(path, recordFile.c_str()) == 0;
    };
    auto isKept = [&](const char* path) {
        for (const std::string& kept : keptFiles)
            if (util && util->compareNoCase(path, kept.c_str()) == 0)
                return true;
        return false;
    };
    Iterator* it = fileList && util ? fileList->getIterator(eam_ReadOnly, nullptr) : nullptr;
    if (it) {
        bool recordListed = false;
        for (it->begin(); !it->isEnd(); it->next()) {
            const char* path = pathOf(it->current());
            if (!path || !*path || isKept(path))
                continue;
            if (isRecord(path)) {
                recordListed = true;
            } else if (fileFunc->deleteFile(path) == Success) {
                ++deletedFiles;
            } else {
                // A file already gone is not left over; one in use or out of reach is, and so
                // is one behind a link, whatever is there.
                noteLeft(fileFunc, path);
            }
        }
        fileList->releaseIterator(it);
        if (recordListed && !isKept(recordFile.c_str())) {
            if (fileFunc->deleteFile(recordFile.c_str()) == Success)
                ++deletedFiles;
            else
                noteLeft(fileFunc, recordFile.c_str());
        }
    } else {
        result = Failed;
    }
    core->destroyAs(util);
    emptyList(fileList);

    // Backwards first, so that subfolders recorded after their parent go before it; then
    // forwards for parents that only became empty during the first pass. A folder that still
    // holds anything not in the record stays.
    it = folderList ? folderList->getIterator(eam_ReadOnly, nullptr) : nullptr;
    if (it) {
        for (it->end(); !it->isBegin(); it->prev())
            removeFolder(fileFunc, it->current());
        for (it->begin(); !it->isEnd(); it->next())
            removeFolder(fileFunc, it->current());
        folderList->releaseIterator(it);
    } else {
        result = Failed;
    }
    emptyList(folderList);

    core->destroyAs(fileFunc);
    return result;
}

} // namespace QRX2
