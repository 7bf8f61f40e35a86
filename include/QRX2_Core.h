#ifndef QRX2_CORE_H
#define QRX2_CORE_H

#include "QRX2_Element.h"

namespace QRX2 {

// Factory and registry of the framework; one per process, found through a thread-local slot.
class Core : public Element {
protected:
    ~Core() override {}

public:
    virtual Element* create(ElementID id, int type = 0) = 0;
    virtual void destroy(Element*& element) = 0;
    virtual void* getSharedPointer(ElementID id) = 0;
    virtual void setSharedPointer(ElementID id, void* pointer) = 0;
    virtual void setCorePath(const char* path) = 0;
    virtual const char* getCorePath() = 0;
    virtual const char* getClassName(ElementID id) = 0;
    virtual bool isSharedClass(ElementID id) = 0;

    // The core this thread published, or null.
    static Core* getCorePointer();

    // Typed conveniences over create/destroy.
    template <class T>
    T* createAs(ElementID id, int type = 0) {
        return static_cast<T*>(create(id, type));
    }
    template <class T>
    void destroyAs(T*& element) {
        Element* e = element;
        element = nullptr;
        destroy(e);
    }
};

Element* getSharedElement(Core* core, ElementID id, int type);
Element* getElementInstance(Core* core, Element*& element, ElementID id);
Core* attachCore(Core* core);
void destroyCore(Core*& core);
void detachCore(Core*& core);

} // namespace QRX2

#endif
