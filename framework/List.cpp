/*
 * Keeps a doubly linked chain of reference-counted entries and the values they carry. An element
 * mode passed along with each value decides whether it is counted, copied or merely pointed at,
 * and the same mode must be given again to release it. The list holds one reference per linked
 * entry, and unlinking leaves the value to the caller, who clears it first or releases it
 * afterwards.
 */
#include "ListImp.h"

#include <cstdlib>
#include <cstring>

namespace QRX2 {

void releaseStoredValue(Element* value, int elementMode) {
    if (!value)
        return;
    if (elementMode == ELEMENT_MODE_ELEMENT)
        value->remReference();
    else if (elementMode > 0)
        std::free(value);
    // Raw values are only forgotten.
}

// ListEntryImp

ListEntry* ListEntryImp::getNext() { return next; }

void ListEntryImp::setNext(ListEntry* entry) { next = entry; }

ListEntry* ListEntryImp::getPrev() { return prev; }

void ListEntryImp::setPrev(ListEntry* entry) { prev = entry; }

Element* ListEntryImp::getElement() { return value; }

void ListEntryImp::setElement(Element* newValue, int elementMode) {
    if (!newValue) {
        Element* old = value;
        value = nullptr;
        releaseStoredValue(old, elementMode);
        return;
    }
    // Storing over a value does not release it: callers store into fresh entries or clear first.
    if (elementMode == ELEMENT_MODE_ELEMENT) {
        value = newValue;
        value->addReference();
    } else if (elementMode < 0) {
        value = newValue;
    } else {
        // The copy is only ever handed back as an address, never used as an Element.
        void* block = std::malloc(static_cast<size_t>(elementMode));
        // A positive mode is the size in bytes, so mode 12 copies 12 bytes. If the allocation
        // fails, the entry ends up holding null and no error is reported.
        if (block)
            std::memcpy(block, static_cast<const void*>(newValue), static_cast<size_t>(elementMode));
        value = static_cast<Element*>(block);
    }
}

// ListImp

TResult ListImp::exit() {
    while (first) {
        // remove nulls the pointer it is given, so it gets a local copy; passing first itself
        // would wipe the new head and lose the remaining entries.
        ListEntry* entry = first;
        entry->setElement(nullptr, elementMode);
        remove(entry);
    }
    return ElementImp::exit();
}

ListEntry* ListImp::getFirst() { return first; }

ListEntry* ListImp::getLast() { return last; }

unsigned int ListImp::getCount() { return count; }

TResult ListImp::append(ListEntry* entry) {
    if (!entry)
        return Failed;
    ++count;
    // A fresh entry goes to a count of 1 here, making the list its owner. Its next link is not
    // reset, so it must arrive unlinked.
    entry->addReference();
    if (!first) {
        first = entry;
        last = entry;
    } else {
        last->setNext(entry);
        entry->setPrev(last);
        last = entry;
    }
    return Success;
}

TResult ListImp::insertBefore(ListEntry* position, ListEntry* entry) {
    if (!entry)
        return Failed;
    // "Before nothing" is the end of the list; linking the entry nowhere would lose it.
    if (!position)
        return append(entry);
    // The old predecessor has to be read before setPrev below overwrites it; it is null when
    // inserting at the head.
    ListEntry* before = position->getPrev();
    if (!first) {
        first = entry;
        last = entry;
    }
    if (before)
        before->setNext(entry);
    position->setPrev(entry);
    entry->setPrev(before);
    entry->setNext(position);
    entry->addReference();
    if (position == first)
        first = entry;
    ++count;
    return Success;
}

TResult ListImp::remove(ListEntry*& entry) {
    if (!entry)
        return Failed;
    ListEntry* removed = entry;
    ListEntry* before = removed->getPrev();
    ListEntry* after = removed->getNext();
    if (before)
        before->setNext(after);
    if (after)
        after->setPrev(before);
    removed->setPrev(nullptr);
    removed->setNext(nullptr);
    // Removing the only entry finds both neighbours null, which empties first and last together.
    if (removed == first)
        first = after ? after : before;
    if (removed == last)
        last = before ? before : after;
    entry = nullptr;
    // This may destroy the entry, so its links are read and the caller's pointer cleared
    // beforehand. An entry someone else still references survives unlinked.
    removed->remReference();
    if (count > 0)
        --count;
    return Success;
}

TResult ListImp::setElementMode(int mode) {
    // Values already stored are not converted, and exit releases them by this mode, so it must
    // agree with how they were stored.
    elementMode = mode;
    return Success;
}

int ListImp::getElementMode() { return elementMode; }

} // namespace QRX2
