/*
 * Two abstract elements tie the shared walking and editing interface to one kind of sequence each,
 * a linked List or a StaticElementArray. Neither derives from Iterator, so a caller reaches begin,
 * next and current through getInterface(interface_Iterator), and that pointer dies with the
 * element.
 */
#ifndef QRX2_ELEMENTITERATOR_H
#define QRX2_ELEMENTITERATOR_H

#include "QRX2_Iterator.h"
#include "QRX2_List.h"
#include "QRX2_StaticElementArray.h"

namespace QRX2 {

// Iterator over a List; answers interface_Iterator.
class DynamicSizeElementIterator : public Element {
protected:
    ~DynamicSizeElementIterator() override {}

public:
    virtual List* getList() = 0;
    virtual TResult setList(List* list) = 0;
    virtual int isModified() = 0;
    virtual void setModified(int modified) = 0;
    // The mode decides how the Element* slots are read: 0 means referenced elements, -1 raw
    // pointer-sized values, and 12 would mean private 12-byte copies.
    virtual TResult setElementMode(int elementMode) = 0;
    virtual int getElementMode() = 0;
};

// Iterator over a StaticElementArray; answers interface_Iterator.
class StaticSizeElementIterator : public Element {
protected:
    ~StaticSizeElementIterator() override {}

public:
    virtual StaticElementArray* getStaticArray() = 0;
    virtual TResult setStaticArray(StaticElementArray* array) = 0;
    virtual TResult setElementMode(int elementMode) = 0;
    virtual int getElementMode() = 0;
    virtual int isModified() = 0;
    virtual void setModified(int modified) = 0;
    virtual int isReadOnly() = 0;
    virtual void setReadOnly(int readOnly) = 0;
};

} // namespace QRX2

#endif
