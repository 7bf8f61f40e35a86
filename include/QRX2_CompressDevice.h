#ifndef QRX2_COMPRESSDEVICE_H
#define QRX2_COMPRESSDEVICE_H

#include "QRX2_Element.h"

namespace QRX2 {

// One-shot zlib compression of a whole buffer. On entry *destLength is the room at dest, on
// return the bytes produced; the result is zlib's code (0 when it worked).
class CompressDevice : public Element {
protected:
    ~CompressDevice() override {}

public:
    virtual int compress(void* dest, int* destLength, const void* source, int sourceLength) = 0;
    virtual int uncompress(void* dest, int* destLength, const void* source, int sourceLength) = 0;
};

} // namespace QRX2

#endif
