// The element container: when the list and the snapshot are built and dropped, who holds which
// reference meanwhile, the cached iterators, filtered reads, and the byte form of the indexes.

#include <cstdlib>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "CoreFixture.h"
#include "TestElements.h"
#include "ElementImp.h"
#include "QRX2_Crunch.h"
#include "QRX2_ElementContainer.h"
#include "QRX2_ElementFilter.h"
#include "QRX2_IO.h"
#include "QRX2_MemoryStream.h"
#include "QRX2_String.h"

namespace QRX2 {
namespace {

using test::Bytes;
using Raw = std::vector<intptr_t>;

using test::Probe;

// Keeps the strings that start with a given letter.
class FirstLetterFilter : public ElementImp<ElementFilter, id_ElementTypeFilter> {
public:
    // The counter belongs to the test and must outlive the filter, because exit() writes to it.
    FirstLetterFilter(char letter, int* exits) : ElementImp(nullptr), letter(letter), exits(exits) {}

    TResult exit() override {
        // Counted before the base call, since the object may no longer exist once that returns.
        ++*exits;
        return ElementImp::exit();
    }

    // 0 keeps the value and 1 leaves it out. What does not cast to a string is left out, and so is
    // a string without text. In an empty text the first character is the terminator, which matches
    // no letter.
    int checkElement(Element* value) override {
        String* s = static_cast<String*>(safeElementCast(value, id_String));
        return s && s->getString() && s->getString()[0] == letter ? 0 : 1;
    }

private:
    // With a private destructor the filter cannot live on the stack or be deleted by a test; it
    // must be made with new and end through its own exit.
    ~FirstLetterFilter() override {}

    char letter;
    int* exits;
};

// SetUp makes box before any other element, so box is the first entry in held; a test that
// releases it early relies on that. Values get one reference from hold(), which the reference
// counts expected below include.
class ElementContainerTest : public test::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        box = container();
    }

    void TearDown() override {
        for (Element*& e : held)
            release(e);
        CoreTest::TearDown();
    }

    template <class T>
    T* hold(T* element) {
        EXPECT_NE(element, nullptr);
        // The test's own reference, the first one a new element gets.
        element->addReference();
        held.push_back(element);
        return element;
    }

    // The type decides how wide a saved index is: type 1 uses two bytes for each, type 0 four. The
    // save and load tests choose it for that reason.
    ElementContainer* container(int type = 0) {
        return hold(make<ElementContainer>(id_ElementContainer, type));
    }

    // The default of -1 is the same index a string has before one is set.
    String* str(const char* text, int crunchIndex = -1) {
        String* s = hold(make<String>(id_String));
        s->setString(text);
        getElementInterface<Crunch>(s, interface_Crunch)->setCrunchIndex(crunchIndex);
        return s;
    }

    // Values may come straight from new without a reference. The list entry's reference is then
    // the only one, and the value ends when the container lets go of it.
    void append(ElementContainer* c, std::initializer_list<Element*> values) {
        Iterator* it = c->getIterator(eam_ReadAndWrite, nullptr);
        ASSERT_NE(it, nullptr);
        for (Element* v : values)
            ASSERT_EQ(it->append(v), Success);
        c->releaseIterator(it);
    }

    // A container of strings carrying the given crunch indexes.
    ElementContainer* indexed(std::initializer_list<int> indexes, int type = 0) {
        // All the strings have the same text, so a difference found by compare can come only from
        // the indexes.
        ElementContainer* c = container(type);
        for (int index : indexes)
            append(c, {str("s", index)});
        return c;
    }

    // Starts with begin(), so one iterator can be walked several times, and leaves it past the
    // end. The collected pointers take no reference and are good only as long as something else
    // holds the values.
    static std::vector<Element*> walk(Iterator* it) {
        std::vector<Element*> seen;
        for (it->begin(); !it->isEnd(); it->next())
            seen.push_back(it->current());
        return seen;
    }

    // The values of a fresh read-only walk.
    std::vector<Element*> contents(ElementContainer* c) {
        Iterator* it = c->getIterator(eam_ReadOnly, nullptr);
        EXPECT_NE(it, nullptr);
        std::vector<Element*> seen = it ? walk(it) : std::vector<Element*>();
        c->releaseIterator(it);
        return seen;
    }

    // For containers in raw mode, where the pointers are integers and must not be followed.
    Raw rawContents(ElementContainer* c) {
        Raw raw;
        for (Element* v : contents(c))
            raw.push_back(rawValueOf(v));
        return raw;
    }

    Stream* stream(const Bytes& content = {}) {
        MemoryStream* memory = hold(make<MemoryStream>(id_MemoryStream));
        if (!content.empty())
            memory->setData(content.data(), static_cast<int>(content.size()));
        return getElementInterface<Stream>(memory, interface_Stream);
    }

    Bytes written(Stream* s) { return test::streamBytes(s); }

    static IO* io(Element* e) { return getElementInterface<IO>(e, interface_IO); }
    static Crunch* crunch(Element* e) { return getElementInterface<Crunch>(e, interface_Crunch); }

    ElementContainer* box = nullptr;
    std::vector<Element*> held;
};

TEST_F(ElementContainerTest, NewContainer) {
    EXPECT_EQ(box->getElementID(), id_ElementContainer);
    EXPECT_EQ(box->getType(), 0);
    EXPECT_EQ(box->setType(5), Success);
    EXPECT_EQ(box->getType(), 5);
    EXPECT_EQ(box->getElementMode(), 0);
    EXPECT_EQ(container(3)->getType(), 3);

    Crunch* c = crunch(box);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(io(box), nullptr);
    EXPECT_EQ(box->getInterface(interface_Crunch), static_cast<void*>(c));
    // A container hands out iterators but is not one itself.
    EXPECT_EQ(box->getInterface(interface_Iterator), nullptr);
    EXPECT_EQ(c->getCrunchIndex(), -1);
    EXPECT_EQ(c->checkCrunch(0, 1), Success);
    EXPECT_EQ(c->crunch(0, 1), Success);

    Iterator* it = box->getIterator(eam_ReadOnly, nullptr);
    ASSERT_NE(it, nullptr);
    EXPECT_TRUE(it->isEnd());
    EXPECT_EQ(it->current(), nullptr);
    EXPECT_EQ(it->getCount(), 0u);
    EXPECT_EQ(box->releaseIterator(it), Success);
    // releaseIterator takes the pointer by reference and clears it, so a caller cannot go on using
    // an iterator that was given back.
    EXPECT_EQ(it, nullptr);
    EXPECT_TRUE(contents(box).empty());

    // One named mode and two plain numbers cast to the enum; each is answered with null instead of
    // an iterator.
    for (int mode : {int(eam_ArraySwap), 0, 9})
        EXPECT_EQ(box->getIterator(static_cast<ElementAccessMode>(mode), nullptr), nullptr) << mode;
}

TEST_F(ElementContainerTest, ListAndSnapshotEachHoldOneReference) {
    String* a = str("a");
    String* b = str("b");
    append(box, {a, b});
    EXPECT_EQ(a->getReferenceCount(), 2); // ours and the list entry's

    // The first read-only request after an edit builds the snapshot, which takes each value from 2
    // references to 3.
    Iterator* first = box->getIterator(eam_ReadOnly, nullptr);
    EXPECT_EQ(walk(first), (std::vector<Element*>{a, b}));
    EXPECT_EQ(a->getReferenceCount(), 3);
    EXPECT_EQ(b->getReferenceCount(), 3);
    box->releaseIterator(first);

    // Walking again reuses the snapshot and the cached iterator.
    Iterator* again = box->getIterator(eam_ReadOnly, nullptr);
    EXPECT_EQ(walk(again), (std::vector<Element*>{a, b}));
    EXPECT_EQ(a->getReferenceCount(), 3);
    // Kept aside because releaseIterator clears again, and the address is needed to see that the
    // next request gets the same iterator.
    Iterator* cached = again;
    box->releaseIterator(again);
    Iterator* third = box->getIterator(eam_ReadOnly, nullptr);
    EXPECT_EQ(third, cached);
    box->releaseIterator(third);

    // An edit drops the snapshot at once when nobody reads it.
    Iterator* editor = box->getIterator(eam_ReadAndWrite, nullptr);
    EXPECT_EQ(walk(editor), (std::vector<Element*>{a, b}));
    editor->begin();
    // The erased a loses the list's and the snapshot's reference and falls from 3 to 1. For b only
    // the snapshot's goes, from 3 to 2, until the next read builds a new one.
    ASSERT_EQ(editor->erase(), Success);
    box->releaseIterator(editor);
    EXPECT_EQ(a->getReferenceCount(), 1);
    EXPECT_EQ(b->getReferenceCount(), 2);
    EXPECT_EQ(contents(box), (std::vector<Element*>{b}));
    EXPECT_EQ(b->getReferenceCount(), 3);

    // Releasing the container lets go of both.
    ElementContainer* gone = box;
    // The box is the first element held. It leaves the vector here so that TearDown does not
    // release it a second time.
    held.erase(held.begin());
    release(gone);
    EXPECT_EQ(b->getReferenceCount(), 1);
}

TEST_F(ElementContainerTest, TwoReadersAtOnceShareTheSnapshot) {
    String* a = str("a");
    String* b = str("b");
    append(box, {a, b});

    Iterator* first = box->getIterator(eam_ReadOnly, nullptr);
    Iterator* second = box->getIterator(eam_ReadOnly, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Each reader needs a position of its own, so the cached iterator cannot serve both; only the
    // values behind them are shared.
    EXPECT_NE(first, second);
    EXPECT_EQ(walk(first), walk(second));
    EXPECT_EQ(walk(second), (std::vector<Element*>{a, b}));
    EXPECT_EQ(a->getReferenceCount(), 3); // one snapshot for both
    EXPECT_EQ(second->setArray(nullptr, 0), Failed);
    box->releaseIterator(second);
    box->releaseIterator(first);
    // The snapshot stays after its last reader has gone, ready for the next one.
    EXPECT_EQ(a->getReferenceCount(), 3);
}

TEST_F(ElementContainerTest, ReaderKeepsTheOldSnapshotThroughAnEdit) {
    String* a = str("a");
    String* b = str("b");
    String* c = str("c");
    append(box, {a, b});

    Iterator* reader = box->getIterator(eam_ReadOnly, nullptr);
    Iterator* editor = box->getIterator(eam_ReadAndWrite, nullptr);
    ASSERT_EQ(editor->append(c), Success);
    box->releaseIterator(editor);
    EXPECT_EQ(walk(reader), (std::vector<Element*>{a, b}));
    // Ours, the list's and the old snapshot's. The new value c has only the first two, because no
    // snapshot has been built since the edit.
    EXPECT_EQ(a->getReferenceCount(), 3); // the old snapshot lives while it is read
    EXPECT_EQ(c->getReferenceCount(), 2);

    // A second reader meanwhile already sees the edit.
    Iterator* late = box->getIterator(eam_ReadOnly, nullptr);
    EXPECT_EQ(walk(late), (std::vector<Element*>{a, b, c}));
    box->releaseIterator(late);
    EXPECT_EQ(a->getReferenceCount(), 4); // old and new snapshot

    // With its last reader gone the outdated snapshot goes too, and a falls from 4 to 3. The new
    // one stays and serves the next read.
    box->releaseIterator(reader);
    EXPECT_EQ(a->getReferenceCount(), 3);
    EXPECT_EQ(contents(box), (std::vector<Element*>{a, b, c}));
    EXPECT_EQ(a->getReferenceCount(), 3);
    EXPECT_EQ(c->getReferenceCount(), 3);
}

TEST_F(ElementContainerTest, ArrayWriteWaitsForTheCachedReader) {
    // Raw mode is set while the container is still empty, so no integer is ever taken for an
    // element and given a reference.
    box->setElementMode(ELEMENT_MODE_RAW);
    append(box, {rawValue(1), rawValue(2)});

    Iterator* reader = box->getIterator(eam_ReadOnly, nullptr);
    // The answer is null at once, not a wait: a writer would replace the array this reader is
    // walking. The caller has to ask again once the reader is released.
    EXPECT_EQ(box->getIterator(eam_ArrayWrite, nullptr), nullptr);
    box->releaseIterator(reader);

    Iterator* writer = box->getIterator(eam_ArrayWrite, nullptr);
    ASSERT_NE(writer, nullptr);
    // The block passes to the container with setArray and is not freed here.
    Element** values = static_cast<Element**>(std::malloc(3 * sizeof(Element*)));
    values[0] = rawValue(7);
    values[1] = rawValue(-8);
    values[2] = rawValue(9);
    ASSERT_EQ(writer->setArray(values, 3), Success);
    box->releaseIterator(writer);
    // The three new values stand in place of the old two, and a fresh read-only walk finds them.
    EXPECT_EQ(rawContents(box), (Raw{7, -8, 9}));
}

TEST_F(ElementContainerTest, EraseAllReleasesListAndSnapshotReferences) {
    int exits = 0;
    String* kept = str("kept");
    // The probe has no reference from the test, so its exit shows the moment the container has let
    // go of it completely.
    append(box, {new Probe(&exits), kept});
    EXPECT_EQ(contents(box).size(), 2u);
    EXPECT_EQ(kept->getReferenceCount(), 3);

    // This mode does its work inside the call. Null is the normal answer here, and there is no
    // iterator to release.
    EXPECT_EQ(box->getIterator(eam_EraseAll, nullptr), nullptr);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(kept->getReferenceCount(), 1);
    EXPECT_TRUE(contents(box).empty());

    // The container works on as new.
    append(box, {kept});
    EXPECT_EQ(contents(box), (std::vector<Element*>{kept}));
}

TEST_F(ElementContainerTest, FilteredReadSelectsFromTheListAndConsumesTheFilter) {
    String* apple = str("apple");
    String* banana = str("banana");
    String* avocado = str("avocado");
    append(box, {apple, banana, avocado});

    int filterExits = 0;
    // The filter is passed without a reference and the container takes it over. It has ended by
    // the time the call returns, so the selection is made in full up front and not during the
    // walk.
    Iterator* picked = box->getIterator(eam_ReadOnly, new FirstLetterFilter('a', &filterExits));
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(filterExits, 1);
    EXPECT_EQ(walk(picked), (std::vector<Element*>{apple, avocado}));
    EXPECT_EQ(apple->getReferenceCount(), 3); // ours, the list's, the selection's
    // A value that was not picked gains nothing: 2 is ours and the list's. A snapshot of the whole
    // list would have made it 3.
    EXPECT_EQ(banana->getReferenceCount(), 2);
    EXPECT_EQ(picked->setArray(nullptr, 0), Failed);
    box->releaseIterator(picked);
    // Unlike the container's snapshot, a selection ends with its iterator.
    EXPECT_EQ(apple->getReferenceCount(), 2);

    // The container's own snapshot is not involved, and the list is untouched.
    EXPECT_EQ(contents(box), (std::vector<Element*>{apple, banana, avocado}));

    // A filter that keeps nothing gives an empty iterator, not null, so callers can tell "no
    // match" from a refused request.
    Iterator* none = box->getIterator(eam_ReadOnly, new FirstLetterFilter('z', &filterExits));
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->isEnd());
    box->releaseIterator(none);
    EXPECT_EQ(filterExits, 2);
}

TEST_F(ElementContainerTest, CompareMatchesCrunchIndexesOfTheOthersValues) {
    struct Case {
        std::initializer_list<int> mine, theirs;
        int result;
    };
    // Values are matched place by place, and the result depends on which side asks: {0, 1, 2}
    // accepts the shorter {0, 1}, but {0, 1} does not accept {0, 1, 2}. If either side is empty
    // the result is 0, whatever the other holds.
    for (const Case& c : {Case{{0, 1, 2}, {0, 1, 2}, 0}, Case{{0, 1, 2}, {0, 1}, 0},
                          Case{{0, 1}, {0, 1, 2}, -1}, Case{{0, 1, 2}, {0, 5, 2}, -1},
                          Case{{}, {3}, 0}, Case{{4}, {}, 0}}) {
        ElementContainer* mine = indexed(c.mine);
        ElementContainer* theirs = indexed(c.theirs);
        EXPECT_EQ(crunch(mine)->compare(theirs), c.result)
            << testing::PrintToString(std::vector<int>(c.mine)) << " vs "
            << testing::PrintToString(std::vector<int>(c.theirs));
    }

    ElementContainer* twice = indexed({0, 1});
    // Both sides read the same container here, which must work.
    EXPECT_EQ(crunch(twice)->compare(twice), 0);
    // The string has index 0, like the first value of twice, but it is not a container and so does
    // not match.
    EXPECT_EQ(crunch(twice)->compare(str("s", 0)), -1);

    // A null value and a value without Crunch both count as -1.
    int exits = 0;
    ElementContainer* unindexed = container();
    append(unindexed, {nullptr, new Probe(&exits)});
    EXPECT_EQ(crunch(unindexed)->compare(indexed({-1, -1})), 0);
    // The second place has -1 on one side and 0 on the other, so an unset index is not taken for
    // 0.
    EXPECT_EQ(crunch(unindexed)->compare(indexed({-1, 0})), -1);
}

TEST_F(ElementContainerTest, SaveWritesCountThenIndexes) {
    int exits = 0;
    String* zero = str("zero", 0);
    String* one = str("one", 1);
    String* two = str("two", 2);
    struct Case {
        int type;
        std::vector<Element*> values;
        Bytes bytes;
    };
    for (const Case& c : {
             // The count takes four bytes for either type, low byte first; only the width of the
             // indexes changes. In the third case the null and the probe have no index, so each is
             // written as -1, which is 0xFF 0xFF in two bytes.
             Case{1, {zero, one, two}, {3, 0, 0, 0, 0, 0, 1, 0, 2, 0}},
             Case{0, {zero, one, two}, {3, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}},
             Case{1, {two, nullptr, new Probe(&exits)}, {3, 0, 0, 0, 2, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
             Case{0, {}, {0, 0, 0, 0}},
         }) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " values " << c.values.size());
        ElementContainer* saved = container(c.type);
        // Appended by hand because the values are in a vector and append() takes an initializer
        // list.
        Iterator* it = saved->getIterator(eam_ReadAndWrite, nullptr);
        for (Element* v : c.values)
            it->append(v);
        saved->releaseIterator(it);
        Stream* s = stream();
        ASSERT_EQ(io(saved)->save(s, 0), Success);
        EXPECT_EQ(written(s), c.bytes);
    }

    // Raw values are written as they are.
    ElementContainer* raw = container(1);
    raw->setElementMode(ELEMENT_MODE_RAW);
    append(raw, {rawValue(5), rawValue(-1)});
    Stream* s = stream();
    ASSERT_EQ(io(raw)->save(s, 0), Success);
    // The number itself is the index, with no element to ask for one. In two bytes -1 becomes
    // 0xFF, 0xFF.
    EXPECT_EQ(written(s), (Bytes{2, 0, 0, 0, 5, 0, 0xFF, 0xFF}));
}

TEST_F(ElementContainerTest, LoadGivesRawIndexes) {
    struct Case {
        int type;
        Bytes bytes;
        Raw values;
    };
    for (const Case& c : {
             Case{1, {3, 0, 0, 0, 0, 0, 1, 0, 2, 0}, {0, 1, 2}},
             Case{1, {3, 0, 0, 0, 0xFF, 0xFF, 0x00, 0x80, 0xFE, 0xFF}, {-1, 0x8000, 0xFFFE}},
             Case{0, {2, 0, 0, 0, 0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF}, {0x10000, -1}},
             Case{0, {0, 0, 0, 0}, {}},
         }) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " "
                                        << testing::PrintToString(c.bytes));
        ElementContainer* loaded = container(c.type);
        Bytes trailing = c.bytes;
        // An extra byte behind the record, so that the position check can tell a load that stops
        // in time from one that reads everything.
        trailing.push_back(0x5A);
        Stream* in = stream(trailing);
        ASSERT_EQ(io(loaded)->load(in, 0), Success);
        int position = 0;
        in->getPosition(&position);
        EXPECT_EQ(position, static_cast<int>(c.bytes.size()));
        // Loading changes the mode itself; a new container starts at 0. From here on the values
        // are plain numbers and not elements.
        EXPECT_EQ(loaded->getElementMode(), -4);
        EXPECT_EQ(rawContents(loaded), c.values);

        // What was loaded writes back the same bytes.
        Stream* out = stream();
        ASSERT_EQ(io(loaded)->save(out, 0), Success);
        EXPECT_EQ(written(out), c.bytes);
    }
}

TEST_F(ElementContainerTest, LoadReplacesWhatTheContainerHeld) {
    int exits = 0;
    String* a = str("a", 0);
    append(box, {a, new Probe(&exits)});
    EXPECT_EQ(contents(box).size(), 2u); // contents in the list and in the snapshot

    ASSERT_EQ(io(box)->load(stream({1, 0, 0, 0, 9, 0, 0, 0}), 0), Success);
    // List and snapshot both held the probe, and it must still end just once. The old values have
    // to be let go as elements before the container turns to raw numbers, or their references
    // would stay behind.
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(a->getReferenceCount(), 1);
    EXPECT_EQ(rawContents(box), (Raw{9}));

    // This load meets a container that already holds raw values. A count of 0 is valid and simply
    // empties it.
    ASSERT_EQ(io(box)->load(stream({0, 0, 0, 0}), 0), Success);
    EXPECT_TRUE(contents(box).empty());
}

// A count beyond what the stream still holds fails before anything is allocated, read or changed.
TEST_F(ElementContainerTest, LoadRefusesACountTheDataCannotHold) {
    struct Case {
        int type;
        Bytes bytes;
    };
    for (const Case& c : {
             // Three two-byte indexes need 6 bytes and 5 are there; the next case needs 8 and has
             // 7.
             Case{1, {3, 0, 0, 0, 0, 0, 1, 0, 2}},
             Case{0, {2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
             Case{0, {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}},
             Case{1, {0, 0, 0, 0x80}},
         }) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " "
                                        << testing::PrintToString(c.bytes));
        ElementContainer* target = container(c.type);
        String* s = str("s", 4);
        append(target, {s});
        EXPECT_EQ(io(target)->load(stream(c.bytes), 0), Failed);
        // The mode must not change before the count is accepted, or the string still in the list
        // would be treated as a number.
        EXPECT_EQ(target->getElementMode(), 0);
        EXPECT_EQ(contents(target), (std::vector<Element*>{s}));
    }
}

} // namespace
} // namespace QRX2
