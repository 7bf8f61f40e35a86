#ifndef QRX2_PROPERTYSETIMP_H
#define QRX2_PROPERTYSETIMP_H

#include <cstdint>

#include "ElementImp.h"
#include "QRX2_ElementContainer.h"
#include "QRX2_PropertySet.h"

namespace QRX2 {

// Append one property or nested set through a read-and-write iterator of the set; Failed when
// none can be had.
TResult appendProperty(PropertySet* set, Property* property);
TResult appendSet(PropertySet* set, PropertySet* nested);

// Makes the properties of sets that build them only when they are first asked for (the rows of
// a table file keep a place in the file's text instead of a property per cell). Shared by the
// sets it serves, each holding one reference until it has its properties or goes.
// Single-threaded, like the elements it serves.
class PropertySource {
public:
    PropertySource() = default;
    PropertySource(const PropertySource&) = delete;
    PropertySource& operator=(const PropertySource&) = delete;

    void hold() { ++holders; }
    void drop() {
        if (--holders == 0)
            delete this;
    }
    // Appends the properties of the piece [offset, offset + length) to `into`, which is empty;
    // Failed when an element cannot be made (whatever was appended goes with `into`).
    virtual TResult build(ElementContainer* into, uint32_t offset, uint32_t length) = 0;

protected:
    virtual ~PropertySource() {}

private:
    unsigned int holders = 0;
};

// Properties and nested sets live in two element containers. Trees come from files and may be
// nested as deep as the file likes, so nothing here walks the tree by recursion: exit takes the
// nested sets apart with a list on the heap, and merge keeps its own stack.
//
// A deferred set (createDeferred) starts without either container: its properties come from its
// source on the first operation that shows them (an iterator, a look-up, clone, merge), its
// nested-set container when one is asked for. A failed build leaves it as it was, and the
// operation fails as it does when an element cannot be made; the next one tries again.
class PropertySetImp : public ElementImp<PropertySet, id_PropertySet> {
public:
    explicit PropertySetImp(Core* core) : ElementImp(core) {}

    // An unreferenced set named `name` whose properties `source` builds from [offset,
    // offset + length) when first asked for; null when it cannot be made.
    static PropertySet* createDeferred(const char* name, PropertySource* source, uint32_t offset,
                                       uint32_t length);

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

    // False only for a set that has never had a nested-set container, so certainly holds no
    // nested sets; asking it through an iterator would make one. Every PropertySet is one of
    // these.
    static bool mayHoldSets(PropertySet* set) {
        return static_cast<PropertySetImp*>(set)->sets != nullptr;
    }

private:
    ~PropertySetImp() override {}

    // The property container, built first for a deferred set; null when it cannot be had.
    ElementContainer* propertyList();
    // The nested-set container, made on demand for a deferred set.
    ElementContainer* setList();

    // A deferred set's place in its source, ahead of the pointers where the base leaves room.
    uint32_t sourceOffset = 0;
    uint32_t sourceLength = 0;
    String* name = nullptr;
    ElementContainer* properties = nullptr;
    ElementContainer* sets = nullptr;
    // Held until the properties are built.
    PropertySource* source = nullptr;
    // A deferred set's name ("ROLL" and a row number) lives here rather than in a String of its
    // own, which would cost more than the rest of the row; empty once setName has been called.
    char shortName[16] = {};
};

} // namespace QRX2

#endif
