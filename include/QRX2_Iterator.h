#ifndef QRX2_ITERATOR_H
#define QRX2_ITERATOR_H

#include "QRX2_Element.h"

namespace QRX2 {

// How an iterator handed out by a container may be used.
enum ElementAccessMode {
    eam_ReadOnly = 1,
    eam_ReadAndWrite = 2,
    eam_ArrayWrite = 3,
    eam_ArraySwap = 4,
    eam_EraseAll = 5
};

// Element mode of lists, arrays, iterators and containers: 0 holds Elements (referenced),
// below 0 raw pointer-sized values, n above 0 private n-byte copies.
const int ELEMENT_MODE_ELEMENT = 0;
const int ELEMENT_MODE_RAW = -1;

// Raw pointer-sized values travel through the Element* slots unchanged.
inline Element* rawValue(intptr_t value) { return reinterpret_cast<Element*>(value); }
inline intptr_t rawValueOf(Element* value) { return reinterpret_cast<intptr_t>(value); }

// One walking and editing interface over lists and arrays (not an Element; it lives as long as
// the iterator element that carries it).
class Iterator {
public:
    virtual ~Iterator() {}

    virtual void begin() = 0;
    virtual void next() = 0;
    virtual bool isEnd() = 0;
    virtual void end() = 0;
    virtual void prev() = 0;
    virtual bool isBegin() = 0;
    virtual Element* current() = 0;
    virtual TResult append(Element* value) = 0;
    virtual TResult insert(Element* value) = 0;
    virtual TResult erase() = 0;
    virtual TResult eraseAll() = 0;
    virtual unsigned int getCount() = 0;
    virtual unsigned int getPosition() = 0;
    virtual TResult setPosition(unsigned int position) = 0;
    virtual TResult getArray(Element**& values, unsigned int& count) = 0;
    virtual TResult setArray(Element** values, unsigned int count) = 0;
    virtual Element* getIteratorElementClass() = 0;
};

} // namespace QRX2

#endif
