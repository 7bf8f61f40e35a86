#ifndef QRX2_LISTIMP_H
#define QRX2_LISTIMP_H

#include "ElementImp.h"
#include "QRX2_Iterator.h"
#include "QRX2_List.h"

namespace QRX2 {

// One link of a List. The neighbour pointers are plain (the list owns the entries); the value is
// held the way the element mode given to setElement says, and exit leaves it alone: whoever
// unlinks an entry clears its value first.
class ListEntryImp : public ElementImp<ListEntry, id_ListEntry> {
public:
    explicit ListEntryImp(Core* core) : ElementImp(core) {}

    ListEntry* getNext() override;
    void setNext(ListEntry* next) override;
    ListEntry* getPrev() override;
    void setPrev(ListEntry* prev) override;
    Element* getElement() override;
    void setElement(Element* value, int elementMode) override;

private:
    ~ListEntryImp() override {}

    ListEntry* next = nullptr;
    ListEntry* prev = nullptr;
    Element* value = nullptr;
};

class ListImp : public ElementImp<List, id_List> {
public:
    explicit ListImp(Core* core) : ElementImp(core) {}

    TResult exit() override;

    ListEntry* getFirst() override;
    ListEntry* getLast() override;
    unsigned int getCount() override;
    TResult append(ListEntry* entry) override;
    TResult remove(ListEntry*& entry) override;
    TResult insertBefore(ListEntry* position, ListEntry* entry) override;
    TResult setElementMode(int elementMode) override;
    int getElementMode() override;

private:
    ~ListImp() override {}

    ListEntry* first = nullptr;
    ListEntry* last = nullptr;
    unsigned int count = 0;
    int elementMode = ELEMENT_MODE_ELEMENT;
};

// Releases a value that was stored under `elementMode` (a reference, a private copy or nothing).
void releaseStoredValue(Element* value, int elementMode);

} // namespace QRX2

#endif
