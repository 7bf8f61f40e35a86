#ifndef QRX2_PROPERTYSET_H
#define QRX2_PROPERTYSET_H

#include "QRX2_Iterator.h"
#include "QRX2_Property.h"

namespace QRX2 {

// A named set of properties and nested sets, both kept in insertion order; equal names are
// allowed and look-ups, which ignore ASCII case, answer the first match. Add by appending through
// an eam_ReadAndWrite iterator; every iterator goes back through its release operation.
class PropertySet : public Element {
protected:
    ~PropertySet() override {}

public:
    // A new set with this name and a copy of every property; nested sets are not copied.
    virtual PropertySet* clone() = 0;
    // Folds `other` in: same-named properties take its values, others are appended; same-named
    // nested sets are merged, others appended as clones.
    virtual TResult merge(PropertySet* other) = 0;
    virtual const char* getName() = 0;
    // Null clears the name.
    virtual TResult setName(const char* name) = 0;
    virtual Property* findProperty(const char* name) = 0;
    virtual PropertySet* findPropertySet(const char* name) = 0;
    virtual Iterator* getPropertyIterator(ElementAccessMode mode) = 0;
    virtual TResult releasePropertyIterator(Iterator* iterator) = 0;
    // `filter` goes to the container unchanged.
    virtual Iterator* getPropertySetIterator(ElementAccessMode mode, Element* filter) = 0;
    virtual TResult releasePropertySetIterator(Iterator* iterator) = 0;
};

} // namespace QRX2

#endif
