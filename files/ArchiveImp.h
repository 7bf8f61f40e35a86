#ifndef QRX2_ARCHIVEIMP_H
#define QRX2_ARCHIVEIMP_H

#include "ElementImp.h"
#include "QRX2_Archive.h"
#include "QRX2_BinaryStream.h"
#include "QRX2_CompressStream.h"
#include "QRX2_ElementContainer.h"

namespace QRX2 {

// Reads and writes the "ZQ11" archive through a BinaryStream on the archive file. While an
// archive is written its file holds only the entries' blobs from offset 0 on; close then moves
// the data up in place and puts the header and the directory in front of it.
class ArchiveImp : public ElementImp<Archive, id_Archive> {
public:
    explicit ArchiveImp(Core* core) : ElementImp(core) {}

    TResult init() override;
    TResult exit() override;

    unsigned short getVersionHigh() override;
    TResult setVersionHigh(unsigned short value) override;
    unsigned short getVersionLow() override;
    TResult setVersionLow(unsigned short value) override;
    int getOpenMode() override;
    TResult setOpenMode(int mode) override;
    TResult open(const char* path) override;
    int isClosed() override;
    TResult close() override;
    Iterator* getEntryIterator(ElementAccessMode mode) override;
    TResult releaseEntryIterator(Iterator*& iterator) override;
    Stream* addEntry(const char* name) override;
    TResult finishEntry() override;
    Stream* openEntry(const char* name) override;
    TResult closeEntry() override;
    TResult reservedOne(void* argument) override;
    TResult hasEntry(const char* name) override;
    TResult reservedTwo(void* first, void* second) override;
    TResult addFile(const char* sourcePath, const char* entryName) override;
    TResult extractFile(const char* destinationPath, const char* entryName) override;
    TResult addDirectory(const char* directory) override;
    TResult extractAll(const char* destinationDirectory, const char* prefix) override;
    Stream* openEntryAt(unsigned int position) override;
    TResult extractFileAt(const char* destinationPath, unsigned int position) override;
    TResult addBlob(const char* name, const void* blob, int size) override;

protected:
    ~ArchiveImp() override {}

private:
    TResult readDirectory();
    TResult writeDirectory();
    // Makes the entry's data the current entry stream; null when it cannot be loaded.
    Stream* openEntryData(ArchiveEntry* entry);
    // Drops the entry being added without writing anything of it to the archive file.
    void abandonEntry();
    // Extracts one entry of extractAll below the destination folder.
    TResult extractEntry(ArchiveEntry* entry, const char* destinationDirectory, const char* rest);
    // Writes the entry's data to a file opened in the stream open mode, first creating the
    // missing folders of the path when asked.
    TResult writeEntryTo(ArchiveEntry* entry, const char* path, int mode, bool makeFolders);
    // The first entry of that name (without regard to case), or the entry at a position; null
    // when there is none. Neither adds a reference.
    ArchiveEntry* findEntry(const char* name);
    ArchiveEntry* entryAt(unsigned int position);
    void dropFileStream();

    ElementContainer* entries = nullptr;
    BinaryStream* fileElement = nullptr;
    Stream* file = nullptr;
    CompressStream* entryElement = nullptr;
    Stream* entryStream = nullptr;
    ArchiveEntry* newEntry = nullptr;
    unsigned short versionHigh = 0x0200;
    unsigned short versionLow = 0;
    int modified = 0;
    int openMode = 1;
};

} // namespace QRX2

#endif
