#ifndef QRX2_ELEMENTCONTAINER_H
#define QRX2_ELEMENTCONTAINER_H

#include "QRX2_Iterator.h"

namespace QRX2 {

// The general sequence of values: a list while edited, an array snapshot while read. Every
// iterator from getIterator goes back through releaseIterator of the same container.
// Offers interface_Crunch and interface_IO.
class ElementContainer : public Element {
protected:
    ~ElementContainer() override {}

public:
    virtual Iterator* getIterator(ElementAccessMode mode, Element* filter) = 0;
    virtual TResult releaseIterator(Iterator*& iterator) = 0;
    virtual TResult setElementMode(int elementMode) = 0;
    virtual int getElementMode() = 0;
};

} // namespace QRX2

#endif
