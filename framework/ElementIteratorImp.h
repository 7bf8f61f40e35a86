#ifndef QRX2_ELEMENTITERATORIMP_H
#define QRX2_ELEMENTITERATORIMP_H

#include "ElementImp.h"
#include "QRX2_ElementIterator.h"

namespace QRX2 {

// Walks and edits a List. `atEnd` marks the spot just past the last entry or just before the
// first one while `current` stays on that entry, so one step back (or forward) returns to it.
class DynamicSizeElementIteratorImp
    : public ElementImp<DynamicSizeElementIterator, id_DynamicSizeElementIterator>,
      public Iterator {
public:
    explicit DynamicSizeElementIteratorImp(Core* core) : ElementImp(core) {}

    TResult exit() override;
    void* getInterface(InterfaceID id) override;

    List* getList() override;
    TResult setList(List* list) override;
    int isModified() override;
    void setModified(int modified) override;
    TResult setElementMode(int elementMode) override;
    int getElementMode() override;

    void begin() override;
    void next() override;
    bool isEnd() override;
    void end() override;
    void prev() override;
    bool isBegin() override;
    Element* current() override;
    TResult append(Element* value) override;
    TResult insert(Element* value) override;
    TResult erase() override;
    TResult eraseAll() override;
    unsigned int getCount() override;
    unsigned int getPosition() override;
    TResult setPosition(unsigned int position) override;
    TResult getArray(Element**& values, unsigned int& count) override;
    TResult setArray(Element** values, unsigned int count) override;
    Element* getIteratorElementClass() override;

private:
    ~DynamicSizeElementIteratorImp() override {}

    List* list = nullptr;
    ListEntry* entry = nullptr;
    unsigned int position = 0;
    unsigned int count = 0;
    bool atEnd = false;
    int modified = 0;
    int elementMode = ELEMENT_MODE_ELEMENT;
};

// Reads a StaticElementArray; a writable one can replace the whole array.
class StaticSizeElementIteratorImp
    : public ElementImp<StaticSizeElementIterator, id_StaticSizeElementIterator>,
      public Iterator {
public:
    explicit StaticSizeElementIteratorImp(Core* core) : ElementImp(core) {}

    TResult exit() override;
    void* getInterface(InterfaceID id) override;

    StaticElementArray* getStaticArray() override;
    TResult setStaticArray(StaticElementArray* array) override;
    TResult setElementMode(int elementMode) override;
    int getElementMode() override;
    int isModified() override;
    void setModified(int modified) override;
    int isReadOnly() override;
    void setReadOnly(int readOnly) override;

    void begin() override;
    void next() override;
    bool isEnd() override;
    void end() override;
    void prev() override;
    bool isBegin() override;
    Element* current() override;
    TResult append(Element* value) override;
    TResult insert(Element* value) override;
    TResult erase() override;
    TResult eraseAll() override;
    unsigned int getCount() override;
    unsigned int getPosition() override;
    TResult setPosition(unsigned int position) override;
    TResult getArray(Element**& values, unsigned int& count) override;
    TResult setArray(Element** values, unsigned int count) override;
    Element* getIteratorElementClass() override;

private:
    ~StaticSizeElementIteratorImp() override {}

    StaticElementArray* array = nullptr;
    // A copy of the array element's block and length, refreshed whenever the array changes
    // through this iterator.
    Element** values = nullptr;
    unsigned int length = 0;
    unsigned int position = 0;
    bool atEnd = false;
    int modified = 0;
    int elementMode = ELEMENT_MODE_ELEMENT;
    int readOnly = 0;
};

} // namespace QRX2

#endif
