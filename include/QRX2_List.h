/*
 * Chains values through ListEntry nodes, each carrying one value and links both ways. The list's
 * references are on the entries; how a value itself is held depends on the element mode.
 */
#ifndef QRX2_LIST_H
#define QRX2_LIST_H

#include "QRX2_Element.h"

namespace QRX2 {

class ListEntry : public Element {
protected:
    ~ListEntry() override {}

public:
    virtual ListEntry* getNext() = 0;
    virtual void setNext(ListEntry* next) = 0;
    virtual ListEntry* getPrev() = 0;
    virtual void setPrev(ListEntry* prev) = 0;
    virtual Element* getElement() = 0;
    // With mode -1 the value is a number in pointer form and must not be dereferenced.
    virtual void setElement(Element* value, int elementMode) = 0;
};

// A doubly linked list holding one reference on each linked entry.
class List : public Element {
protected:
    ~List() override {}

public:
    virtual ListEntry* getFirst() = 0;
    virtual ListEntry* getLast() = 0;
    virtual unsigned int getCount() = 0;
    virtual TResult append(ListEntry* entry) = 0;
    // Takes the caller's pointer by reference, so fetch getNext() first when walking on.
    virtual TResult remove(ListEntry*& entry) = 0;
    virtual TResult insertBefore(ListEntry* position, ListEntry* entry) = 0;
    virtual TResult setElementMode(int elementMode) = 0;
    virtual int getElementMode() = 0;
};

} // namespace QRX2

#endif
