// Buffers, memory profiles, and the byte forms in which strings and buffers write themselves to a
// stream and read themselves back, including damaged lengths.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CoreFixture.h"
#include "TestElements.h"
#include "QRX2_Buffer.h"
#include "QRX2_Crunch.h"
#include "QRX2_IO.h"
#include "QRX2_MemoryProfile.h"
#include "QRX2_MemoryStream.h"
#include "QRX2_String.h"

namespace QRX2 {
namespace {

using test::Bytes;

// Elements made through hold() carry one reference owned by the test, so a test can pass them
// around as plain pointers and leaves the release to TearDown. The Stream, IO and Crunch pointers
// from the helpers below are views of those same elements; the tests use them without releasing
// them.
class ByteFormTest : public test::CoreTest {
protected:
    void TearDown() override {
        // The held elements go first, while whatever the base fixture set up is still there. The
        // loop variable is a reference, so release works on the slot in the vector and not on a
        // copy.
        for (Element*& e : held)
            release(e);
        CoreTest::TearDown();
    }

    // Elements the fixture releases at the end of the test.
    template <class T>
    T* hold(ElementID id) {
        T* element = make<T>(id);
        // EXPECT and not ASSERT, because ASSERT compiles only in functions that return void.
        EXPECT_NE(element, nullptr);
        // A new element comes without a reference, so this brings the count to 1. Tests that
        // compare reference counts include this one in their numbers.
        element->addReference();
        held.push_back(element);
        return element;
    }

    // Without content setData is not called at all, so buffer() gives a buffer in its newly made
    // state.
    Buffer* buffer(const Bytes& content = {}) {
        Buffer* b = hold<Buffer>(id_Buffer);
        if (!content.empty())
            b->setData(reinterpret_cast<const char*>(content.data()),
                       static_cast<unsigned int>(content.size()));
        return b;
    }

    // Null data becomes an empty vector, so comparing with Bytes{} cannot tell a missing block
    // from one of size 0. Tests that care about the difference ask getData() directly.
    Bytes bytesOf(Buffer* b) {
        const unsigned char* data = reinterpret_cast<const unsigned char*>(b->getData());
        return data ? Bytes(data, data + b->getSize()) : Bytes();
    }

    // Tests load from the result at once, without setPosition, so they rely on setData leaving the
    // position at the start.
    Stream* stream(const Bytes& content = {}) {
        MemoryStream* memory = hold<MemoryStream>(id_MemoryStream);
        if (!content.empty())
            memory->setData(content.data(), static_cast<int>(content.size()));
        return getElementInterface<Stream>(memory, interface_Stream);
    }

    Bytes written(Stream* s) { return test::streamBytes(s); }

    int position(Stream* s) {
        // If getPosition wrote nothing, -1 would come back, which no test expects.
        int at = -1;
        s->getPosition(&at);
        return at;
    }

    static IO* io(Element* e) { return getElementInterface<IO>(e, interface_IO); }
    static Crunch* crunch(Element* e) { return getElementInterface<Crunch>(e, interface_Crunch); }

    std::vector<Element*> held;
};

using BufferTest = ByteFormTest;
using StringBytesTest = ByteFormTest;

TEST_F(BufferTest, SetSizeKeepsThePrefixAndZeroFillsTheRest) {
    Buffer* b = buffer({1, 2});
    EXPECT_EQ(b->setSize(4), Success);
    EXPECT_EQ(bytesOf(b), (Bytes{1, 2, 0, 0}));
    EXPECT_EQ(b->setSize(1), Success);
    EXPECT_EQ(bytesOf(b), (Bytes{1}));
    // Size 0 must drop the block itself. bytesOf would hide a block that stayed, so pointer and
    // size are checked apart.
    EXPECT_EQ(b->setSize(0), Success);
    EXPECT_EQ(b->getData(), nullptr);
    EXPECT_EQ(b->getSize(), 0u);
}

TEST_F(BufferTest, AppendDataAddsAfterTheOldBytes) {
    Buffer* b = buffer({1, 2});
    const char more[] = {3, 4, 5};
    ASSERT_EQ(b->appendData(more, 3), Success);
    EXPECT_EQ(bytesOf(b), (Bytes{1, 2, 3, 4, 5}));

    // The buffer's own bytes as the source: the old block must outlive the copy.
    ASSERT_EQ(b->appendData(b->getData(), 2), Success);
    EXPECT_EQ(bytesOf(b), (Bytes{1, 2, 3, 4, 5, 1, 2}));
    // The source again lies inside the buffer: offset 5 of 1 2 3 4 5 1 2 is the second 1, so the
    // buffer ends up with 1, 2.
    ASSERT_EQ(b->setData(b->getData() + 5, 2), Success);
    EXPECT_EQ(bytesOf(b), (Bytes{1, 2}));

    Buffer* empty = buffer();
    ASSERT_EQ(empty->appendData(more, 2), Success);
    EXPECT_EQ(bytesOf(empty), (Bytes{3, 4}));
}

// Null is accepted only together with size 0, and there the two calls differ: setData empties the
// buffer, appendData leaves 7, 8 in place. With size 2 both fail, and the old bytes must survive,
// so the refusal has to come before the old block is given up.
TEST_F(BufferTest, NullSourceOnlyWorksWithoutBytes) {
    struct Case {
        bool append;
        unsigned int size;
        TResult result;
        Bytes after;
    };
    for (const Case& c : {Case{false, 0, Success, {}}, Case{false, 2, Failed, {7, 8}},
                          Case{true, 0, Success, {7, 8}}, Case{true, 2, Failed, {7, 8}}}) {
        SCOPED_TRACE(testing::Message() << "append " << c.append << " size " << c.size);
        Buffer* b = buffer({7, 8});
        EXPECT_EQ(c.append ? b->appendData(nullptr, c.size) : b->setData(nullptr, c.size),
                  c.result);
        EXPECT_EQ(bytesOf(b), c.after);
    }
}

// The result is 0 for equal and 1 for everything else; it gives no order. Two buffers without
// bytes count as different, so {} against {} expects 1.
TEST_F(BufferTest, CompareLooksAtSizeAndBytes) {
    struct Case {
        Bytes mine, theirs;
        int result;
    };
    for (const Case& c : {Case{{1, 2, 3}, {1, 2, 3}, 0}, Case{{1, 2, 3}, {1, 9, 3}, 1},
                          Case{{1, 2}, {1, 2, 3}, 1}, Case{{}, {}, 1}}) {
        EXPECT_EQ(crunch(buffer(c.mine))->compare(buffer(c.theirs)), c.result)
            << testing::PrintToString(c.mine) << " vs " << testing::PrintToString(c.theirs);
    }
    // The bytes 'a', 0 are exactly the text "a" with its terminator, yet a String on the other
    // side must not count as equal.
    Buffer* b = buffer({'a', 0});
    String* s = hold<String>(id_String);
    s->setString("a");
    EXPECT_EQ(crunch(b)->compare(s), 1);
    EXPECT_EQ(crunch(b)->compare(nullptr), 1);
}

// Strings and buffers take part in crunch passes of kind 2 only, and carry an index that starts
// unset.
TEST_F(ByteFormTest, CrunchFormsOfStringAndBuffer) {
    for (ElementID id : {id_String, id_Buffer}) {
        SCOPED_TRACE(id);
        Element* e = hold<Element>(id);
        Crunch* c = crunch(e);
        ASSERT_NE(c, nullptr);
        ASSERT_NE(io(e), nullptr);
        // The untyped lookup and the typed helper must agree on the address. With several base
        // classes an interface pointer can differ from the element pointer, so a plain cast of the
        // element would not do.
        EXPECT_EQ(e->getInterface(interface_Crunch), static_cast<void*>(c));
        EXPECT_EQ(e->getInterface(interface_Stream), nullptr);
        EXPECT_EQ(e->getInterface(interface_Void), nullptr);

        EXPECT_EQ(c->checkCrunch(0, 2), Success);
        EXPECT_EQ(c->checkCrunch(0, 1), SkipCrunch);
        EXPECT_EQ(c->checkCrunch(3, 0), SkipCrunch);
        // crunch does not repeat the check: it answers Success even for kind 1, which checkCrunch
        // answers with SkipCrunch.
        EXPECT_EQ(c->crunch(0, 1), Success);
        EXPECT_EQ(c->getCrunchIndex(), -1);
        c->setCrunchIndex(7);
        EXPECT_EQ(c->getCrunchIndex(), 7);
    }
}

TEST_F(BufferTest, SaveWritesSizeThenBytes) {
    Stream* s = stream();
    ASSERT_EQ(io(buffer({0xAA, 0xBB}))->save(s, 0), Success);
    ASSERT_EQ(io(buffer())->save(s, 0), Success);
    // Both records share one stream, which shows that nothing lies between them: size 2 in four
    // bytes, low byte first, then 0xAA, 0xBB, then four zero bytes for the buffer without content.
    EXPECT_EQ(written(s), (Bytes{2, 0, 0, 0, 0xAA, 0xBB, 0, 0, 0, 0}));
}

TEST_F(BufferTest, LoadReadsOneBufferAndStopsAfterIt) {
    // The first record takes 4 + 3 = 7 bytes and the second, of size 0, takes 4, so the positions
    // must be 7 and 11. The trailing 9 belongs to neither and must stay unread.
    Stream* s = stream({3, 0, 0, 0, 'x', 'y', 'z', 0, 0, 0, 0, 9});
    Buffer* first = buffer({1});
    Buffer* second = buffer({5, 6});
    ASSERT_EQ(io(first)->load(s, 0), Success);
    EXPECT_EQ(bytesOf(first), (Bytes{'x', 'y', 'z'}));
    EXPECT_EQ(position(s), 7);
    // A size of 0 is a valid record and clears the old 5, 6. A string differs here: its count of 0
    // leaves the old text.
    ASSERT_EQ(io(second)->load(s, 0), Success);
    EXPECT_EQ(second->getData(), nullptr);
    EXPECT_EQ(second->getSize(), 0u);
    EXPECT_EQ(position(s), 11);
}

// A size beyond what the stream still holds is refused before anything is allocated or read.
TEST_F(BufferTest, LoadRefusesASizeTheDataCannotHold) {
    // The first record promises 4 bytes and has 3. The other two sizes, 0xFFFFFFFF and 0x80000000,
    // would be negative as signed 32-bit numbers and must not pass a "not more than what is left"
    // test that way.
    for (const Bytes& data : {Bytes{4, 0, 0, 0, 1, 2, 3}, Bytes{0xFF, 0xFF, 0xFF, 0xFF, 1},
                              Bytes{0, 0, 0, 0x80}}) {
        SCOPED_TRACE(testing::PrintToString(data));
        Buffer* b = buffer({7, 8});
        EXPECT_EQ(io(b)->load(stream(data), 0), Failed);
        EXPECT_EQ(bytesOf(b), (Bytes{7, 8}));
    }
}

// The count takes two bytes, low byte first, and includes the terminator, so "abc" writes 4, 0 and
// four bytes. A string without text writes a count of 0 and nothing more, while an empty text
// writes 1, 0 and its terminator, so a reader can tell the two apart.
TEST_F(StringBytesTest, SaveWritesCountWithTerminatorThenBytes) {
    Stream* s = stream();
    String* abc = hold<String>(id_String);
    abc->setString("abc");
    String* empty = hold<String>(id_String);
    empty->setString("");
    ASSERT_EQ(io(abc)->save(s, 0), Success);
    ASSERT_EQ(io(hold<String>(id_String))->save(s, 0), Success); // no text at all
    ASSERT_EQ(io(empty)->save(s, 0), Success);
    EXPECT_EQ(written(s), (Bytes{4, 0, 'a', 'b', 'c', 0, 0, 0, 1, 0, 0}));
}

// The count is 16 bits wide: the longest text that fits goes through whole, a longer one is
// refused rather than written with a count that no longer matches its bytes.
TEST_F(StringBytesTest, LongestTextThatTheCountCanCarry) {
    String* longest = hold<String>(id_String);
    // 0xFFFE characters and the terminator make a count of 0xFFFF, the largest 16-bit value. One
    // character more would need 0x10000, which wraps to 0.
    longest->setString(std::string(0xFFFE, 'x').c_str());
    Stream* s = stream();
    ASSERT_EQ(io(longest)->save(s, 0), Success);
    // Saving left the position behind the record, so loading needs a rewind.
    s->setPosition(0);
    String* back = hold<String>(id_String);
    ASSERT_EQ(io(back)->load(s, 0), Success);
    EXPECT_EQ(back->getStringLength(), 0xFFFE);

    String* tooLong = hold<String>(id_String);
    tooLong->setString(std::string(0xFFFF, 'x').c_str());
    Stream* refused = stream();
    EXPECT_EQ(io(tooLong)->save(refused, 0), Failed);
    // The refusal must come before the count is written; otherwise later reads would take a stray
    // count for a record.
    EXPECT_TRUE(written(refused).empty());
}

TEST_F(StringBytesTest, LoadReadsRecordsInTurn) {
    // The records start at 0, 6 and 8. The middle one is only its two count bytes, hence position
    // 8 after the second load.
    Stream* s = stream({4, 0, 'a', 'b', 'c', 0, 0, 0, 2, 0, 'x', 0});
    String* str = hold<String>(id_String);
    ASSERT_EQ(io(str)->load(s, 0), Success);
    EXPECT_STREQ(str->getString(), "abc");
    ASSERT_EQ(io(str)->load(s, 0), Success); // a count of 0 leaves the text alone
    EXPECT_STREQ(str->getString(), "abc");
    EXPECT_EQ(position(s), 8);
    ASSERT_EQ(io(str)->load(s, 0), Success);
    EXPECT_STREQ(str->getString(), "x");
    ASSERT_EQ(io(str)->load(s, 0), Success); // nothing left reads as a count of 0
    EXPECT_STREQ(str->getString(), "x");
}

TEST_F(StringBytesTest, LoadOfDamagedRecords) {
    String* str = hold<String>(id_String);
    str->setString("keep");
    // A count beyond the bytes left fails without reading or changing anything.
    for (const Bytes& data : {Bytes{5, 0, 'a', 'b', 'c', 0}, Bytes{0xFF, 0xFF, 'a'}}) {
        SCOPED_TRACE(testing::PrintToString(data));
        // The first record promises 5 bytes where 4 are left, the second 0xFFFF where 1 is left.
        EXPECT_EQ(io(str)->load(stream(data), 0), Failed);
        EXPECT_STREQ(str->getString(), "keep");
    }
    // A record whose bytes lack the terminator still gives a terminated text.
    ASSERT_EQ(io(str)->load(stream({2, 0, 'x', 'y'}), 0), Success);
    // The terminator goes behind the counted bytes, not over the last one, so the 'y' survives.
    EXPECT_STREQ(str->getString(), "xy");
}

TEST_F(StringBytesTest, RoundTripThroughTheStream) {
    Stream* s = stream();
    String* out = hold<String>(id_String);
    out->setString("C:\\Program Files\\QRX\\");
    ASSERT_EQ(io(out)->save(s, 0), Success);
    s->setPosition(0);
    String* in = hold<String>(id_String);
    ASSERT_EQ(io(in)->load(s, 0), Success);
    // Comparing gives 0 only when both sides have a text, so a load that left the target without
    // one would fail here too.
    EXPECT_EQ(crunch(in)->compare(out), 0);
}

// Unlike two empty texts, two missing texts are not equal, and a missing text does not match an
// empty one. Case matters, and the result is again only 0 or 1.
TEST_F(StringBytesTest, CompareNeedsTwoTexts) {
    struct Case {
        const char* mine;
        const char* theirs;
        int result;
    };
    for (const Case& c : {Case{"abc", "abc", 0}, Case{"abc", "ABC", 1}, Case{"abc", "ab", 1},
                          Case{"", "", 0}, Case{nullptr, "", 1}, Case{"", nullptr, 1},
                          Case{nullptr, nullptr, 1}}) {
        String* mine = hold<String>(id_String);
        String* theirs = hold<String>(id_String);
        // For a null case the string stays as it was made, without any text, instead of being
        // handed a null pointer.
        if (c.mine)
            mine->setString(c.mine);
        if (c.theirs)
            theirs->setString(c.theirs);
        EXPECT_EQ(crunch(mine)->compare(theirs), c.result)
            << (c.mine ? c.mine : "<null>") << " vs " << (c.theirs ? c.theirs : "<null>");
    }
    String* abc = hold<String>(id_String);
    abc->setString("abc");
    // These are the bytes of "abc" with its terminator, but a Buffer is not a String and so does
    // not match.
    EXPECT_EQ(crunch(abc)->compare(buffer({'a', 'b', 'c', 0})), 1);
    EXPECT_EQ(crunch(abc)->compare(nullptr), 1);
}

TEST_F(ByteFormTest, MemoryProfileIsAPlainRecord) {
    MemoryProfile* profile = hold<MemoryProfile>(id_MemoryProfile);
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->getElementID(), id_MemoryProfile);
    EXPECT_EQ(profile->getProfiledElement(), nullptr);
    EXPECT_EQ(profile->getSourceFile(), nullptr);
    EXPECT_EQ(profile->getSourceLine(), -1);
    EXPECT_EQ(profile->getInterface(interface_Crunch), nullptr);

    // The profiled element is only named: its count does not move.
    String* watched = hold<String>(id_String);
    profile->setProfiledElement(watched);
    EXPECT_EQ(profile->getProfiledElement(), watched);
    // The single reference is the one taken by hold().
    EXPECT_EQ(watched->getReferenceCount(), 1);

    char file[] = "Archive.cpp";
    ASSERT_EQ(profile->setSourceFile(file), Success);
    // The caller's array changes after the call; the name must not follow, so the profile has to
    // keep its own copy.
    file[0] = 'X';
    EXPECT_STREQ(profile->getSourceFile(), "Archive.cpp");
    profile->setSourceLine(120);
    EXPECT_EQ(profile->getSourceLine(), 120);
    ASSERT_EQ(profile->setSourceFile(nullptr), Success);
    EXPECT_EQ(profile->getSourceFile(), nullptr);
    // Released with a text held: LeakSanitizer checks that exit lets it go.
    ASSERT_EQ(profile->setSourceFile("List.cpp"), Success);
}

} // namespace
} // namespace QRX2
