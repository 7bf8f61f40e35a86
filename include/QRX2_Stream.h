#ifndef QRX2_STREAM_H
#define QRX2_STREAM_H

#include "QRX2_TResult.h"

namespace QRX2 {

// Open modes: 0 read and write, 1 read, 2 write.
enum StreamOpenMode { som_ReadWrite = 0, som_Read = 1, som_Write = 2 };
// Access modes: 1 random, 2 sequential (0 counts as random); 3 only means something to the
// compressed stream.
enum StreamAccessMode { sam_Default = 0, sam_Random = 1, sam_Sequential = 2, sam_Plain = 3 };

// The one byte-stream interface (not an Element; reached with getInterface(interface_Stream)).
// Multi-byte values travel little-endian; sizes and positions are 32-bit.
class Stream {
public:
    virtual ~Stream() {}

    virtual TResult open() = 0;
    virtual int isClosed() = 0;
    virtual TResult close() = 0;
    virtual int getError() = 0;
    virtual TResult getSize(int* size) = 0;
    virtual TResult getPosition(int* position) = 0;
    virtual TResult setPosition(int position) = 0;
    virtual int getOpenMode() = 0;
    virtual TResult setUserFlags(int flags) = 0;
    virtual TResult setOpenMode(int mode) = 0;
    virtual int getAccessMode() = 0;
    virtual TResult setAccessMode(int mode) = 0;
    virtual int getUserFlags() = 0;
    virtual int writeShort(short value) = 0;
    virtual int writeInt(int value) = 0;
    virtual int writeFloat(float value) = 0;
    virtual int writeDouble(double value) = 0;
    virtual int write(const void* data, int size) = 0;
    virtual int readShort(short* value) = 0;
    virtual int readInt(int* value) = 0;
    virtual int readFloat(float* value) = 0;
    virtual int readDouble(double* value) = 0;
    virtual int read(void* data, int size) = 0;
};

} // namespace QRX2

#endif
