// Lists, arrays and the two iterators over them: walking quirks, edits, and who holds which
// reference when values come and go.

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "CoreFixture.h"
#include "TestElements.h"
#include "ElementImp.h"
#include "QRX2_ElementIterator.h"

namespace QRX2 {
namespace {

using test::Probe;

// A malloc'd block of values, the only kind an array adopts.
Element** block(std::initializer_list<Element*> values) {
    // A successful setArray takes the block over. After a refused one it still belongs to the
    // caller, who may offer it again.
    Element** b = static_cast<Element**>(std::malloc(sizeof(Element*) * values.size()));
    unsigned int i = 0;
    for (Element* v : values)
        b[i++] = v;
    return b;
}

// Goes along the entries' own links and not through an iterator, so the list can be checked apart
// from iterator behaviour. It reads every value as an integer and therefore fits only lists in raw
// mode.
std::vector<intptr_t> rawList(List* list) {
    std::vector<intptr_t> forward;
    for (ListEntry* e = list->getFirst(); e; e = e->getNext())
        forward.push_back(rawValueOf(e->getElement()));
    // The backward links must tell the same story.
    std::vector<intptr_t> backward;
    // Each value is put in front, so a walk from last to first gives a vector in forward order
    // that can be compared directly.
    for (ListEntry* e = list->getLast(); e; e = e->getPrev())
        backward.insert(backward.begin(), rawValueOf(e->getElement()));
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(list->getCount(), forward.size());
    return forward;
}

// The fixture counts a reference only on listIterator. The list pointer is a plain view for
// looking inside, good as long as the iterator lives and not to be used once it is released.
class ContainerTest : public test::CoreTest {
protected:
    void TearDown() override {
        // Some tests release the iterator themselves. This check relies on release clearing the
        // pointer it was given.
        if (listIterator)
            release(listIterator);
        test::CoreTest::TearDown();
    }

    // A list iterator over a new list that only the iterator holds, so releasing the iterator
    // ends the list and whatever it stores.
    Iterator* newListIterator(int elementMode) {
        list = make<List>(id_List);
        // List and iterator get the same mode, because it decides how a value is stored and how it
        // is let go: by reference, as a bare number or as a private copy. The two have to agree on
        // that.
        list->setElementMode(elementMode);
        listIterator = make<DynamicSizeElementIterator>(id_DynamicSizeElementIterator);
        listIterator->addReference();
        listIterator->setElementMode(elementMode);
        // From here on the iterator's reference keeps the list alive; the test takes none.
        listIterator->setList(list);
        return getElementInterface<Iterator>(listIterator, interface_Iterator);
    }

    // The probe comes without a reference, so its first holder is its only one, and exits goes up
    // when that holder lets go.
    Element* probe(int& exits) { return new Probe(&exits); }

    List* list = nullptr;
    DynamicSizeElementIterator* listIterator = nullptr;
};

TEST_F(ContainerTest, ListInsertBeforeAndRemoveKeepLinksAndReferences) {
    List* l = make<List>(id_List);
    l->addReference();
    l->setElementMode(ELEMENT_MODE_RAW);
    ListEntry* e[4];
    for (int i = 0; i < 4; ++i) {
        e[i] = make<ListEntry>(id_ListEntry);
        e[i]->addReference(); // ours, to watch the list's own reference come and go
        e[i]->setElement(rawValue(i), ELEMENT_MODE_RAW);
    }

    ASSERT_EQ(l->append(e[1]), Success);
    ASSERT_EQ(l->append(e[3]), Success);
    ASSERT_EQ(l->insertBefore(e[3], e[2]), Success); // middle
    ASSERT_EQ(l->insertBefore(e[1], e[0]), Success); // front
    EXPECT_EQ(rawList(l), (std::vector<intptr_t>{0, 1, 2, 3}));
    EXPECT_EQ(l->getFirst(), e[0]);
    EXPECT_EQ(l->getLast(), e[3]);
    // One reference is ours and one the list's. The entries put in with insertBefore must be held
    // just like the appended ones.
    for (ListEntry* entry : e)
        EXPECT_EQ(entry->getReferenceCount(), 2);

    struct Step {
        int remove;
        std::vector<intptr_t> left;
    };
    // The order covers each kind of place: 2 from the middle, 0 from the front, 3 from the back,
    // then 1 as the only entry left, which must clear both ends.
    for (const Step& step : {Step{2, {0, 1, 3}}, Step{0, {1, 3}}, Step{3, {1}}, Step{1, {}}}) {
        SCOPED_TRACE(step.remove);
        ListEntry* gone = e[step.remove];
        // remove clears the pointer it is given, so a second one is passed and gone stays usable
        // for the checks below.
        ListEntry* handle = gone;
        ASSERT_EQ(l->remove(handle), Success);
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(rawList(l), step.left);
        EXPECT_EQ(gone->getReferenceCount(), 1);
        // A removed entry must not point into the list any more, since its neighbours may end
        // before it does.
        EXPECT_EQ(gone->getNext(), nullptr);
        EXPECT_EQ(gone->getPrev(), nullptr);
        // Entry i was given the value i, so the number of the removed entry is also the value
        // expected in it.
        EXPECT_EQ(rawValueOf(gone->getElement()), step.remove); // the value is not touched
    }
    EXPECT_EQ(l->getFirst(), nullptr);
    EXPECT_EQ(l->getLast(), nullptr);
    EXPECT_EQ(l->getCount(), 0u);

    for (ListEntry*& entry : e)
        release(entry);
    release(l);
}

TEST_F(ContainerTest, EntryHoldsValuePerElementMode) {
    ListEntry* entry = make<ListEntry>(id_ListEntry);
    entry->addReference();

    int exits = 0;
    Element* value = probe(exits);
    value->addReference();
    entry->setElement(value, ELEMENT_MODE_ELEMENT);
    EXPECT_EQ(entry->getElement(), value);
    EXPECT_EQ(value->getReferenceCount(), 2);
    // Clearing names the mode the value was stored under, because the mode tells the entry what
    // letting go means: giving back a reference, nothing at all, or freeing a copy.
    entry->setElement(nullptr, ELEMENT_MODE_ELEMENT);
    EXPECT_EQ(entry->getElement(), nullptr);
    EXPECT_EQ(value->getReferenceCount(), 1);

    entry->setElement(rawValue(-42), ELEMENT_MODE_RAW);
    EXPECT_EQ(rawValueOf(entry->getElement()), -42);
    entry->setElement(nullptr, ELEMENT_MODE_RAW);
    EXPECT_EQ(entry->getElement(), nullptr);

    // A copy is taken at store time and freed on clearing (LeakSanitizer watches the free).
    char bytes[] = "sixteen bytes!!";
    // A mode above zero is the size to copy. Here it is 16: fifteen characters and the terminator.
    entry->setElement(reinterpret_cast<Element*>(bytes), sizeof bytes);
    void* copy = entry->getElement();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, static_cast<void*>(bytes));
    EXPECT_EQ(std::memcmp(copy, bytes, sizeof bytes), 0);
    // The size is passed again so that the entry knows it holds a copy to free, and not a
    // reference or a number.
    entry->setElement(nullptr, sizeof bytes);
    EXPECT_EQ(entry->getElement(), nullptr);

    release(entry);
    EXPECT_EQ(exits, 0); // an entry's end never touches a value
    release(value);
    EXPECT_EQ(exits, 1);
}

TEST_F(ContainerTest, IteratorsAnswerOnlyTheIteratorInterface) {
    for (ElementID id : {id_DynamicSizeElementIterator, id_StaticSizeElementIterator}) {
        SCOPED_TRACE(id);
        Element* element = make<Element>(id);
        ASSERT_NE(element, nullptr);
        Iterator* it = getElementInterface<Iterator>(element, interface_Iterator);
        ASSERT_NE(it, nullptr);
        EXPECT_EQ(element->getInterface(interface_Iterator), static_cast<void*>(it));
        // Leads back from the interface to the element that implements it, which code holding only
        // an Iterator needs in order to reach the element.
        EXPECT_EQ(it->getIteratorElementClass(), element);
        EXPECT_EQ(element->getInterface(interface_Void), nullptr);
        EXPECT_EQ(element->getInterface(interface_Crunch), nullptr);
        release(element);
    }
}

TEST_F(ContainerTest, ListIteratorOverEmptyList) {
    Iterator* it = newListIterator(ELEMENT_MODE_ELEMENT);
    EXPECT_TRUE(it->isEnd());
    EXPECT_EQ(it->current(), nullptr);
    EXPECT_EQ(it->getCount(), 0u);
    // On an empty list position 0 is already the place just past the last entry, and that is
    // accepted; 1 lies beyond it. The array iterator refuses 0 when empty.
    EXPECT_EQ(it->setPosition(0), Success);
    EXPECT_EQ(it->setPosition(1), Failed);
    EXPECT_EQ(it->erase(), Failed);
    Element** values = nullptr;
    unsigned int count = 0;
    // The values lie in linked entries and not in one block, so both array calls are refused.
    EXPECT_EQ(it->getArray(values, count), Failed);
    EXPECT_EQ(it->setArray(nullptr, 0), Failed);
    // Calls that were refused must not mark the list as changed.
    EXPECT_EQ(listIterator->isModified(), 0);
}

TEST_F(ContainerTest, ListIteratorWalksPastEitherEndAndBackWithoutMoving) {
    Iterator* it = newListIterator(ELEMENT_MODE_RAW);
    for (intptr_t v : {10, 11, 12})
        ASSERT_EQ(it->append(rawValue(v)), Success);

    it->begin();
    EXPECT_EQ(rawValueOf(it->current()), 10);
    it->next();
    it->next();
    EXPECT_EQ(rawValueOf(it->current()), 12);
    EXPECT_FALSE(it->isEnd());
    it->next();
    EXPECT_TRUE(it->isEnd());
    EXPECT_EQ(it->current(), nullptr);
    // Being past the end is a state beside the position, which stays at 2. The step back only
    // lifts that state, so it lands on 12 again and not on 11.
    it->prev();
    EXPECT_FALSE(it->isEnd());
    EXPECT_EQ(it->getPosition(), 2u);
    EXPECT_EQ(rawValueOf(it->current()), 12);

    it->begin();
    it->prev();
    // isBegin means before the first value, not on it. The following next() returns to position 0
    // without skipping 10.
    EXPECT_TRUE(it->isBegin());
    EXPECT_EQ(it->current(), nullptr);
    it->next();
    EXPECT_FALSE(it->isBegin());
    EXPECT_EQ(it->getPosition(), 0u);
    EXPECT_EQ(rawValueOf(it->current()), 10);

    // Unlike end() in the standard library, this goes to the last value, which can be read at
    // once.
    it->end();
    EXPECT_EQ(it->getPosition(), 2u);
    EXPECT_EQ(rawValueOf(it->current()), 12);
}

TEST_F(ContainerTest, ListIteratorSetPosition) {
    Iterator* it = newListIterator(ELEMENT_MODE_RAW);
    for (intptr_t v : {10, 11, 12})
        it->append(rawValue(v));

    struct Case {
        unsigned int target;
        TResult result;
        bool end;
        intptr_t value;
    };
    // Landing just past the last entry on the final step still answers Success.
    for (const Case& c : {Case{0, Success, false, 10}, Case{2, Success, false, 12},
                          Case{3, Success, true, 0}, Case{4, Failed, true, 0}}) {
        SCOPED_TRACE(c.target);
        // With three values, 3 is reached by the last step, but 4 would need a step from past the
        // end and fails. The failed call still moves the iterator: it stays at the end and does
        // not go back to where it was.
        EXPECT_EQ(it->setPosition(c.target), c.result);
        EXPECT_EQ(it->isEnd(), c.end);
        // Past the end current() is null, which reads as the raw number 0.
        EXPECT_EQ(rawValueOf(it->current()), c.value);
    }
}

TEST_F(ContainerTest, ListIteratorInsertsBeforeCurrentAndAppendsAtEnd) {
    Iterator* it = newListIterator(ELEMENT_MODE_RAW);
    it->append(rawValue(1));
    it->append(rawValue(3));
    // The appends have set the mark already. It is cleared so that the check below shows that
    // insert sets it too.
    listIterator->setModified(0);

    // The list is 1, 3 and the iterator stands on 3. The 2 goes in front of it, takes over
    // position 1 and becomes the current value.
    ASSERT_EQ(it->setPosition(1), Success);
    ASSERT_EQ(it->insert(rawValue(2)), Success);
    EXPECT_EQ(rawValueOf(it->current()), 2);
    EXPECT_EQ(it->getPosition(), 1u);
    EXPECT_EQ(listIterator->isModified(), 1);

    it->begin();
    // Inserting at the front must also move the start of the list. The new value is current, so
    // the position stays 0.
    ASSERT_EQ(it->insert(rawValue(0)), Success);
    EXPECT_EQ(rawValueOf(it->current()), 0);
    EXPECT_EQ(it->getPosition(), 0u);

    it->end();
    it->next(); // past the end, insert appends
    ASSERT_EQ(it->insert(rawValue(4)), Success);
    EXPECT_EQ(rawValueOf(it->current()), 4);
    EXPECT_EQ(it->getPosition(), 4u);

    EXPECT_EQ(it->getCount(), 5u);
    EXPECT_EQ(rawList(list), (std::vector<intptr_t>{0, 1, 2, 3, 4}));
}

TEST_F(ContainerTest, ListIteratorEraseReleasesValueAndMovesOn) {
    int exits[4] = {};
    Element* p[4];
    Iterator* it = newListIterator(ELEMENT_MODE_ELEMENT);
    for (int i = 0; i < 4; ++i) {
        p[i] = probe(exits[i]);
        // Our own reference keeps each probe alive after its erase, so its count can still be
        // read.
        p[i]->addReference();
        it->append(p[i]);
    }

    ASSERT_EQ(it->setPosition(1), Success);
    // The next value moves into the gap: p[2] becomes current while the position stays 1. A loop
    // that erases must therefore not call next() after it.
    ASSERT_EQ(it->erase(), Success);
    EXPECT_EQ(it->current(), p[2]);
    EXPECT_EQ(it->getPosition(), 1u);
    EXPECT_EQ(p[1]->getReferenceCount(), 1);

    // Erasing the last entry leaves the iterator just past the new last one.
    ASSERT_EQ(it->setPosition(2), Success);
    ASSERT_EQ(it->erase(), Success);
    EXPECT_TRUE(it->isEnd());
    EXPECT_EQ(it->current(), nullptr);
    it->prev();
    EXPECT_EQ(it->current(), p[2]);
    EXPECT_EQ(it->getPosition(), 1u);

    it->begin();
    // Two values are left, p[0] and p[2]. The first erase makes p[2] current, so the second needs
    // no move in between.
    EXPECT_EQ(it->erase(), Success);
    EXPECT_EQ(it->erase(), Success);
    EXPECT_EQ(it->getCount(), 0u);
    EXPECT_TRUE(it->isEnd());
    EXPECT_EQ(it->erase(), Failed);
    EXPECT_EQ(list->getFirst(), nullptr);

    for (int i = 0; i < 4; ++i) {
        // The count of 1 is ours alone, which shows that each erase gave back exactly one
        // reference.
        EXPECT_EQ(p[i]->getReferenceCount(), 1);
        release(p[i]);
        EXPECT_EQ(exits[i], 1);
    }
}

TEST_F(ContainerTest, ListIteratorEraseAllReleasesEachValueOnce) {
    int exits[3] = {};
    Iterator* it = newListIterator(ELEMENT_MODE_ELEMENT);
    Element* kept = probe(exits[1]);
    // Only this probe has a reference from outside the list, so it must survive eraseAll while the
    // other two end.
    kept->addReference();
    it->append(probe(exits[0]));
    it->append(kept);
    it->append(probe(exits[2]));
    listIterator->setModified(0);

    ASSERT_EQ(it->eraseAll(), Success);
    EXPECT_EQ(exits[0], 1);
    EXPECT_EQ(exits[1], 0);
    EXPECT_EQ(exits[2], 1);
    EXPECT_EQ(kept->getReferenceCount(), 1);
    EXPECT_TRUE(it->isEnd());
    EXPECT_EQ(it->current(), nullptr);
    EXPECT_EQ(it->getCount(), 0u);
    EXPECT_EQ(list->getCount(), 0u);
    EXPECT_EQ(listIterator->isModified(), 1);

    // The iterator stays usable on the emptied list.
    ASSERT_EQ(it->append(kept), Success);
    EXPECT_EQ(it->current(), kept);
    // The iterator ends, the list with it, and the value appended a moment ago goes back to the
    // test's single reference.
    release(listIterator);
    EXPECT_EQ(kept->getReferenceCount(), 1);
    release(kept);
    EXPECT_EQ(exits[1], 1);
}

TEST_F(ContainerTest, ReleasingListIteratorEndsListAndItsValues) {
    int exits[2] = {};
    Iterator* it = newListIterator(ELEMENT_MODE_ELEMENT);
    it->append(probe(exits[0]));
    it->append(probe(exits[1]));
    release(listIterator);
    EXPECT_EQ(exits[0], 1);
    EXPECT_EQ(exits[1], 1);
}

TEST_F(ContainerTest, ElementModeAboveZeroStoresPrivateCopies) {
    struct Record {
        int id;
        double weight;
    };
    // Used as the mode, the size of the record tells the list how many bytes to copy for each
    // value.
    const int mode = sizeof(Record);
    Iterator* it = newListIterator(mode);
    Record r[4] = {{1, 1.5}, {2, 2.5}, {3, 3.5}, {4, 4.5}};
    for (Record& rec : r)
        ASSERT_EQ(it->append(reinterpret_cast<Element*>(&rec)), Success);
    // The source changes after the append; the stored copy must still say 1.
    r[0].id = 99;

    it->begin();
    Element* first = it->current();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(static_cast<void*>(first), static_cast<void*>(&r[0]));
    // The stored pointer is an Element* in name only. Its bytes are copied into a real Record
    // before they are read.
    Record copy;
    std::memcpy(&copy, first, sizeof copy);
    EXPECT_EQ(copy.id, 1);
    EXPECT_EQ(copy.weight, 1.5);

    // Every way out frees its copies; LeakSanitizer reports any that stay.
    ASSERT_EQ(it->erase(), Success);
    ASSERT_EQ(it->eraseAll(), Success);
    // erase has freed one copy and eraseAll the other three, so this one is left for the end of
    // the list to free.
    it->append(reinterpret_cast<Element*>(&r[1]));
    release(listIterator);
}

TEST_F(ContainerTest, StaticElementArrayReferencesValuesUnlessBorrowed) {
    int exits[2] = {};
    Element* p[2] = {probe(exits[0]), probe(exits[1])};
    for (Element* v : p)
        v->addReference();
    StaticElementArray* array = make<StaticElementArray>(id_StaticElementArray);
    array->addReference();

    // Null is allowed among the values. It counts towards the size and has nothing to reference.
    Element** first = block({p[0], p[1], nullptr});
    ASSERT_EQ(array->setArray(first, 3), Success);
    Element** values = nullptr;
    unsigned int count = 0;
    ASSERT_EQ(array->getArray(values, count), Success);
    // The array keeps the very block it was given and makes no copy, so the addresses are equal.
    EXPECT_EQ(values, first);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(p[0]->getReferenceCount(), 2);
    EXPECT_EQ(p[1]->getReferenceCount(), 2);

    // p[1] is in both blocks: referenced again before the old block lets go of it.
    ASSERT_EQ(array->setArray(block({p[1]}), 1), Success);
    EXPECT_EQ(p[0]->getReferenceCount(), 1);
    EXPECT_EQ(p[1]->getReferenceCount(), 2);

    // Null with a count of 0 is a valid way to empty the array, and it gives back the reference to
    // p[1].
    ASSERT_EQ(array->setArray(nullptr, 0), Success);
    array->getArray(values, count);
    EXPECT_EQ(values, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(p[1]->getReferenceCount(), 1);

    // Raw integers in a borrowed array are never treated as elements.
    ASSERT_EQ(array->setBorrowed(1), Success);
    EXPECT_EQ(array->getBorrowed(), 1);
    ASSERT_EQ(array->setArray(block({rawValue(7), rawValue(-1)}), 2), Success);
    ASSERT_EQ(array->setArray(block({rawValue(8)}), 1), Success);
    release(array);

    for (int i = 0; i < 2; ++i) {
        release(p[i]);
        EXPECT_EQ(exits[i], 1);
    }
}

class ArrayIteratorTest : public ContainerTest {
protected:
    void TearDown() override {
        // The iterator goes before the array, and both before the base class. A test may have
        // released either one already, which leaves its pointer null.
        if (arrayIterator)
            release(arrayIterator);
        if (array)
            release(array);
        ContainerTest::TearDown();
    }

    // An array iterator over an array we also hold, so the test can look at both.
    Iterator* newArrayIterator(Element** values, unsigned int count, int borrowed = 0) {
        array = make<StaticElementArray>(id_StaticElementArray);
        array->addReference();
        // Set before the values go in, because setArray decides by it whether to take references.
        // Done the other way round, raw integers would be used as elements.
        array->setBorrowed(borrowed);
        array->setArray(values, count);
        arrayIterator = make<StaticSizeElementIterator>(id_StaticSizeElementIterator);
        arrayIterator->addReference();
        // The iterator takes a reference of its own, so the array then has two holders.
        EXPECT_EQ(arrayIterator->setStaticArray(array), Success);
        return getElementInterface<Iterator>(arrayIterator, interface_Iterator);
    }

    StaticElementArray* array = nullptr;
    StaticSizeElementIterator* arrayIterator = nullptr;
};

TEST_F(ArrayIteratorTest, WalksAndPositionsOverTwoValues) {
    int exits[2] = {};
    Element* p[2] = {probe(exits[0]), probe(exits[1])};
    Iterator* it = newArrayIterator(block({p[0], p[1]}), 2);
    EXPECT_EQ(it->getCount(), 2u);
    // The iterator stands on the first value as soon as it has its array; no begin() is needed.
    EXPECT_EQ(it->current(), p[0]);

    // Only places that hold a value are accepted, 0 and 1 here. The list iterator would also take
    // the one just past the last.
    EXPECT_EQ(it->setPosition(2), Failed);
    EXPECT_EQ(it->setPosition(1), Success);
    EXPECT_EQ(it->current(), p[1]);
    it->next();
    EXPECT_TRUE(it->isEnd());
    EXPECT_EQ(it->current(), nullptr);
    it->prev();
    EXPECT_EQ(it->getPosition(), 1u);
    EXPECT_EQ(it->current(), p[1]);

    it->begin();
    it->prev();
    EXPECT_TRUE(it->isBegin());
    EXPECT_EQ(it->current(), nullptr);
    it->next();
    EXPECT_EQ(it->getPosition(), 0u);
    EXPECT_EQ(it->current(), p[0]);
    it->end();
    EXPECT_EQ(it->current(), p[1]);

    // The array has a fixed size, so single values can be neither added nor removed. The refused
    // calls must not keep a reference, hence the count of 1 below.
    EXPECT_EQ(it->append(p[0]), Failed);
    EXPECT_EQ(it->insert(p[0]), Failed);
    EXPECT_EQ(it->erase(), Failed);
    EXPECT_EQ(p[0]->getReferenceCount(), 1);

    // Iterator and array must both go before the values end, because the iterator holds the array
    // and the array holds the values.
    release(arrayIterator);
    release(array);
    EXPECT_EQ(exits[0], 1);
    EXPECT_EQ(exits[1], 1);
}

TEST_F(ArrayIteratorTest, EmptyArray) {
    Iterator* it = newArrayIterator(nullptr, 0);
    EXPECT_TRUE(it->isEnd());
    EXPECT_EQ(it->current(), nullptr);
    EXPECT_EQ(it->setPosition(0), Failed);
    // Neither call may move the position off 0, as there is no value to go to.
    it->next();
    it->end();
    EXPECT_TRUE(it->isEnd());
    EXPECT_EQ(it->getPosition(), 0u);
}

TEST_F(ArrayIteratorTest, ReadOnlyRefusesWritesWritableReplacesArray) {
    int exits[2] = {};
    Iterator* it = newArrayIterator(block({probe(exits[0])}), 1);

    arrayIterator->setReadOnly(1);
    Element** replacement = block({probe(exits[1])});
    // The refused block is not adopted and stays ours, so the same one can be offered again once
    // writing is allowed.
    EXPECT_EQ(it->setArray(replacement, 1), Failed);
    EXPECT_EQ(it->eraseAll(), Failed);
    Element** original = nullptr;
    unsigned int count = 0;
    it->getArray(original, count);
    Element** values = nullptr;
    // Iterator and array are asked separately, because they must report the same block and count,
    // both after a refusal and after a replacement.
    array->getArray(values, count);
    EXPECT_EQ(values, original);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(exits[0], 0);
    EXPECT_EQ(arrayIterator->isModified(), 0);

    arrayIterator->setReadOnly(0);
    ASSERT_EQ(it->setArray(replacement, 1), Success);
    // The old value ends inside setArray and does not wait for the iterator or the array to go.
    EXPECT_EQ(exits[0], 1);
    array->getArray(values, count);
    EXPECT_EQ(values, replacement);
    it->getArray(values, count);
    EXPECT_EQ(values, replacement);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(arrayIterator->isModified(), 1);

    ASSERT_EQ(it->eraseAll(), Success);
    EXPECT_EQ(exits[1], 1);
    EXPECT_EQ(it->getCount(), 0u);
    // The erase has to reach the array itself and not only the iterator's view of it.
    array->getArray(values, count);
    EXPECT_EQ(values, nullptr);
}

TEST_F(ArrayIteratorTest, SetStaticArrayNullFailsButLetsGoOfOldArray) {
    int exits = 0;
    Iterator* it = newArrayIterator(block({probe(exits)}), 1);
    EXPECT_EQ(array->getReferenceCount(), 2);

    // Failed does not mean unchanged here: the old array is given up first, and the iterator is
    // left without one and acts as if it were empty.
    EXPECT_EQ(arrayIterator->setStaticArray(nullptr), Failed);
    EXPECT_EQ(array->getReferenceCount(), 1);
    EXPECT_EQ(arrayIterator->getStaticArray(), nullptr);
    EXPECT_EQ(it->getCount(), 0u);
    EXPECT_EQ(it->current(), nullptr);
    EXPECT_TRUE(it->isEnd());

    // The iterator's end gives back its reference too.
    arrayIterator->setStaticArray(array);
    EXPECT_EQ(array->getReferenceCount(), 2);
    release(arrayIterator);
    EXPECT_EQ(array->getReferenceCount(), 1);
    // The test's reference still holds the array, so the value in it lives on until TearDown.
    EXPECT_EQ(exits, 0);
}

TEST_F(ArrayIteratorTest, BorrowedArrayCarriesRawIntegers) {
    Iterator* it = newArrayIterator(block({rawValue(3), rawValue(-5), rawValue(0)}), 3, 1);
    std::vector<intptr_t> seen;
    // The loop has to go by isEnd(). The last value is the raw number 0, the same as a null
    // pointer, so a test on current() would stop one value early.
    for (it->begin(); !it->isEnd(); it->next())
        seen.push_back(rawValueOf(it->current()));
    EXPECT_EQ(seen, (std::vector<intptr_t>{3, -5, 0}));

    ASSERT_EQ(it->setArray(block({rawValue(INTPTR_MAX)}), 1), Success);
    // The walk above ended past the last value, so the iterator is sent back to the start before
    // it is read.
    it->begin();
    EXPECT_EQ(rawValueOf(it->current()), INTPTR_MAX);
}

} // namespace
} // namespace QRX2
