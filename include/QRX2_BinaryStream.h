#ifndef QRX2_BINARYSTREAM_H
#define QRX2_BINARYSTREAM_H

#include "QRX2_Element.h"
#include "QRX2_Stream.h"

namespace QRX2 {

// A file on disk as a Stream (getInterface(interface_Stream)).
class BinaryStream : public Element {
protected:
    ~BinaryStream() override {}

public:
    virtual const char* getFileName() = 0;
    virtual TResult setFileName(const char* path) = 0;
};

} // namespace QRX2

#endif
