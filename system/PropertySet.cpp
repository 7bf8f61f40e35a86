#include "PropertySetImp.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

namespace QRX2 {

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// An unnamed property or set never matches, not even another unnamed one.
bool sameName(const char* a, const char* b) {
    if (!a || !b)
        return false;
    for (;; ++a, ++b) {
        if (upper(*a) != upper(*b))
            return false;
        if (!*a)
            return true;
    }
}

Property* asProperty(Element* e) { return static_cast<Property*>(safeElementCast(e, id_Property)); }

PropertySet* asSet(Element* e) {
    return static_cast<PropertySet*>(safeElementCast(e, id_PropertySet));
}

// The properties of a set, each with a reference the caller gives back with releaseAll, so the
// set may change while the list is worked through. False when the set could not show them (a
// deferred set whose properties could not be built): an empty list would pass for no properties.
bool referencedProperties(PropertySet* set, std::vector<Property*>& found) {
    Iterator* it = set->getPropertyIterator(eam_ReadOnly);
    for (it ? it->begin() : void(); it && !it->isEnd(); it->next())
        if (Property* p = asProperty(it->current())) {
            p->addReference();
            found.push_back(p);
        }
    if (it)
        set->releasePropertyIterator(it);
    return it != nullptr;
}

std::vector<PropertySet*> referencedSets(PropertySet* set) {
    std::vector<PropertySet*> found;
    // Asking a set that never had nested sets would give it a container only to walk it.
    if (!PropertySetImp::mayHoldSets(set))
        return found;
    Iterator* it = set->getPropertySetIterator(eam_ReadOnly, nullptr);
    for (it ? it->begin() : void(); it && !it->isEnd(); it->next())
        if (PropertySet* s = asSet(it->current())) {
            s->addReference();
            found.push_back(s);
        }
    if (it)
        set->releasePropertySetIterator(it);
    return found;
}

template <class T>
void releaseAll(std::vector<T*>& elements) {
    for (T* e : elements)
        e->remReference();
    elements.clear();
}

// Copies the value by the source's type; a source without a value of its type changes nothing.
void copyValue(Property* from, Property* to) {
    switch (from->getType()) {
    case pt_Integer: {
        int value = 0;
        if (from->getInteger(&value) == 0)
            to->setInteger(value);
        break;
    }
    case pt_Float: {
        float value = 0;
        if (from->getFloat(&value) == 0)
            to->setFloat(value);
        break;
    }
    case pt_String: {
        const char* text = nullptr;
        if (from->getString(&text) == 0)
            to->setString(text);
        break;
    }
    default:
        break;
    }
}

// A new property with the source's name, type and value, or null.
Property* copyProperty(Core* core, Property* from) {
    Property* copy = core->createAs<Property>(id_Property);
    if (!copy)
        return nullptr;
    copy->setType(from->getType());
    copyValue(from, copy);
    if (copy->setName(from->getName()) != Success) {
        core->destroyAs(copy);
        return nullptr;
    }
    return copy;
}

// The property half of a merge: same-named properties take the value, the rest are appended.
TResult mergeProperties(Core* core, PropertySet* target, PropertySet* source) {
    std::vector<Property*> incoming;
    TResult result = referencedProperties(source, incoming) ? Success : Failed;
    for (Property* from : incoming) {
        if (Property* here = target->findProperty(from->getName())) {
            copyValue(from, here);
            continue;
        }
        Property* copy = copyProperty(core, from);
        if (!copy || appendProperty(target, copy) != Success) {
            if (copy)
                core->destroyAs(copy);
            result = Failed;
        }
    }
    releaseAll(incoming);
    return result;
}

// Hands the nested sets of `set` over to `pending` (one reference each) and empties its list of
// nested sets, so that the release of `set` itself goes no deeper.
void detachNested(PropertySet* set, std::vector<PropertySet*>& pending) {
    if (!PropertySetImp::mayHoldSets(set))
        return;
    std::vector<PropertySet*> nested = referencedSets(set);
    pending.insert(pending.end(), nested.begin(), nested.end());
    set->getPropertySetIterator(eam_EraseAll, nullptr);
}

} // namespace

TResult appendProperty(PropertySet* set, Property* property) {
    Iterator* it = set->getPropertyIterator(eam_ReadAndWrite);
    if (!it)
        return Failed;
    TResult result = it->append(property);
    set->releasePropertyIterator(it);
    return result;
}

TResult appendSet(PropertySet* set, PropertySet* nested) {
    Iterator* it = set->getPropertySetIterator(eam_ReadAndWrite, nullptr);
    if (!it)
        return Failed;
    TResult result = it->append(nested);
    set->releasePropertySetIterator(it);
    return result;
}

PropertySet* PropertySetImp::createDeferred(const char* name, PropertySource* source,
                                           uint32_t offset, uint32_t length) {
    Core* core = Core::getCorePointer();
    PropertySetImp* set = source ? new (std::nothrow) PropertySetImp(core) : nullptr;
    if (!set)
        return nullptr;
    source->hold();
    set->source = source;
    set->sourceOffset = offset;
    set->sourceLength = length;
    if (name && std::strlen(name) < sizeof set->shortName) {
        std::strcpy(set->shortName, name);
    } else if (set->setName(name) != Success) {
        set->exit();
        return nullptr;
    }
    return set;
}

ElementContainer* PropertySetImp::propertyList() {
    if (properties || !source)
        return properties;
    Core* core = Core::getCorePointer();
    ElementContainer* built = core ? core->createAs<ElementContainer>(id_ElementContainer) : nullptr;
    if (!built)
        return nullptr;
    built->addReference();
    // Built aside and taken whole, so a failure leaves nothing half made behind.
    if (source->build(built, sourceOffset, sourceLength) != Success) {
        built->remReference();
        return nullptr;
    }
    properties = built;
    source->drop();
    source = nullptr;
    return properties;
}

ElementContainer* PropertySetImp::setList() {
    if (!sets) {
        Core* core = Core::getCorePointer();
        sets = core ? elementAddRef(core->createAs<ElementContainer>(id_ElementContainer)) : nullptr;
    }
    return sets;
}

TResult PropertySetImp::init() {
    Core* core = Core::getCorePointer();
    if (!core)
        return Failed;
    properties = core->createAs<ElementContainer>(id_ElementContainer);
    elementAddRef(properties);
    sets = core->createAs<ElementContainer>(id_ElementContainer);
    elementAddRef(sets);
    return properties && sets ? Success : Failed;
}

TResult PropertySetImp::exit() {
    Core* core = Core::getCorePointer();
    if (sets) {
        // A set that only this tree holds gives up its own nested sets before it goes, so the
        // release of a deep tree is a loop and not a recursion.
        std::vector<PropertySet*> pending;
        detachNested(this, pending);
        while (!pending.empty()) {
            PropertySet* set = pending.back();
            pending.pop_back();
            if (set->getReferenceCount() == 1)
                detachNested(set, pending);
            set->remReference();
        }
    }
    if (core) {
        core->destroyAs(sets);
        core->destroyAs(properties);
        core->destroyAs(name);
    }
    if (source)
        source->drop();
    source = nullptr;
    clearSharedEntry();
    return ElementImp::exit();
}

const char* PropertySetImp::getName() { return shortName[0] ? shortName : QRX2::getString(name); }

TResult PropertySetImp::setName(const char* newName) {
    shortName[0] = '\0';
    return QRX2::setString(Core::getCorePointer(), name, newName);
}

Property* PropertySetImp::findProperty(const char* wanted) {
    ElementContainer* list = wanted ? propertyList() : nullptr;
    if (!list)
        return nullptr;
    Property* found = nullptr;
    Iterator* it = properties->getIterator(eam_ReadOnly, nullptr);
    for (it ? it->begin() : void(); it && !it->isEnd() && !found; it->next()) {
        Property* p = asProperty(it->current());
        if (p && sameName(p->getName(), wanted))
            found = p;
    }
    if (it)
        properties->releaseIterator(it);
    return found;
}

PropertySet* PropertySetImp::findPropertySet(const char* wanted) {
    if (!wanted || !sets)
        return nullptr;
    PropertySet* found = nullptr;
    Iterator* it = sets->getIterator(eam_ReadOnly, nullptr);
    for (it ? it->begin() : void(); it && !it->isEnd() && !found; it->next()) {
        PropertySet* s = asSet(it->current());
        if (s && sameName(s->getName(), wanted))
            found = s;
    }
    if (it)
        sets->releaseIterator(it);
    return found;
}

Iterator* PropertySetImp::getPropertyIterator(ElementAccessMode mode) {
    ElementContainer* list = propertyList();
    return list ? list->getIterator(mode, nullptr) : nullptr;
}

TResult PropertySetImp::releasePropertyIterator(Iterator* iterator) {
    return properties ? properties->releaseIterator(iterator) : Failed;
}

Iterator* PropertySetImp::getPropertySetIterator(ElementAccessMode mode, Element* filter) {
    if (ElementContainer* list = setList())
        return list->getIterator(mode, filter);
    // The container takes the filter over on every way out; without one it falls to us.
    if (filter)
        filter->remReference();
    return nullptr;
}

TResult PropertySetImp::releasePropertySetIterator(Iterator* iterator) {
    return sets ? sets->releaseIterator(iterator) : Failed;
}

PropertySet* PropertySetImp::clone() {
    Core* core = Core::getCorePointer();
    PropertySet* copy = core ? core->createAs<PropertySet>(id_PropertySet) : nullptr;
    if (!copy)
        return nullptr;
    std::vector<Property*> originals;
    bool ok = copy->setName(getName()) == Success && referencedProperties(this, originals);
    for (size_t i = 0; ok && i < originals.size(); ++i) {
        Property* p = copyProperty(core, originals[i]);
        if (!p || appendProperty(copy, p) != Success) {
            if (p)
                core->destroyAs(p);
            ok = false;
        }
    }
    releaseAll(originals);
    if (!ok)
        core->destroyAs(copy);
    return copy;
}

TResult PropertySetImp::merge(PropertySet* other) {
    Core* core = Core::getCorePointer();
    if (!other || !core)
        return Failed;
    // Merging is naturally recursive over the nested sets; each frame stands for one level of
    // that recursion. The properties are folded in on entry, then the source's nested sets are
    // taken one by one, a match opening the next frame before the following sibling is looked up,
    // so the order of effects is that of the recursion.
    struct Frame {
        PropertySet* target;
        std::vector<PropertySet*> nested;
        size_t next;
    };
    TResult result = Success;
    std::vector<Frame> frames;
    auto enter = [&](PropertySet* target, PropertySet* source) {
        if (mergeProperties(core, target, source) != Success)
            result = Failed;
        frames.push_back(Frame{target, referencedSets(source), 0});
    };

    enter(this, other);
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.next == frame.nested.size()) {
            releaseAll(frame.nested);
            frames.pop_back();
            continue;
        }
        PropertySet* target = frame.target;
        PropertySet* from = frame.nested[frame.next++];
        if (PropertySet* here = target->findPropertySet(from->getName())) {
            enter(here, from);
            continue;
        }
        PropertySet* copy = from->clone();
        if (!copy || appendSet(target, copy) != Success) {
            if (copy)
                core->destroyAs(copy);
            result = Failed;
        }
    }
    return result;
}

} // namespace QRX2
