#ifndef QRX2_MEMORYSTREAMIMP_H
#define QRX2_MEMORYSTREAMIMP_H

#include "ElementImp.h"
#include "QRX2_MemoryStream.h"

namespace QRX2 {

// A growable block of bytes behind the Stream interface. Open and close do nothing and the
// stream properties do not apply; reads and writes move one position through the data.
class MemoryStreamImp : public ElementImp<MemoryStream, id_MemoryStream>, public Stream {
public:
    // What the stream can still do: writes are refused in any state but ms_Good.
    enum State { ms_Good = 0, ms_EndOfData = 1, ms_OutOfMemory = 2 };

    explicit MemoryStreamImp(Core* core) : ElementImp(core) {}

    TResult exit() override;
    TResult setType(int type) override;
    void* getInterface(InterfaceID id) override;

    void setData(const void* data, int size) override;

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

    // Bytes allocated, for callers that want to see the growth; not part of any interface.
    int getCapacity() const { return capacity; }
    int getState() const { return state; }

private:
    ~MemoryStreamImp() override {}

    // Makes room for a write of `count` bytes that ends at `end`; false (state out of memory)
    // when that fails.
    bool reserve(int count, long long end);

    char* buffer = nullptr;
    int capacity = 0;
    int size = 0;
    int position = 0;
    int state = ms_Good;
};

} // namespace QRX2

#endif
