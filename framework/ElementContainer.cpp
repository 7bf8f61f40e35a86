#include "ElementContainerImp.h"

#include <cstdlib>

#include "QRX2_ElementFilter.h"
#include "StringImp.h"

namespace QRX2 {

namespace {

template <class T>
void releaseMember(T*& member) {
    if (member) {
        T* element = member;
        member = nullptr;
        element->remReference();
    }
}

template <class T>
T* createElement(ElementID id) {
    Core* core = Core::getCorePointer();
    return core ? core->createAs<T>(id) : nullptr;
}

Iterator* iteratorOf(Element* element) {
    return getElementInterface<Iterator>(element, interface_Iterator);
}

// Raw values are their own index; elements give their crunch index.
int crunchIndexOf(Element* value, int elementMode) {
    if (elementMode != ELEMENT_MODE_ELEMENT)
        return static_cast<int>(rawValueOf(value));
    Crunch* crunch = getElementInterface<Crunch>(value, interface_Crunch);
    return crunch ? crunch->getCrunchIndex() : -1;
}

// Element mode of a loaded container: the indexes are kept as raw 4-byte values.
const int ELEMENT_MODE_LOADED = -4;

} // namespace

TResult ElementContainerImp::init() {
    listIterator = createElement<DynamicSizeElementIterator>(id_DynamicSizeElementIterator);
    arrayIterator = createElement<StaticSizeElementIterator>(id_StaticSizeElementIterator);
    elementAddRef(listIterator);
    elementAddRef(arrayIterator);
    return listIterator && arrayIterator ? Success : Failed;
}

TResult ElementContainerImp::exit() {
    releaseMember(listIterator);
    releaseMember(arrayIterator);
    releaseMember(snapshot);
    releaseMember(list);
    return ElementImp::exit();
}

int ElementContainerImp::getType() { return type; }

TResult ElementContainerImp::setType(int value) {
    type = value;
    return Success;
}

void* ElementContainerImp::getInterface(InterfaceID id) {
    if (id == interface_Crunch)
        return static_cast<Crunch*>(this);
    if (id == interface_IO)
        return static_cast<IO*>(this);
    return nullptr;
}

bool ElementContainerImp::arrayIteratorIdle() {
    return arrayIterator && arrayIterator->getReferenceCount() == 1;
}

Iterator* ElementContainerImp::getIterator(ElementAccessMode mode, Element* filter) {
    switch (mode) {
    case eam_ReadOnly:
        return filter ? readFiltered(filter) : readSnapshot();
    case eam_ReadAndWrite:
        return editList();
    case eam_ArrayWrite:
        return writeArray();
    case eam_EraseAll:
        eraseAll();
        return nullptr;
    default:
        return nullptr;
    }
}

Iterator* ElementContainerImp::readSnapshot() {
    if (!snapshot) {
        StaticElementArray* fresh = createElement<StaticElementArray>(id_StaticElementArray);
        if (!fresh)
            return nullptr;
        fresh->setBorrowed(elementMode);
        fresh->addReference();
        // listCount, not the list's own count: it is what the last released edit reported.
        if (list && listCount > 0) {
            Element** values = static_cast<Element**>(std::calloc(listCount, sizeof(Element*)));
            if (!values) {
                fresh->remReference();
                return nullptr;
            }
            ListEntry* entry = list->getFirst();
            for (unsigned int i = 0; i < listCount && entry; ++i, entry = entry->getNext())
                values[i] = entry->getElement();
            fresh->setArray(values, listCount);
        }
        snapshot = fresh;
    }

    StaticSizeElementIterator* iterator = nullptr;
    if (arrayIteratorIdle()) {
        iterator = arrayIterator;
        iterator->addReference();
        iterator->setStaticArray(snapshot);
        iterator->setReadOnly(1);
    } else {
        iterator = createElement<StaticSizeElementIterator>(id_StaticSizeElementIterator);
        if (!iterator)
            return nullptr;
        iterator->addReference();
        iterator->setReadOnly(1);
        iterator->setStaticArray(snapshot);
    }
    return iteratorOf(iterator);
}

Iterator* ElementContainerImp::readFiltered(Element* filter) {
    // The filter is handed over with the request: every way out releases it.
    StaticElementArray* selected = createElement<StaticElementArray>(id_StaticElementArray);
    if (!selected) {
        filter->remReference();
        return nullptr;
    }
    selected->setBorrowed(elementMode);
    unsigned int total = list ? list->getCount() : 0;
    if (total > 0) {
        Element** values = static_cast<Element**>(std::malloc(total * sizeof(Element*)));
        if (!values) {
            filter->remReference();
            selected->remReference();
            return nullptr;
        }
        ElementFilter* check = static_cast<ElementFilter*>(filter);
        unsigned int kept = 0;
        for (ListEntry* entry = list->getFirst(); entry && kept < total; entry = entry->getNext()) {
            Element* value = entry->getElement();
            if (check->checkElement(value) == 0)
                values[kept++] = value;
        }
        if (kept > 0)
            selected->setArray(values, kept);
        else
            std::free(values);
    }
    filter->remReference();

    StaticSizeElementIterator* iterator =
        createElement<StaticSizeElementIterator>(id_StaticSizeElementIterator);
    if (!iterator) {
        selected->remReference();
        return nullptr;
    }
    iterator->addReference();
    // The selection is private to this iterator, which alone keeps it alive; writing through it
    // would change nothing the container holds.
    iterator->setReadOnly(1);
    iterator->setStaticArray(selected);
    return iteratorOf(iterator);
}

Iterator* ElementContainerImp::editList() {
    if (!list) {
        List* fresh = createElement<List>(id_List);
        if (!fresh)
            return nullptr;
        fresh->addReference();
        fresh->setElementMode(elementMode);
        Element** values = nullptr;
        unsigned int count = 0;
        if (snapshot)
            snapshot->getArray(values, count);
        for (unsigned int i = 0; i < count; ++i) {
            ListEntry* entry = createElement<ListEntry>(id_ListEntry);
            if (!entry) {
                // The list's exit lets go of the values stored so far.
                fresh->remReference();
                return nullptr;
            }
            entry->setElement(values[i], elementMode);
            fresh->append(entry);
        }
        list = fresh;
    }

    DynamicSizeElementIterator* iterator = nullptr;
    if (listIterator && listIterator->getReferenceCount() == 1) {
        iterator = listIterator;
        // Reattaching also recounts, which matters when another list iterator changed the list
        // while this one was out.
        if (iterator->getList() != list || iteratorOf(iterator)->getCount() != list->getCount())
            iterator->setList(list);
        iterator->addReference();
        iteratorOf(iterator)->begin();
    } else {
        iterator = createElement<DynamicSizeElementIterator>(id_DynamicSizeElementIterator);
        if (!iterator)
            return nullptr;
        iterator->addReference();
        iterator->setElementMode(elementMode);
        iterator->setList(list);
    }
    return iteratorOf(iterator);
}

Iterator* ElementContainerImp::writeArray() {
    // Replacing the snapshot under a reader of the cached iterator would pull its values away.
    if (!arrayIteratorIdle())
        return nullptr;
    if (!snapshot) {
        StaticElementArray* fresh = createElement<StaticElementArray>(id_StaticElementArray);
        if (!fresh)
            return nullptr;
        fresh->setBorrowed(elementMode);
        fresh->addReference();
        snapshot = fresh;
    }
    StaticSizeElementIterator* iterator =
        createElement<StaticSizeElementIterator>(id_StaticSizeElementIterator);
    if (!iterator)
        return nullptr;
    iterator->addReference();
    iterator->setReadOnly(0);
    iterator->setStaticArray(snapshot);
    return iteratorOf(iterator);
}

void ElementContainerImp::eraseAll() {
    if (listIterator)
        listIterator->setList(nullptr);
    listCount = 0;
    if (arrayIterator)
        arrayIterator->setStaticArray(nullptr);
    releaseMember(snapshot);
    releaseMember(list);
}

TResult ElementContainerImp::releaseIterator(Iterator*& iterator) {
    Iterator* handed = iterator;
    iterator = nullptr;
    Element* element = handed ? handed->getIteratorElementClass() : nullptr;
    if (!element)
        return Success;

    switch (element->getElementID()) {
    case id_DynamicSizeElementIterator: {
        DynamicSizeElementIterator* editor = static_cast<DynamicSizeElementIterator*>(element);
        if (editor->isModified()) {
            listCount = handed->getCount();
            editor->setModified(0);
            // The snapshot no longer matches the list; the next read rebuilds it. A reader of the
            // cached iterator keeps the old one until it comes back.
            if (snapshot) {
                if (arrayIteratorIdle())
                    arrayIterator->setStaticArray(nullptr);
                else
                    releasePending = true;
                releaseMember(snapshot);
            }
        }
        element->remReference();
        break;
    }
    case id_StaticSizeElementIterator: {
        StaticSizeElementIterator* reader = static_cast<StaticSizeElementIterator*>(element);
        if (!reader->isReadOnly()) {
            reader->setModified(0);
            reader->setStaticArray(nullptr);
            if (listIterator)
                listIterator->setList(nullptr);
        }
        element->remReference();
        // The container let go of the old snapshot already; the cached iterator held the last
        // reference to it.
        if (releasePending && arrayIteratorIdle()) {
            releasePending = false;
            arrayIterator->setStaticArray(nullptr);
        }
        break;
    }
    default:
        // Not one of ours: whoever made it releases it.
        break;
    }
    return Success;
}

TResult ElementContainerImp::setElementMode(int mode) {
    elementMode = mode;
    if (listIterator)
        listIterator->setElementMode(mode);
    if (arrayIterator)
        arrayIterator->setElementMode(mode);
    if (list)
        list->setElementMode(mode);
    return Success;
}

int ElementContainerImp::getElementMode() { return elementMode; }

TResult ElementContainerImp::checkCrunch(int, int) { return Success; }

TResult ElementContainerImp::crunch(int, int) { return Success; }

int ElementContainerImp::getCrunchIndex() { return crunchIndex; }

void ElementContainerImp::setCrunchIndex(int index) { crunchIndex = index; }

// Equal when the other's values have the same crunch indexes as the first values of this one,
// so a container also equals any shorter prefix of itself.
int ElementContainerImp::compare(Element* other) {
    Iterator* mine = getIterator(eam_ReadOnly, nullptr);
    if (!mine)
        return 0;
    Element** values = nullptr;
    unsigned int count = 0;
    mine->getArray(values, count);
    if (count == 0) {
        releaseIterator(mine);
        return 0;
    }

    int result = 0;
    ElementContainer* theirContainer =
        static_cast<ElementContainer*>(safeElementCast(other, id_ElementContainer));
    Iterator* theirs = theirContainer ? theirContainer->getIterator(eam_ReadOnly, nullptr) : nullptr;
    if (!theirContainer) {
        result = -1;
    } else if (theirs) {
        Element** otherValues = nullptr;
        unsigned int otherCount = 0;
        theirs->getArray(otherValues, otherCount);
        int otherMode = theirContainer->getElementMode();
        if (count < otherCount) {
            result = -1;
        } else {
            for (unsigned int i = 0; i < otherCount; ++i) {
                if (crunchIndexOf(values[i], elementMode) !=
                    crunchIndexOf(otherValues[i], otherMode)) {
                    result = -1;
                    break;
                }
            }
        }
        theirContainer->releaseIterator(theirs);
    }
    releaseIterator(mine);
    return result;
}

TResult ElementContainerImp::save(Stream* stream, int) {
    if (!stream)
        return Failed;
    Iterator* reader = getIterator(eam_ReadOnly, nullptr);
    if (!reader)
        return Failed;
    Element** values = nullptr;
    unsigned int count = 0;
    reader->getArray(values, count);
    stream->writeInt(static_cast<int>(count));
    for (unsigned int i = 0; i < count; ++i) {
        int index = crunchIndexOf(values[i], elementMode);
        if (type == 0)
            stream->writeInt(index);
        else
            stream->writeShort(static_cast<short>(index));
    }
    releaseIterator(reader);
    return static_cast<TResult>(stream->getError());
}

TResult ElementContainerImp::load(Stream* stream, int) {
    if (!stream)
        return Failed;
    int rawCount = 0; // stays 0 when the stream has nothing left
    stream->readInt(&rawCount);
    unsigned int count = static_cast<unsigned int>(rawCount);
    unsigned int width = type == 0 ? 4 : 2;
    // A damaged count must not make us allocate or read more than the data can hold.
    if (count > streamBytesLeft(stream) / width)
        return Failed;
    // The loaded indexes replace the contents. Anything held must go first, under the mode it
    // was stored with: a switch to raw values would leak it, and a snapshot that references its
    // values would treat the indexes as elements. With the cached array iterator out there is no
    // way to write the array, so nothing changes.
    if (!arrayIteratorIdle())
        return Success;
    if (list || snapshot)
        eraseAll();
    setElementMode(ELEMENT_MODE_LOADED);
    if (count == 0)
        return Success;

    Iterator* writer = getIterator(eam_ArrayWrite, nullptr);
    if (!writer)
        return Success;
    Element** values = static_cast<Element**>(std::calloc(count, sizeof(Element*)));
    if (!values) {
        releaseIterator(writer);
        return Failed;
    }
    for (unsigned int i = 0; i < count; ++i) {
        int index = 0;
        if (type == 0) {
            stream->readInt(&index);
        } else {
            short shortIndex = 0;
            stream->readShort(&shortIndex);
            unsigned short u = static_cast<unsigned short>(shortIndex);
            index = u == 0xFFFF ? -1 : u;
        }
        values[i] = rawValue(index);
    }
    writer->setArray(values, count);
    releaseIterator(writer);
    return Success;
}

} // namespace QRX2
