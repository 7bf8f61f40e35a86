#ifndef QRX2_COREIMP_H
#define QRX2_COREIMP_H

#include "ElementImp.h"

namespace QRX2 {

class CoreImp : public ElementImp<Core, id_Core> {
public:
    CoreImp();

    // The slot index under which every thread publishes its core; -1 until allocated.
    static int threadID;
    // Allocates threadID on first use; answers it (-1 when the system has no slot left).
    static int ensureThreadSlot();

    // The steps of create after construction: variant, then init; a failed init ends the
    // element and answers null.
    static Element* finishCreate(Element* element, int type);

    TResult exit() override;
    int getType() override;
    TResult setType(int type) override;

    Element* create(ElementID id, int type = 0) override;
    void destroy(Element*& element) override;
    void* getSharedPointer(ElementID id) override;
    void setSharedPointer(ElementID id, void* pointer) override;
    void setCorePath(const char* path) override;
    const char* getCorePath() override;
    const char* getClassName(ElementID id) override;
    bool isSharedClass(ElementID id) override;

private:
    ~CoreImp() override;

    char* corePath = nullptr;
    void* sharedTable[sizeof_ElementID] = {};
};

// The id-to-class table, defined once for each kind of program (ClassTable.cpp): the classes that
// program can build. Answers a new, unreferenced element, or null for an id without a class.
Element* constructElement(ElementID id, Core* core);

} // namespace QRX2

#endif
