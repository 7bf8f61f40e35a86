#ifndef QRX2_ELEMENT_H
#define QRX2_ELEMENT_H

#include <cstdint>

#include "QRX2_ElementID.h"
#include "QRX2_InterfaceID.h"
#include "QRX2_TResult.h"

namespace QRX2 {

// A freshly created element carries this count: "created, nobody holds it yet".
const int32_t UNREFERENCED_VALUE = static_cast<int32_t>(0x80001234u);

// Base of every framework object. Objects are never deleted directly: the last remReference
// (or the only release of an unreferenced element) runs exit(), which frees the object.
class Element {
protected:
    virtual ~Element() {}

public:
    virtual TResult init() = 0;
    virtual TResult exit() = 0;
    virtual int getReferenceCount() = 0;
    virtual void addReference() = 0;
    virtual void remReference() = 0;
    virtual ElementID getElementID() = 0;
    virtual int getType() = 0;
    virtual TResult setType(int type) = 0;
    virtual void* getInterface(InterfaceID id) = 0;
};

// Each helper accepts a null element.
Element* elementAddRef(Element* element);
void* getElementInterface(Element* element, InterfaceID id);
Element* safeElementCast(Element* element, ElementID id);

// Typed forms of the helpers above.
template <class T>
T* getElementInterface(Element* element, InterfaceID id) {
    return static_cast<T*>(getElementInterface(element, id));
}

template <class T>
T* elementAddRef(T* element) {
    elementAddRef(static_cast<Element*>(element));
    return element;
}

} // namespace QRX2

#endif
