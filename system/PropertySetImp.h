#ifndef QRX2_PROPERTYSETIMP_H
#define QRX2_PROPERTYSETIMP_H

#include "ElementImp.h"
#include "QRX2_ElementContainer.h"
#include "QRX2_PropertySet.h"

namespace QRX2 {

// Append one property or nested set through a read-and-write iterator of the set; Failed when
// none can be had.
TResult appendProperty(PropertySet* set, Property* property);
TResult appendSet(PropertySet* set, PropertySet* nested);

// Properties and nested sets live in two element containers. Trees come from files and may be
// nested as deep as the file likes, so nothing here walks the tree by recursion: exit takes the
// nested sets apart with a list on the heap, and merge keeps its own stack.
class PropertySetImp : public ElementImp<PropertySet, id_PropertySet> {
public:
    explicit PropertySetImp(Core* core) : ElementImp(core) {}

    TResult init() override;
    TResult exit() override;

    PropertySet* clone() override;
    TResult merge(PropertySet* other) override;
    const char* getName() override;
    TResult setName(const char* name) override;
    Property* findProperty(const char* name) override;
    PropertySet* findPropertySet(const char* name) override;
    Iterator* getPropertyIterator(ElementAccessMode mode) override;
    TResult releasePropertyIterator(Iterator* iterator) override;
    Iterator* getPropertySetIterator(ElementAccessMode mode, Element* filter) override;
    TResult releasePropertySetIterator(Iterator* iterator) override;

private:
    ~PropertySetImp() override {}

    String* name = nullptr;
    ElementContainer* properties = nullptr;
    ElementContainer* sets = nullptr;
};

} // namespace QRX2

#endif
