#ifndef QRX2_MEMORYSTREAM_H
#define QRX2_MEMORYSTREAM_H

#include "QRX2_Element.h"
#include "QRX2_Stream.h"

namespace QRX2 {

// A growable in-memory buffer as a Stream (getInterface(interface_Stream)).
class MemoryStream : public Element {
protected:
    ~MemoryStream() override {}

public:
    virtual void setData(const void* data, int size) = 0;
};

} // namespace QRX2

#endif
