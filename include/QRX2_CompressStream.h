#ifndef QRX2_COMPRESSSTREAM_H
#define QRX2_COMPRESSSTREAM_H

#include "QRX2_ArchiveEntry.h"
#include "QRX2_CompressDevice.h"
#include "QRX2_Element.h"
#include "QRX2_Stream.h"

namespace QRX2 {

// A Stream (getInterface(interface_Stream)) whose data lives in memory: open loads it from the
// source stream, close saves it to the destination stream, both as a compressed blob. Neither
// stream is owned, nor is the archive entry that tells where the blob lies and how long it is.
class CompressStream : public Element {
protected:
    ~CompressStream() override {}

public:
    virtual Stream* getSourceStream() = 0;
    virtual TResult setSourceStream(Stream* source) = 0;
    virtual Stream* getDestinationStream() = 0;
    virtual TResult setDestinationStream(Stream* destination) = 0;
    virtual ArchiveEntry* getArchiveEntry() = 0;
    virtual TResult setArchiveEntry(ArchiveEntry* entry) = 0;
    virtual int getPlainMode() = 0;
    virtual TResult setPlainMode(int plain) = 0;
};

// The blob that a CompressStream saves for size bytes of data, whole in one buffer: "PAC", a
// zero byte, the length and the zlib stream, or "RAW" with the data itself when compression
// fails. The buffer is the caller's, to free with std::free; null when it cannot be allocated.
// It needs no core and touches nothing shared, so packing workers on other threads call it
// with a device each and get exactly the bytes a stream would have saved.
char* packBlob(CompressDevice* device, const void* data, int size, int* blobSize);

} // namespace QRX2

#endif
