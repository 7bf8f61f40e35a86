#ifndef QRX2_BUFFER_H
#define QRX2_BUFFER_H

#include "QRX2_Element.h"

namespace QRX2 {

// An owned, resizable byte block; offers interface_Crunch and interface_IO.
class Buffer : public Element {
protected:
    ~Buffer() override {}

public:
    virtual const char* getData() = 0;
    virtual TResult setData(const char* source, unsigned int size) = 0;
    virtual TResult appendData(const char* source, unsigned int size) = 0;
    virtual unsigned int getSize() = 0;
    virtual TResult setSize(unsigned int size) = 0;
};

} // namespace QRX2

#endif
