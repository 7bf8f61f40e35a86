#ifndef QRX2_ELEMENTCONTAINERIMP_H
#define QRX2_ELEMENTCONTAINERIMP_H

#include "ElementImp.h"
#include "QRX2_Crunch.h"
#include "QRX2_ElementContainer.h"
#include "QRX2_ElementIterator.h"
#include "QRX2_IO.h"

namespace QRX2 {

// Contents live in a List while they are edited and in a StaticElementArray snapshot while they
// are read; each form is built from the other on demand, and a released, modified list iterator
// drops the snapshot so that it never outlives an edit. One iterator of each kind is kept and
// handed out whenever it is idle (only the container holds it), so the usual take-walk-release
// allocates nothing.
class ElementContainerImp : public ElementImp<ElementContainer, id_ElementContainer>,
                            public Crunch,
                            public IO {
public:
    explicit ElementContainerImp(Core* core) : ElementImp(core) {}

    TResult init() override;
    TResult exit() override;
    int getType() override;
    TResult setType(int type) override;
    void* getInterface(InterfaceID id) override;

    Iterator* getIterator(ElementAccessMode mode, Element* filter) override;
    TResult releaseIterator(Iterator*& iterator) override;
    TResult setElementMode(int elementMode) override;
    int getElementMode() override;

    // Crunch
    TResult checkCrunch(int pass, int kind) override;
    TResult crunch(int pass, int kind) override;
    int getCrunchIndex() override;
    void setCrunchIndex(int index) override;
    int compare(Element* other) override;

    // IO: u32 count, then one index per value, 4 bytes wide for type 0 and 2 bytes otherwise.
    TResult load(Stream* stream, int reserved) override;
    TResult save(Stream* stream, int reserved) override;

private:
    ~ElementContainerImp() override {}

    Iterator* readSnapshot();
    Iterator* readFiltered(Element* filter);
    Iterator* editList();
    Iterator* writeArray();
    void eraseAll();
    bool arrayIteratorIdle();
    // The crunch index a stored value stands for in the byte form and in compare.
    int indexOf(Element* value);

    DynamicSizeElementIterator* listIterator = nullptr;
    StaticSizeElementIterator* arrayIterator = nullptr;
    StaticElementArray* snapshot = nullptr;
    List* list = nullptr;
    unsigned int listCount = 0;
    int crunchIndex = -1;
    int elementMode = ELEMENT_MODE_ELEMENT;
    int type = 0;
    // The snapshot was dropped while the cached array iterator was still out reading it.
    bool releasePending = false;
};

} // namespace QRX2

#endif
