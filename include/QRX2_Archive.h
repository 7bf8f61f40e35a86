#ifndef QRX2_ARCHIVE_H
#define QRX2_ARCHIVE_H

#include "QRX2_ArchiveEntry.h"
#include "QRX2_Iterator.h"
#include "QRX2_Stream.h"

namespace QRX2 {

// The product's single-file archive ("ZQ11"): a header, a directory of named entries and one
// compressed blob per entry. Names are relative paths with '\' between folders, compared without
// regard to ASCII case. Reading: setOpenMode(1) (the default), open, then look-ups, extraction
// or iteration, close. Writing: setOpenMode(0), open, entries, close (which produces the file).
class Archive : public Element {
protected:
    ~Archive() override {}

public:
    virtual unsigned short getVersionHigh() = 0;
    virtual TResult setVersionHigh(unsigned short value) = 0;
    virtual unsigned short getVersionLow() = 0;
    virtual TResult setVersionLow(unsigned short value) = 0;
    virtual int getOpenMode() = 0;
    virtual TResult setOpenMode(int mode) = 0;
    virtual TResult open(const char* path) = 0;
    virtual int isClosed() = 0;
    virtual TResult close() = 0;
    virtual Iterator* getEntryIterator(ElementAccessMode mode) = 0;
    virtual TResult releaseEntryIterator(Iterator*& iterator) = 0;
    virtual Stream* addEntry(const char* name) = 0;
    virtual TResult finishEntry() = 0;
    virtual Stream* openEntry(const char* name) = 0;
    virtual TResult closeEntry() = 0;
    // Kept for the slot order of the interface; does nothing.
    virtual TResult reservedOne(void* argument) = 0;
    virtual TResult hasEntry(const char* name) = 0;
    // Kept for the slot order of the interface; does nothing.
    virtual TResult reservedTwo(void* first, void* second) = 0;
    virtual TResult addFile(const char* sourcePath, const char* entryName) = 0;
    virtual TResult extractFile(const char* destinationPath, const char* entryName) = 0;
    virtual TResult addDirectory(const char* directory) = 0;
    virtual TResult extractAll(const char* destinationDirectory, const char* prefix) = 0;

    // By position in the directory (0 is the first record) instead of by name, for callers that
    // go through every entry: a name finds only the first of two names that differ in case, and
    // each look-up walks the directory. Otherwise as openEntry and extractFile; null or Failed
    // when there is no entry at that position.
    virtual Stream* openEntryAt(unsigned int position) = 0;
    virtual TResult extractFileAt(const char* destinationPath, unsigned int position) = 0;
    // Stores a finished blob (as packBlob makes it) unchanged as a new entry, for writers that
    // compress elsewhere. Failed unless open for writing with no entry being added or read, and
    // for anything shorter than a blob header.
    virtual TResult addBlob(const char* name, const void* blob, int size) = 0;
};

// Whether an entry name (after any prefix), joined to a destination folder, can only name
// something inside it: no root, no drive or ':' anywhere, no ".." component.
bool entryNameStaysInside(const char* name);

} // namespace QRX2

#endif
