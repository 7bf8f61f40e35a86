/*
 * Exercises the String element and the free helpers that work through a String pointer which may
 * be null. The first group runs on one string made in SetUp; the second starts from null pointers,
 * because the helpers create and release the element themselves. Both keep apart a string without
 * text, whose getString is null, and one with empty text.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "CoreFixture.h"
#include "QRX2_String.h"

namespace QRX2 {
namespace {

// The base set-up runs first and the base tear-down last, so the string lives wholly within the
// life of the base fixture.
class StringTest : public test::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        str = make<String>(id_String);
        // A failed ASSERT leaves SetUp at once, so addReference is not called on null.
        ASSERT_NE(str, nullptr);
        // Elements are made with a count of 0; this reference is the one TearDown gives back.
        str->addReference();
    }

    void TearDown() override {
        release(str);
        CoreTest::TearDown();
    }

    String* str = nullptr;
};

TEST_F(StringTest, IsAStringElementWithoutVariant) {
    EXPECT_EQ(str->getElementID(), id_String);
    EXPECT_EQ(str->setType(5), Failed);
    EXPECT_EQ(str->getType(), 0);
}

TEST_F(StringTest, NewStringHasNoTextUntilSet) {
    EXPECT_EQ(str->getString(), nullptr);
    EXPECT_EQ(str->getStringLength(), 0);

    // Setting null does not bring back the state without text: it leaves an empty, non-null text.
    EXPECT_EQ(str->setString(nullptr), Success);
    ASSERT_NE(str->getString(), nullptr);
    EXPECT_STREQ(str->getString(), "");
    EXPECT_EQ(str->getStringLength(), 0);
}

TEST_F(StringTest, SetStringKeepsItsOwnCopy) {
    char source[] = "abc";
    ASSERT_EQ(str->setString(source), Success);
    source[0] = 'X';
    EXPECT_STREQ(str->getString(), "abc");
    EXPECT_EQ(str->getStringLength(), 3);

    ASSERT_EQ(str->setString("longer text"), Success);
    EXPECT_STREQ(str->getString(), "longer text");
    // Going from eleven characters to one shows that no tail of the longer text remains.
    ASSERT_EQ(str->setString("x"), Success);
    EXPECT_STREQ(str->getString(), "x");
}

// Passing the string's own text back in must not read freed memory.
TEST_F(StringTest, OwnTextCanBeSetAndAppended) {
    ASSERT_EQ(str->setString("ab"), Success);
    ASSERT_EQ(str->setString(str->getString()), Success);
    EXPECT_STREQ(str->getString(), "ab");
    // The argument points into the string's own buffer while the text grows from 2 to 4
    // characters, so the old characters must stay readable until they are copied.
    ASSERT_EQ(str->addString(str->getString()), Success);
    EXPECT_STREQ(str->getString(), "abab");
}

TEST_F(StringTest, AddStringAppends) {
    ASSERT_EQ(str->addString("a"), Success); // onto no text at all
    EXPECT_STREQ(str->getString(), "a");
    ASSERT_EQ(str->addString("b"), Success);
    EXPECT_STREQ(str->getString(), "ab");
    ASSERT_EQ(str->addString(nullptr), Success);
    ASSERT_EQ(str->addString(""), Success);
    EXPECT_STREQ(str->getString(), "ab");
    EXPECT_EQ(str->getStringLength(), 2);
}

// On a string without text, adding null still creates an empty text; on one that has text it
// changes nothing.
TEST_F(StringTest, AddStringOfNullGivesEmptyText) {
    ASSERT_EQ(str->addString(nullptr), Success);
    ASSERT_NE(str->getString(), nullptr);
    EXPECT_STREQ(str->getString(), "");
}

// The accepted range is 0 to the current length. With "ab", 3 and -1 fail and leave the text
// alone, while 2 succeeds without changing it.
TEST_F(StringTest, SetStringLengthCutsWithinTheText) {
    EXPECT_EQ(str->setStringLength(0), Failed); // no text yet

    ASSERT_EQ(str->setString("ab"), Success);
    EXPECT_EQ(str->setStringLength(3), Failed);
    EXPECT_EQ(str->setStringLength(-1), Failed);
    EXPECT_STREQ(str->getString(), "ab");

    EXPECT_EQ(str->setStringLength(2), Success);
    EXPECT_STREQ(str->getString(), "ab");
    EXPECT_EQ(str->setStringLength(1), Success);
    EXPECT_STREQ(str->getString(), "a");
    EXPECT_EQ(str->getStringLength(), 1);
    // The limit follows the cut: the length is now 1, so 2 is refused although the text once had
    // two characters.
    EXPECT_EQ(str->setStringLength(2), Failed); // the cut part is gone

    // A cut string still grows correctly.
    ASSERT_EQ(str->addString("xyz"), Success);
    // The new text starts at the cut, right after "a", and not behind the dropped "b".
    EXPECT_STREQ(str->getString(), "axyz");
    EXPECT_EQ(str->setStringLength(0), Success);
    EXPECT_STREQ(str->getString(), "");
}

// --- the helpers over String pointers that may be null -----------------------------------------

using StringHelpersTest = test::CoreTest;

// Null and "" mean different things to the helper: "" keeps the element and empties its text,
// while null releases it and clears the pointer. Null on a null pointer creates nothing.
TEST_F(StringHelpersTest, SetStringCreatesReplacesAndReleases) {
    String* s = nullptr;
    ASSERT_EQ(setString(core, s, nullptr), Success);
    EXPECT_EQ(s, nullptr);

    ASSERT_EQ(setString(core, s, "abc"), Success);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getReferenceCount(), 1);
    EXPECT_STREQ(s->getString(), "abc");

    String* first = s;
    ASSERT_EQ(setString(core, s, ""), Success);
    // The element is reused rather than replaced, so other holders of it see the new text as well.
    EXPECT_EQ(s, first);
    EXPECT_STREQ(s->getString(), "");

    // Null releases the string (ASan reports a leak otherwise).
    ASSERT_EQ(setString(core, s, nullptr), Success);
    EXPECT_EQ(s, nullptr);
}

TEST_F(StringHelpersTest, SetStringReleasesOnlyItsOwnReference) {
    String* s = nullptr;
    ASSERT_EQ(setString(core, s, "abc"), Success);
    String* other = elementAddRef(s);
    ASSERT_EQ(setString(core, s, nullptr), Success);
    EXPECT_EQ(s, nullptr);
    // The count was 2, one for each pointer; the helper gave back the one belonging to s.
    EXPECT_EQ(other->getReferenceCount(), 1);
    EXPECT_STREQ(other->getString(), "abc");
    release(other);
}

TEST_F(StringHelpersTest, AppendStringCreatesOrAppends) {
    String* s = nullptr;
    ASSERT_EQ(appendString(core, s, nullptr), Success);
    EXPECT_EQ(s, nullptr);

    ASSERT_EQ(appendString(core, s, "ab"), Success);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getReferenceCount(), 1);
    EXPECT_STREQ(s->getString(), "ab");

    ASSERT_EQ(appendString(core, s, "cd"), Success);
    // Unlike setString, appending null neither releases the element nor changes its text.
    ASSERT_EQ(appendString(core, s, nullptr), Success);
    EXPECT_STREQ(s->getString(), "abcd");
    release(s);
}

TEST_F(StringHelpersTest, CreationFailureIsReported) {
    String* s = nullptr;
    // Without a core no element can be created, so the helper reports Failed and leaves the
    // pointer null.
    EXPECT_EQ(setString(nullptr, s, "abc"), Failed);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(appendString(nullptr, s, "abc"), Failed);
    EXPECT_EQ(s, nullptr);
}

// The default stands in for a null pointer, not for missing text, so getString can return null
// even when a default is given. A default length of -1 lets a caller tell "no string" from an
// empty one.
TEST_F(StringHelpersTest, ReadersAcceptNull) {
    EXPECT_EQ(getString(nullptr), nullptr);
    EXPECT_STREQ(getString(nullptr, "default"), "default");
    EXPECT_TRUE(isStringEmpty(nullptr));
    EXPECT_EQ(getStringLength(nullptr), 0);
    EXPECT_EQ(getStringLength(nullptr, -1), -1);

    String* s = make<String>(id_String);
    ASSERT_NE(s, nullptr);
    s->addReference();
    EXPECT_EQ(getString(s, "default"), nullptr); // a string without text is not replaced
    EXPECT_TRUE(isStringEmpty(s));
    s->setString("");
    EXPECT_TRUE(isStringEmpty(s));
    s->setString("abc");
    EXPECT_FALSE(isStringEmpty(s));
    EXPECT_STREQ(getString(s, "default"), "abc");
    EXPECT_EQ(getStringLength(s, -1), 3);
    release(s);
}

} // namespace
} // namespace QRX2
