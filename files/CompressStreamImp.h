#ifndef QRX2_COMPRESSSTREAMIMP_H
#define QRX2_COMPRESSSTREAMIMP_H

#include "ElementImp.h"
#include "QRX2_CompressDevice.h"
#include "QRX2_CompressStream.h"

namespace QRX2 {

// Holds one archive entry's data whole in memory. open loads it from the source stream (a
// compressed blob, or with plain mode 1 the entry's bytes as they are), close saves it to the
// destination stream. In between it reads and writes like the memory stream.
class CompressStreamImp : public ElementImp<CompressStream, id_CompressStream>, public Stream {
public:
    // As the memory stream: writes are refused in any state but cs_Good, reads too.
    enum State { cs_Good = 0, cs_EndOfData = 1, cs_OutOfMemory = 2 };
    // Open status values besides a failed open's result.
    enum OpenStatus { os_Open = 0, os_Closed = 1 };

    explicit CompressStreamImp(Core* core) : ElementImp(core) {}

    TResult init() override;
    TResult exit() override;
    TResult setType(int type) override;
    void* getInterface(InterfaceID id) override;

    Stream* getSourceStream() override;
    TResult setSourceStream(Stream* source) override;
    Stream* getDestinationStream() override;
    TResult setDestinationStream(Stream* destination) override;
    ArchiveEntry* getArchiveEntry() override;
    TResult setArchiveEntry(ArchiveEntry* entry) override;
    int getPlainMode() override;
    TResult setPlainMode(int plain) override;

    TResult open() override;
    int isClosed() override;
    TResult close() override;
    int getError() override;
    TResult getSize(int* size) override;
    TResult getPosition(int* position) override;
    TResult setPosition(int position) override;
    int getOpenMode() override;
    TResult setUserFlags(int flags) override;
    TResult setOpenMode(int mode) override;
    int getAccessMode() override;
    TResult setAccessMode(int mode) override;
    int getUserFlags() override;
    int writeShort(short value) override;
    int writeInt(int value) override;
    int writeFloat(float value) override;
    int writeDouble(double value) override;
    int write(const void* data, int size) override;
    int readShort(short* value) override;
    int readInt(int* value) override;
    int readFloat(float* value) override;
    int readDouble(double* value) override;
    int read(void* data, int size) override;

private:
    ~CompressStreamImp() override {}

    TResult prepareDestination();
    TResult load();
    TResult loadPlain();
    TResult loadBlob();
    TResult loadRaw(unsigned length);
    TResult loadPacked(unsigned length);
    TResult save();
    // Drops the data; size, capacity and position go back to 0 with it.
    void freeData();
    // Makes room for a write of `count` bytes that ends at `end`; false (state out of memory)
    // when that fails.
    bool reserve(int count, long long end);

    int state = cs_Good;
    int openStatus = os_Closed;
    int openMode = 0;
    int accessMode = 0;
    int userFlags = 0;
    int plainMode = 0;
    Stream* source = nullptr;
    Stream* destination = nullptr;
    CompressDevice* device = nullptr;
    ArchiveEntry* entry = nullptr;
    char* buffer = nullptr;
    int capacity = 0;
    int size = 0;
    int position = 0;
};

} // namespace QRX2

#endif
