/*
 * Moves through a linked List or a StaticElementArray with the same cursor scheme: an index plus
 * an atEnd flag for the spots outside the contents. Nothing can be walked until setList or
 * setStaticArray attaches a container, on which the iterator then holds a reference. The list
 * iterator edits entry by entry, storing and releasing values by its element mode, while the array
 * iterator can only swap the entire contents. Successful edits set the modified flag, except an
 * insert that could not create its entry.
 */
#include "ElementIteratorImp.h"

#include "ListImp.h"

namespace QRX2 {

// DynamicSizeElementIteratorImp

TResult DynamicSizeElementIteratorImp::exit() {
    // Detaching gives back the list reference and must come first, because ElementImp::exit
    // deletes this object.
    setList(nullptr);
    return ElementImp::exit();
}

void* DynamicSizeElementIteratorImp::getInterface(InterfaceID id) {
    // The cast adjusts the pointer to the Iterator base before it becomes void*, so the receiver
    // must cast it back to exactly that type. No reference is added.
    return id == interface_Iterator ? static_cast<Iterator*>(this) : nullptr;
}

List* DynamicSizeElementIteratorImp::getList() { return list; }

TResult DynamicSizeElementIteratorImp::setList(List* newList) {
    // The new list is referenced before the old one is released, so attaching the list already
    // held cannot destroy it midway.
    if (newList)
        newList->addReference();
    if (list)
        list->remReference();
    list = newList;

    // This is the iterator's own tally: entries added or removed by others go uncounted until
    // setList runs again.
    count = 0;
    for (ListEntry* e = list ? list->getFirst() : nullptr; e; e = e->getNext())
        ++count;
    if (list) {
        begin();
    } else {
        // The old entries may be gone with the old list.
        entry = nullptr;
        position = 0;
        atEnd = true;
    }
    modified = 0;
    return Success;
}

int DynamicSizeElementIteratorImp::isModified() { return modified; }

void DynamicSizeElementIteratorImp::setModified(int value) { modified = value; }

TResult DynamicSizeElementIteratorImp::setElementMode(int mode) {
    // The mode also decides how erase and eraseAll release values, so it must match the mode those
    // values were stored under.
    elementMode = mode;
    return Success;
}

int DynamicSizeElementIteratorImp::getElementMode() { return elementMode; }

void DynamicSizeElementIteratorImp::begin() {
    position = 0;
    atEnd = count == 0;
    entry = list ? list->getFirst() : nullptr;
}

void DynamicSizeElementIteratorImp::next() {
    // With entries A, B, C, steps from A reach positions 1 and 2; a third only sets atEnd, leaving
    // position at 2, so prev() just clears the flag to be back on C.
    if (entry && entry->getNext()) {
        // Coming back from before the first entry lands on it again.
        if (atEnd) {
            atEnd = false;
        } else {
            ++position;
            entry = entry->getNext();
        }
    } else {
        atEnd = true;
    }
}

bool DynamicSizeElementIteratorImp::isEnd() { return !entry || (!entry->getNext() && atEnd); }

void DynamicSizeElementIteratorImp::end() {
    position = count ? count - 1 : 0;
    atEnd = count == 0;
    entry = list ? list->getLast() : nullptr;
}

void DynamicSizeElementIteratorImp::prev() {
    if (entry && entry->getPrev()) {
        if (atEnd) {
            atEnd = false;
        } else {
            --position;
            entry = entry->getPrev();
        }
    } else {
        atEnd = true;
    }
}

bool DynamicSizeElementIteratorImp::isBegin() { return position == 0 && atEnd; }

Element* DynamicSizeElementIteratorImp::current() {
    if (!entry || count == 0 || atEnd)
        return nullptr;
    return entry->getElement();
}

TResult DynamicSizeElementIteratorImp::append(Element* value) {
    Core* core = Core::getCorePointer();
    if (!list || !core)
        return Failed;
    ListEntry* added = core->createAs<ListEntry>(id_ListEntry);
    if (!added)
        return Failed;
    added->setElement(value, elementMode);
    list->append(added);
    // end() derives the position from count, so count has to grow first.
    ++count;
    end();
    modified = 1;
    return Success;
}

TResult DynamicSizeElementIteratorImp::insert(Element* value) {
    if (isEnd())
        return append(value);
    Core* core = Core::getCorePointer();
    ListEntry* added = core ? core->createAs<ListEntry>(id_ListEntry) : nullptr;
    // Callers treat insert as best effort; only append reports a lost value.
    if (!added)
        return Success;
    added->setElement(value, elementMode);
    list->insertBefore(entry, added);
    ++count;
    // The new entry takes over the current index, so position stays: inserting B at 1 in A, C
    // leaves the iterator on B, with C now at 2.
    entry = added;
    modified = 1;
    return Success;
}

TResult DynamicSizeElementIteratorImp::erase() {
    if (!entry)
        return Failed;
    ListEntry* removed = entry;
    // The successor is read and the value released before remove, which drops the list's reference
    // and may destroy the entry. Position stays because the successor slides down: erasing B at 1
    // from A, B, C leaves the iterator on C at 1.
    entry = removed->getNext();
    removed->setElement(nullptr, elementMode);
    list->remove(removed);
    if (count > 0)
        --count;
    modified = 1;
    if (!entry) {
        // Past the new last entry: keep the position on it so that prev() returns to it.
        entry = list->getLast();
        position = count ? count - 1 : 0;
        atEnd = true;
    }
    return Success;
}

TResult DynamicSizeElementIteratorImp::eraseAll() {
    while (ListEntry* first = list ? list->getFirst() : nullptr) {
        // The value is fetched first because remove may destroy the entry, and it sets the pointer
        // passed in to null.
        Element* value = first->getElement();
        list->remove(first);
        // Raw values need nothing; copies are ours to free, like everything else we stored.
        releaseStoredValue(value, elementMode);
    }
    entry = nullptr;
    position = 0;
    atEnd = true;
    count = 0;
    modified = 1;
    return Success;
}

unsigned int DynamicSizeElementIteratorImp::getCount() { return count; }

unsigned int DynamicSizeElementIteratorImp::getPosition() { return position; }

// With three entries, target 2 lands on the last one, target 3 succeeds with atEnd set and
// position still 2, and target 4 fails, leaving the iterator at the end. An empty list accepts
// only target 0.
TResult DynamicSizeElementIteratorImp::setPosition(unsigned int target) {
    begin();
    if (isEnd())
        return target != 0 ? Failed : Success;
    for (unsigned int step = 1; step <= target; ++step) {
        next();
        // Stepping just past the last entry on the final step still counts as reaching it.
        if (isEnd())
            return step < target ? Failed : Success;
    }
    atEnd = false;
    return Success;
}

TResult DynamicSizeElementIteratorImp::getArray(Element**&, unsigned int&) { return Failed; }

TResult DynamicSizeElementIteratorImp::setArray(Element**, unsigned int) { return Failed; }

Element* DynamicSizeElementIteratorImp::getIteratorElementClass() { return this; }

// StaticSizeElementIteratorImp

TResult StaticSizeElementIteratorImp::exit() {
    setStaticArray(nullptr);
    return ElementImp::exit();
}

void* StaticSizeElementIteratorImp::getInterface(InterfaceID id) {
    return id == interface_Iterator ? static_cast<Iterator*>(this) : nullptr;
}

StaticElementArray* StaticSizeElementIteratorImp::getStaticArray() { return array; }

TResult StaticSizeElementIteratorImp::setStaticArray(StaticElementArray* newArray) {
    if (newArray)
        newArray->addReference();
    if (array)
        array->remReference();
    array = newArray;

    // The old block may have gone with the old array. Starting from the begin state also
    // covers an empty array, where setPosition(0) refuses and would leave the old position.
    values = nullptr;
    length = 0;
    position = 0;
    atEnd = true;
    if (!array)
        return Failed;
    array->getArray(values, length);
    setPosition(0);
    return Success;
}

TResult StaticSizeElementIteratorImp::setElementMode(int mode) {
    elementMode = mode;
    return Success;
}

int StaticSizeElementIteratorImp::getElementMode() { return elementMode; }

int StaticSizeElementIteratorImp::isModified() { return modified; }

void StaticSizeElementIteratorImp::setModified(int value) { modified = value; }

int StaticSizeElementIteratorImp::isReadOnly() { return readOnly; }

void StaticSizeElementIteratorImp::setReadOnly(int value) { readOnly = value; }

void StaticSizeElementIteratorImp::begin() {
    position = 0;
    atEnd = length == 0;
}

void StaticSizeElementIteratorImp::next() {
    // position + 1 >= length rather than position >= length - 1: an empty array must not wrap.
    if (position + 1 >= length)
        atEnd = true;
    else if (atEnd)
        atEnd = false;
    else
        ++position;
}

// Of three values, position 2 with atEnd gives 3 and is the end, while position 0 with atEnd gives
// 1 and means before the first.
bool StaticSizeElementIteratorImp::isEnd() { return position + (atEnd ? 1u : 0u) >= length; }

void StaticSizeElementIteratorImp::end() {
    position = length ? length - 1 : 0;
    atEnd = length == 0;
}

void StaticSizeElementIteratorImp::prev() {
    if (position == 0)
        atEnd = true;
    else if (atEnd)
        atEnd = false;
    else
        --position;
}

bool StaticSizeElementIteratorImp::isBegin() { return position == 0 && atEnd; }

Element* StaticSizeElementIteratorImp::current() {
    // The range check matters after setArray, which can leave the position beyond a shorter array.
    if (atEnd || !values || position >= length)
        return nullptr;
    return values[position];
}

TResult StaticSizeElementIteratorImp::append(Element*) { return Failed; }

TResult StaticSizeElementIteratorImp::insert(Element*) { return Failed; }

TResult StaticSizeElementIteratorImp::erase() { return Failed; }

TResult StaticSizeElementIteratorImp::eraseAll() {
    if (readOnly)
        return Failed;
    return setArray(nullptr, 0);
}

unsigned int StaticSizeElementIteratorImp::getCount() { return length; }

unsigned int StaticSizeElementIteratorImp::getPosition() { return position; }

TResult StaticSizeElementIteratorImp::setPosition(unsigned int target) {
    // One past the last value is refused here, unlike in the list iterator, and a refusal leaves
    // the position untouched.
    if (target >= length)
        return Failed;
    position = target;
    atEnd = false;
    return Success;
}

TResult StaticSizeElementIteratorImp::getArray(Element**& outValues, unsigned int& outCount) {
    // The caller gets the block pointer itself, not a copy; with no array attached it is null with
    // a count of 0.
    outValues = values;
    outCount = length;
    return Success;
}

TResult StaticSizeElementIteratorImp::setArray(Element** newValues, unsigned int count) {
    if (readOnly || !array)
        return Failed;
    array->setArray(newValues, count);
    // The cached block and length describe the old contents, so both are read back. position and
    // atEnd are kept, so a new walk has to start with begin().
    array->getArray(values, length);
    modified = 1;
    return Success;
}

Element* StaticSizeElementIteratorImp::getIteratorElementClass() { return this; }

} // namespace QRX2
