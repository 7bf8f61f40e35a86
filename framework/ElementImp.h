#ifndef QRX2_ELEMENTIMP_H
#define QRX2_ELEMENTIMP_H

// The reference counting and default element operations that every implementation class shares.

#include "QRX2_Core.h"

namespace QRX2 {

template <class Interface, ElementID ID>
class ElementImp : public Interface {
public:
    explicit ElementImp(Core* /*creator*/) {}

    TResult init() override { return Success; }

    // Implementations that hold members override exit, release them and then call this.
    TResult exit() override {
        delete this;
        return Success;
    }

    int getReferenceCount() override {
        return referenceCount == UNREFERENCED_VALUE ? 0 : referenceCount;
    }

    void addReference() override {
        if (referenceCount == UNREFERENCED_VALUE)
            referenceCount = 1;
        else
            ++referenceCount;
    }

    void remReference() override {
        if (referenceCount == 1 || referenceCount == UNREFERENCED_VALUE) {
            referenceCount = 0;
            this->exit();
        } else {
            --referenceCount;
        }
    }

    ElementID getElementID() override { return ID; }
    int getType() override { return 0; }
    TResult setType(int) override { return Failed; }
    void* getInterface(InterfaceID) override { return nullptr; }

protected:
    ~ElementImp() override {}

    // Clears the core's shared entry for this class when it points at this object, so that a
    // shared element that loses its last reference leaves no dangling entry.
    void clearSharedEntry() {
        Core* core = Core::getCorePointer();
        if (core && core->getSharedPointer(ID) == static_cast<Element*>(this))
            core->setSharedPointer(ID, nullptr);
    }

    int32_t referenceCount = UNREFERENCED_VALUE;
};

} // namespace QRX2

#endif
