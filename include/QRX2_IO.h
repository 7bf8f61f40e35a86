#ifndef QRX2_IO_H
#define QRX2_IO_H

#include "QRX2_Stream.h"

namespace QRX2 {

// Reads and writes an element's state at the stream's position. `reserved` is always 0.
class IO {
public:
    virtual ~IO() {}

    virtual TResult load(Stream* stream, int reserved) = 0;
    virtual TResult save(Stream* stream, int reserved) = 0;
};

} // namespace QRX2

#endif
