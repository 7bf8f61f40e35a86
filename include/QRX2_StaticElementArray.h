#ifndef QRX2_STATICELEMENTARRAY_H
#define QRX2_STATICELEMENTARRAY_H

#include "QRX2_Element.h"

namespace QRX2 {

// A plain array of value pointers. setArray adopts the block (it must come from malloc); a
// borrowed array never touches reference counts (raw values).
class StaticElementArray : public Element {
protected:
    ~StaticElementArray() override {}

public:
    virtual TResult setArray(Element** values, unsigned int count) = 0;
    virtual TResult getArray(Element**& values, unsigned int& count) = 0;
    virtual TResult setBorrowed(int borrowed) = 0;
    virtual int getBorrowed() = 0;
};

} // namespace QRX2

#endif
