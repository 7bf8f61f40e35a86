#include "ArchiveImp.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "QRX2_FileFunc.h"
#include "QRX2_FileSystemIterator.h"
#include "QRX2_IO.h"
#include "QRX2_String.h"
#include "StringImp.h"
#include "qrx2_os.h"

namespace QRX2 {

namespace {

const char MAGIC[4] = {'Z', 'Q', '1', '1'};
const char DIRECTORY_TAG[4] = {'R', 'A', 'W', 0};
// Magic and version: the directory, and with it the size D, starts behind them.
const int HEADER_SIZE = 8;
// The smallest directory record: an empty name count, the offset and the size.
const unsigned MIN_RECORD_SIZE = 10;
const char PACKED_TAG[4] = {'P', 'A', 'C', 0};
const char RAW_TAG[4] = {'R', 'A', 'W', 0};
const int BLOB_HEADER_SIZE = 8;
// Entry data lies whole in memory, so copies go in large pieces: a system call per kilobyte
// costs more than the decompression of it.
const int COPY_PIECE = 1 << 20;
// The data move of close works with two buffers of at least this size, for the same reason.
const int MIN_MOVE_CHUNK = 1 << 20;

char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (foldAscii(*a) != foldAscii(*b))
            return false;
    return *a == *b;
}

// The rest of name after prefix (compared without ASCII case), or null when name does not
// begin with it.
const char* afterPrefixNoCase(const char* name, const char* prefix) {
    for (; *prefix; ++name, ++prefix)
        if (!*name || foldAscii(*name) != foldAscii(*prefix))
            return nullptr;
    return name;
}

void putBigEndian16(unsigned char* bytes, unsigned short value) {
    bytes[0] = static_cast<unsigned char>(value >> 8);
    bytes[1] = static_cast<unsigned char>(value & 0xFF);
}

// Creation needs the core; a release also works after the core is gone.
template <class T>
T* createElement(ElementID id) {
    Core* core = Core::getCorePointer();
    return core ? core->createAs<T>(id) : nullptr;
}

template <class T>
void releaseElement(T*& element) {
    if (!element)
        return;
    Core* core = Core::getCorePointer();
    if (core) {
        core->destroyAs(element);
    } else {
        element->remReference();
        element = nullptr;
    }
}

// A BinaryStream on path in the open mode, opened; null (nothing left behind) when it cannot be
// created or opened.
BinaryStream* openFileStream(const char* path, int mode, Stream** stream) {
    *stream = nullptr;
    BinaryStream* element = createElement<BinaryStream>(id_BinaryStream);
    if (!element)
        return nullptr;
    Stream* s = getElementInterface<Stream>(element, interface_Stream);
    if (!s || !path || element->setFileName(path) != Success || s->setOpenMode(mode) != Success ||
        s->open() != Success) {
        releaseElement(element);
        return nullptr;
    }
    *stream = s;
    return element;
}

void closeFileStream(BinaryStream*& element, Stream* stream) {
    if (!element)
        return;
    stream->close();
    releaseElement(element);
}

// Copies size bytes in large pieces. Every piece must arrive and leave whole: a short read or
// write would otherwise pass a truncated file for a complete one. The last piece is written
// even when it is empty, so that a file stream counts as written and is cut at close.
bool copyData(Stream* from, Stream* to, int size) {
    if (size < 0)
        return false;
    const int pieceSize = size < COPY_PIECE ? (size > 0 ? size : 1) : COPY_PIECE;
    std::unique_ptr<char[]> piece(new (std::nothrow) char[static_cast<size_t>(pieceSize)]);
    if (!piece)
        return false;
    int remaining = size;
    for (; remaining > COPY_PIECE; remaining -= COPY_PIECE)
        if (from->read(piece.get(), COPY_PIECE) != COPY_PIECE ||
            to->write(piece.get(), COPY_PIECE) != COPY_PIECE)
            return false;
    return from->read(piece.get(), remaining) == remaining &&
           to->write(piece.get(), remaining) == remaining;
}

} // namespace

// Whether a name, joined to a destination folder, can only name something inside it. Names come
// from archives we did not necessarily write: a root, a drive (or, on Windows, an alternate data
// stream) or a step up would let an archive place files anywhere the installer may write.
bool entryNameStaysInside(const char* rest) {
    if (!rest || os::isPathSeparator(rest[0]) || std::strchr(rest, ':'))
        return false;
    for (const char* p = rest;;) {
        const char* start = p;
        while (*p && !os::isPathSeparator(*p))
            ++p;
        if (p - start == 2 && start[0] == '.' && start[1] == '.')
            return false;
        if (!*p)
            return true;
        ++p;
    }
}

TResult ArchiveImp::init() {
    entries = createElement<ElementContainer>(id_ElementContainer);
    if (!entries)
        return Failed;
    entries->addReference();
    return Success;
}

TResult ArchiveImp::exit() {
    // An archive being written is finished rather than lost.
    close();
    releaseElement(entries);
    return ElementImp::exit();
}

unsigned short ArchiveImp::getVersionHigh() { return versionHigh; }

TResult ArchiveImp::setVersionHigh(unsigned short value) {
    versionHigh = value;
    return Success;
}

unsigned short ArchiveImp::getVersionLow() { return versionLow; }

TResult ArchiveImp::setVersionLow(unsigned short value) {
    versionLow = value;
    return Success;
}

int ArchiveImp::getOpenMode() { return openMode; }

TResult ArchiveImp::setOpenMode(int mode) {
    if (isClosed() != 1)
        return Failed;
    // Callers may use the stream's "write" mode; the archive writes through read and write.
    openMode = mode == som_Write ? som_ReadWrite : mode;
    return Success;
}

void ArchiveImp::dropFileStream() {
    if (fileElement)
        releaseElement(fileElement);
    file = nullptr;
}

TResult ArchiveImp::open(const char* path) {
    // Reopening an open archive would lose the file it is working on.
    if (isClosed() != 1)
        return Failed;
    dropFileStream();
    fileElement = createElement<BinaryStream>(id_BinaryStream);
    if (!fileElement)
        return Failed;
    fileElement->addReference();
    file = getElementInterface<Stream>(fileElement, interface_Stream);
    if (!file) {
        dropFileStream();
        return Failed;
    }
    // A failed open keeps the closed stream; close or the archive's end releases it.
    if (fileElement->setFileName(path) != Success)
        return Failed;
    if (file->setOpenMode(openMode == som_Read ? som_Read : som_ReadWrite) != Success)
        return Failed;
    TResult opened = file->open();
    if (opened != Success)
        return opened;
    // Writing builds a new archive over whatever the file holds.
    if (openMode != som_Read)
        return Success;
    return readDirectory();
}

TResult ArchiveImp::readDirectory() {
    char magic[4];
    if (file->read(magic, 4) != 4 || std::memcmp(magic, MAGIC, 4) != 0)
        return Failed;
    unsigned char version[4];
    if (file->read(version, 4) != 4)
        return Failed;
    versionHigh = static_cast<unsigned short>(version[0] << 8 | version[1]);
    versionLow = static_cast<unsigned short>(version[2] << 8 | version[3]);
    char tag[4];
    if (file->read(tag, 4) != 4 || std::memcmp(tag, DIRECTORY_TAG, 4) != 0)
        return Failed;
    // The directory size only helps writers; the records are parsed one after the other.
    int directorySize = 0;
    int count = 0;
    if (file->readInt(&directorySize) != 4 || file->readInt(&count) != 4)
        return Failed;
    if (count <= 0)
        return Success;
    // A damaged count must not make us create entries for records the file cannot hold.
    if (static_cast<unsigned>(count) > streamBytesLeft(file) / MIN_RECORD_SIZE)
        return Failed;

    Iterator* writer = entries->getIterator(eam_ReadAndWrite, nullptr);
    if (!writer)
        return Success;
    for (int i = 0; i < count; ++i) {
        ArchiveEntry* entry = createElement<ArchiveEntry>(id_ArchiveEntry);
        if (!entry)
            continue;
        IO* io = getElementInterface<IO>(entry, interface_IO);
        // A record cut off by the end of the file ends the directory; what came before stays.
        if (!io || io->load(file, 0) != Success) {
            releaseElement(entry);
            break;
        }
        if (writer->append(entry) != Success)
            releaseElement(entry);
    }
    entries->releaseIterator(writer);
    return Success;
}

int ArchiveImp::isClosed() { return file ? file->isClosed() : 1; }

TResult ArchiveImp::close() {
    finishEntry();
    closeEntry();
    TResult result = Success;
    if (isClosed() != 0)
        result = static_cast<TResult>(isClosed());
    else if (openMode != som_Read && modified)
        result = writeDirectory();
    // The entries added so far have their place in this file and nowhere else.
    modified = 0;
    // Closing the file stream cuts a written archive at its file pointer; an archive that could
    // not be cut there ends in stale bytes and is not the one that was written.
    if (file && file->isClosed() == 0 && file->close() != Success && openMode != som_Read &&
        result == Success)
        result = Failed;
    dropFileStream();
    return result;
}

TResult ArchiveImp::writeDirectory() {
    std::vector<ArchiveEntry*> list;
    Iterator* reader = entries->getIterator(eam_ReadOnly, nullptr);
    if (!reader)
        return Failed;
    for (reader->begin(); !reader->isEnd(); reader->next())
        if (ArchiveEntry* entry =
                static_cast<ArchiveEntry*>(safeElementCast(reader->current(), id_ArchiveEntry)))
            list.push_back(entry);
    entries->releaseIterator(reader);

    // The end of the data: the blobs were written back to back from offset 0.
    long long dataEnd = 0;
    for (ArchiveEntry* entry : list) {
        long long end = static_cast<long long>(entry->getOffset()) + entry->getSize();
        if (end > dataEnd)
            dataEnd = end;
    }
    const int count = static_cast<int>(list.size());

    // Measure the directory by writing it once into memory; its records have a fixed size
    // whatever the offsets, so shifting them later does not change it.
    CompressStream* scratchElement = createElement<CompressStream>(id_CompressStream);
    Stream* scratch = getElementInterface<Stream>(scratchElement, interface_Stream);
    bool ok = scratch && scratch->setAccessMode(sam_Plain) == Success &&
              scratch->open() == Success && scratch->write(DIRECTORY_TAG, 4) == 4 &&
              scratch->writeInt(-1) == 4 && scratch->writeInt(count) == 4;
    for (size_t i = 0; ok && i < list.size(); ++i) {
        IO* io = getElementInterface<IO>(list[i], interface_IO);
        ok = io && io->save(scratch, 0) == Success;
    }
    int directorySize = 0;
    ok = ok && scratch->getPosition(&directorySize) == Success;
    // The scratch stream's buffer is kept for the final directory, which then goes to the file
    // in one write instead of four small ones per entry.
    auto dropScratch = [&]() {
        if (scratch)
            scratch->close();
        if (scratchElement)
            releaseElement(scratchElement);
    };
    if (!ok) {
        dropScratch();
        return Failed;
    }

    const long long shift = HEADER_SIZE + static_cast<long long>(directorySize);
    if (dataEnd + shift > INT_MAX)
        return Failed;
    // Two buffers of at least the shift: together they hold everything the header and the
    // directory overwrite before it is moved.
    long long chunk = MIN_MOVE_CHUNK;
    while (chunk < shift)
        chunk <<= 1;
    char* buffers[2] = {static_cast<char*>(std::malloc(static_cast<size_t>(chunk))),
                        static_cast<char*>(std::malloc(static_cast<size_t>(chunk)))};
    if (!buffers[0] || !buffers[1]) {
        std::free(buffers[0]);
        std::free(buffers[1]);
        dropScratch();
        return Failed;
    }

    for (ArchiveEntry* entry : list)
        entry->setOffset(entry->getOffset() + static_cast<unsigned>(shift));
    // The directory as it will stand in the file, with its size and the moved offsets; records
    // keep their length, so it fills the scratch buffer exactly as before.
    ok = scratch->setPosition(0) == Success && scratch->write(DIRECTORY_TAG, 4) == 4 &&
         scratch->writeInt(directorySize) == 4 && scratch->writeInt(count) == 4;
    for (size_t i = 0; ok && i < list.size(); ++i) {
        IO* io = getElementInterface<IO>(list[i], interface_IO);
        ok = io && io->save(scratch, 0) == Success;
    }
    int rewritten = -1;
    ok = ok && scratch->getPosition(&rewritten) == Success && rewritten == directorySize &&
         scratch->setPosition(0) == Success;

    const int piece = static_cast<int>(chunk);
    // Only what lies below the end of the data must arrive; the file may go on beyond it.
    const long long needFirst = dataEnd < chunk ? dataEnd : chunk;
    const long long beyondFirst = dataEnd > chunk ? dataEnd - chunk : 0;
    const long long needSecond = beyondFirst < chunk ? beyondFirst : chunk;
    ok = ok && file->setPosition(0) == Success;
    int gotFirst = ok ? file->read(buffers[0], piece) : 0;
    int gotSecond = ok ? file->read(buffers[1], piece) : 0;
    ok = ok && gotFirst >= needFirst && gotSecond >= needSecond;
    int readPosition = gotFirst + gotSecond;
    file->getPosition(&readPosition);

    unsigned char version[4];
    putBigEndian16(version, versionHigh);
    putBigEndian16(version + 2, versionLow);
    // The header and the directory go out as one block.
    std::vector<char> front(static_cast<size_t>(shift));
    std::memcpy(front.data(), MAGIC, 4);
    std::memcpy(front.data() + 4, version, 4);
    ok = ok && scratch->read(front.data() + HEADER_SIZE, directorySize) == directorySize;
    dropScratch();
    ok = ok && file->setPosition(0) == Success &&
         file->write(front.data(), static_cast<int>(shift)) == static_cast<int>(shift);
    int written = -1;
    ok = ok && file->getPosition(&written) == Success && written == shift;

    // Each buffer is written to its new place before it is refilled from further on; since the
    // shift is at most one chunk, a write never reaches data that has not been read yet.
    long long writePosition = shift;
    long long pending = dataEnd;
    long long unread = dataEnd - 2 * chunk;
    for (int which = 0; ok && pending > 0; which ^= 1) {
        int out = static_cast<int>(pending < chunk ? pending : chunk);
        ok = file->setPosition(static_cast<int>(writePosition)) == Success &&
             file->write(buffers[which], out) == out;
        writePosition += out;
        pending -= out;
        if (ok && unread > 0) {
            int in = static_cast<int>(unread < chunk ? unread : chunk);
            ok = file->setPosition(readPosition) == Success && file->read(buffers[which], in) == in;
            readPosition += in;
            unread -= in;
        }
    }
    ok = ok && file->setPosition(static_cast<int>(dataEnd + shift)) == Success;
    std::free(buffers[0]);
    std::free(buffers[1]);
    return ok ? Success : Failed;
}

Iterator* ArchiveImp::getEntryIterator(ElementAccessMode mode) {
    if (mode != eam_ReadOnly && mode != eam_ReadAndWrite)
        return nullptr;
    return entries->getIterator(mode, nullptr);
}

TResult ArchiveImp::releaseEntryIterator(Iterator*& iterator) {
    return entries->releaseIterator(iterator);
}

Stream* ArchiveImp::addEntry(const char* name) {
    if (entryElement || newEntry || isClosed() != 0)
        return nullptr;
    entryElement = createElement<CompressStream>(id_CompressStream);
    if (!entryElement)
        return nullptr;
    entryElement->addReference();
    entryStream = getElementInterface<Stream>(entryElement, interface_Stream);
    // The file stream is open already, so the blob goes to wherever the last one ended.
    if (!entryStream || entryElement->setDestinationStream(file) != Success ||
        entryStream->setOpenMode(som_Write) != Success || entryStream->open() != Success) {
        abandonEntry();
        return nullptr;
    }
    newEntry = createElement<ArchiveEntry>(id_ArchiveEntry);
    if (newEntry)
        newEntry->addReference();
    int position = -1;
    if (!newEntry || newEntry->setName(name) != Success ||
        file->getPosition(&position) != Success || position < 0) {
        abandonEntry();
        return nullptr;
    }
    newEntry->setOffset(static_cast<unsigned>(position));
    return entryStream;
}

void ArchiveImp::abandonEntry() {
    if (entryElement) {
        // Without a destination the stream's close has nowhere to write the blob.
        entryElement->setDestinationStream(nullptr);
        releaseElement(entryElement);
    }
    entryStream = nullptr;
    if (newEntry) {
        newEntry->remReference();
        newEntry = nullptr;
    }
}

TResult ArchiveImp::finishEntry() {
    if (!newEntry || !entryElement)
        return Failed;
    // Closing compresses the data and writes the blob to the archive file.
    TResult result = entryStream->close() == Success ? Success : Failed;
    int position = -1;
    if (file->getPosition(&position) == Success && position >= 0 &&
        static_cast<unsigned>(position) >= newEntry->getOffset())
        newEntry->setSize(static_cast<unsigned>(position) - newEntry->getOffset());
    else
        result = Failed;
    Iterator* writer = entries->getIterator(eam_ReadAndWrite, nullptr);
    if (writer && writer->append(newEntry) == Success)
        modified = 1;
    else
        result = Failed;
    if (writer)
        entries->releaseIterator(writer);
    releaseElement(entryElement);
    entryStream = nullptr;
    // The container holds the entry now.
    newEntry->remReference();
    newEntry = nullptr;
    return result;
}

Stream* ArchiveImp::openEntryData(ArchiveEntry* entry) {
    if (!file || !entry || entryElement || newEntry)
        return nullptr;
    if (entry->getOffset() > static_cast<unsigned>(INT_MAX))
        return nullptr;
    const int offset = static_cast<int>(entry->getOffset());
    // A blob alone may carry a tag it does not know or inflate to less than it says; an entry
    // that does would install as an empty or short file, so it fails here instead.
    unsigned char header[BLOB_HEADER_SIZE];
    if (file->setPosition(offset) != Success ||
        file->read(header, BLOB_HEADER_SIZE) != BLOB_HEADER_SIZE ||
        (std::memcmp(header, PACKED_TAG, 4) != 0 && std::memcmp(header, RAW_TAG, 4) != 0) ||
        file->setPosition(offset) != Success)
        return nullptr;
    const unsigned recorded = static_cast<unsigned>(header[4]) |
                              static_cast<unsigned>(header[5]) << 8 |
                              static_cast<unsigned>(header[6]) << 16 |
                              static_cast<unsigned>(header[7]) << 24;
    entryElement = createElement<CompressStream>(id_CompressStream);
    if (!entryElement)
        return nullptr;
    entryElement->addReference();
    entryStream = getElementInterface<Stream>(entryElement, interface_Stream);
    int size = -1;
    if (!entryStream || entryElement->setArchiveEntry(entry) != Success ||
        entryElement->setSourceStream(file) != Success ||
        entryStream->setOpenMode(som_Read) != Success || entryStream->open() != Success ||
        entryStream->getSize(&size) != Success || size < 0 ||
        static_cast<unsigned>(size) != recorded) {
        releaseElement(entryElement);
        entryStream = nullptr;
        return nullptr;
    }
    return entryStream;
}

ArchiveEntry* ArchiveImp::findEntry(const char* name) {
    if (!name)
        return nullptr;
    Iterator* reader = entries->getIterator(eam_ReadOnly, nullptr);
    if (!reader)
        return nullptr;
    ArchiveEntry* found = nullptr;
    for (reader->begin(); !found && !reader->isEnd(); reader->next()) {
        ArchiveEntry* entry =
            static_cast<ArchiveEntry*>(safeElementCast(reader->current(), id_ArchiveEntry));
        if (entry && entry->getName() && equalNoCase(entry->getName(), name))
            found = entry;
    }
    entries->releaseIterator(reader);
    return found;
}

ArchiveEntry* ArchiveImp::entryAt(unsigned int position) {
    // The read-only iterator is an array: placing it costs nothing, whatever the position.
    Iterator* reader = entries->getIterator(eam_ReadOnly, nullptr);
    if (!reader)
        return nullptr;
    ArchiveEntry* found = nullptr;
    if (reader->setPosition(position) == Success)
        found = static_cast<ArchiveEntry*>(safeElementCast(reader->current(), id_ArchiveEntry));
    entries->releaseIterator(reader);
    return found;
}

Stream* ArchiveImp::openEntry(const char* name) {
    ArchiveEntry* entry = findEntry(name);
    return entry ? openEntryData(entry) : nullptr;
}

Stream* ArchiveImp::openEntryAt(unsigned int position) {
    ArchiveEntry* entry = entryAt(position);
    return entry ? openEntryData(entry) : nullptr;
}

TResult ArchiveImp::closeEntry() {
    // An entry being added is ended by finishEntry, never dropped here.
    if (!entryElement || newEntry)
        return Failed;
    releaseElement(entryElement);
    entryStream = nullptr;
    return Success;
}

TResult ArchiveImp::reservedOne(void*) { return Failed; }

TResult ArchiveImp::hasEntry(const char* name) { return findEntry(name) ? Success : Failed; }

TResult ArchiveImp::reservedTwo(void*, void*) { return Failed; }

TResult ArchiveImp::addFile(const char* sourcePath, const char* entryName) {
    // Read access only: a missing source must not be created, and a read-only one must pack.
    Stream* in = nullptr;
    BinaryStream* source = openFileStream(sourcePath, som_Read, &in);
    if (!source)
        return Failed;
    int size = -1;
    Stream* out = nullptr;
    if (in->getSize(&size) != Success || size < 0 || !(out = addEntry(entryName))) {
        closeFileStream(source, in);
        return Failed;
    }
    if (!copyData(in, out, size)) {
        // A partial file must not become an entry that looks complete.
        abandonEntry();
        closeFileStream(source, in);
        return Failed;
    }
    TResult result = finishEntry();
    closeFileStream(source, in);
    return result;
}

TResult ArchiveImp::writeEntryTo(ArchiveEntry* entry, const char* path, int mode,
                                 bool makeFolders) {
    // The entry is loaded before the destination is touched: a damaged one leaves it as it was,
    // and no folder is made for it.
    Stream* in = openEntryData(entry);
    if (!in)
        return Failed;
    int size = -1;
    Stream* out = nullptr;
    BinaryStream* destination = nullptr;
    bool folderReady = !makeFolders;
    if (makeFolders) {
        FileFunc* fileFunc = createElement<FileFunc>(id_FileFunc);
        folderReady = fileFunc && fileFunc->createDirectory(path) == Success;
        if (fileFunc)
            releaseElement(fileFunc);
    }
    if (!folderReady || in->getSize(&size) != Success || size < 0 ||
        !(destination = openFileStream(path, mode, &out))) {
        closeEntry();
        return Failed;
    }
    bool ok = copyData(in, out, size);
    closeEntry();
    // Closing cuts the file to what was written; a failure there leaves old bytes behind.
    ok = out->close() == Success && ok;
    releaseElement(destination);
    // Half a file under the real name would pass for an installed one; whatever was there
    // before is lost already, since the failed copy wrote over it.
    if (!ok)
        os::deleteFile(path);
    return ok ? Success : Failed;
}

TResult ArchiveImp::extractFile(const char* destinationPath, const char* entryName) {
    ArchiveEntry* entry = findEntry(entryName);
    return entry ? writeEntryTo(entry, destinationPath, som_Write, false) : Failed;
}

TResult ArchiveImp::extractFileAt(const char* destinationPath, unsigned int position) {
    ArchiveEntry* entry = entryAt(position);
    return entry ? writeEntryTo(entry, destinationPath, som_Write, false) : Failed;
}

TResult ArchiveImp::addBlob(const char* name, const void* blob, int size) {
    if (entryElement || newEntry || isClosed() != 0 || openMode == som_Read || !blob ||
        size < BLOB_HEADER_SIZE)
        return Failed;
    int position = -1;
    if (file->getPosition(&position) != Success || position < 0)
        return Failed;
    ArchiveEntry* entry = createElement<ArchiveEntry>(id_ArchiveEntry);
    if (!entry)
        return Failed;
    entry->addReference();
    TResult result = Failed;
    if (entry->setName(name) == Success) {
        entry->setOffset(static_cast<unsigned>(position));
        entry->setSize(static_cast<unsigned>(size));
        if (file->write(blob, size) == size) {
            Iterator* writer = entries->getIterator(eam_ReadAndWrite, nullptr);
            if (writer && writer->append(entry) == Success) {
                modified = 1;
                result = Success;
            }
            if (writer)
                entries->releaseIterator(writer);
        }
    }
    // What a failed write left of the blob is written over by the next one.
    if (result != Success)
        file->setPosition(position);
    entry->remReference();
    return result;
}

TResult ArchiveImp::addDirectory(const char* directory) {
    // Relative names are taken from the walk's paths after the folder, so it must end in a
    // separator.
    size_t length = directory ? std::strlen(directory) : 0;
    if (length == 0 || !os::isPathSeparator(directory[length - 1]))
        return Failed;
    FileSystemIterator* walker = createElement<FileSystemIterator>(id_FileSystemIterator);
    if (!walker)
        return Failed;
    walker->addReference();
    TResult result = Failed;
    if (walker->setRootPath(directory) == Success) {
        walker->setReportDirectories(false);
        walker->setReportFiles(true);
        walker->setHiddenOnly(false);
        walker->setMaxDepth(INT_MAX);
        walker->setCollectPaths(true);
        // A folder that could not be listed would leave its files out of a complete-looking
        // archive.
        result = walker->walk(nullptr) == Success && !walker->getUnlistedFolder() ? Success
                                                                                  : Failed;
    }
    Iterator* found = result == Success ? walker->getResultIterator(nullptr) : nullptr;
    if (found) {
        for (found->begin(); result == Success && !found->isEnd(); found->next()) {
            String* relative = static_cast<String*>(safeElementCast(found->current(), id_String));
            const char* name = relative ? relative->getString() : nullptr;
            if (!name) {
                result = Failed;
                break;
            }
            std::string source = std::string(directory) + name;
            if (addFile(source.c_str(), name) != Success)
                result = Failed;
        }
        walker->releaseResultIterator(found);
    }
    releaseElement(walker);
    return result;
}

TResult ArchiveImp::extractEntry(ArchiveEntry* entry, const char* destinationDirectory,
                                 const char* rest) {
    if (!entryNameStaysInside(rest))
        return Failed;
    // A rest that began with a separator was refused above, so one separator always joins. A
    // doubled separator would make the folder test below fail, and POSIX callers end their
    // folders with '/'.
    std::string path = destinationDirectory;
    while (!path.empty() && os::isPathSeparator(path.back()))
        path.pop_back();
    path += '\\';
    path += rest;
    // Read and write: an existing file is written over and cut at close.
    return writeEntryTo(entry, path.c_str(), som_ReadWrite, true);
}

TResult ArchiveImp::extractAll(const char* destinationDirectory, const char* prefix) {
    // An empty folder would put every entry at the root of the drive.
    if (!destinationDirectory || !*destinationDirectory)
        return Failed;
    Iterator* reader = entries->getIterator(eam_ReadOnly, nullptr);
    if (!reader)
        return Success;
    TResult result = Success;
    for (reader->begin(); !reader->isEnd(); reader->next()) {
        ArchiveEntry* entry =
            static_cast<ArchiveEntry*>(safeElementCast(reader->current(), id_ArchiveEntry));
        const char* name = entry ? entry->getName() : nullptr;
        if (!name)
            continue;
        const char* rest = prefix ? afterPrefixNoCase(name, prefix) : name;
        // After the first failure nothing more is written; the prefix's own entry names no file.
        if (!rest || result != Success || !*rest)
            continue;
        if (extractEntry(entry, destinationDirectory, rest) != Success)
            result = Failed;
    }
    entries->releaseIterator(reader);
    return result;
}

} // namespace QRX2
