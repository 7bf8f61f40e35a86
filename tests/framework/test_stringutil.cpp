/*
 * Pins down exact results of the string helper: return codes, where cursors end, and which buffer
 * bytes are written or left alone. Nearly all tests share a fixture that makes a new StringUtil
 * and holds one reference to it, and most run a table of cases through one method, with
 * SCOPED_TRACE naming the case that failed. The size calculation behind replaceAll is a template
 * and is tested without the fixture. Success codes differ in their opposites: isEqual and
 * matchWildcard answer -1 for a mismatch, compareLoose, skipPrefix and skipPattern answer 1.
 */
#include <cfloat>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "CoreFixture.h"
#include "QRX2_StringUtil.h"
#include "StringUtilImp.h"

namespace QRX2 {
namespace {

// The base fixture is set up first and torn down last, so util lives entirely within the lifetime
// of the core.
class StringUtilTest : public test::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        util = make<StringUtil>(id_StringUtil);
        // The fatal form returns at once, so addReference is not called through a null pointer,
        // and googletest then skips the test body.
        ASSERT_NE(util, nullptr);
        util->addReference();
    }

    void TearDown() override {
        release(util);
        CoreTest::TearDown();
    }

    // replaceAll frees and allocates with the C allocator, so its input must come from there.
    static char* heapCopy(const char* text) {
        // The extra byte lets memcpy carry the terminator along: "abc" takes 4 bytes. The caller
        // owns the block.
        size_t n = std::strlen(text) + 1;
        char* copy = static_cast<char*>(std::malloc(n));
        std::memcpy(copy, text, n);
        return copy;
    }

    StringUtil* util = nullptr;
};

// Two requests for the shared instance take two references, so the core's entry must outlive the
// first release and become null with the second.
TEST_F(StringUtilTest, ReleasingTheSharedInstanceClearsTheCoreEntry) {
    Element* shared = getSharedElement(core, id_StringUtil, 0);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->getElementID(), id_StringUtil);
    EXPECT_EQ(getSharedElement(core, id_StringUtil, 0), shared);
    shared->remReference();
    EXPECT_EQ(core->getSharedPointer(id_StringUtil), shared);
    shared->remReference();
    // The object may be gone by now, so the test asks the core and no longer touches shared.
    EXPECT_EQ(core->getSharedPointer(id_StringUtil), nullptr);

    // A private instance going away leaves someone else's entry alone.
    Element* next = getSharedElement(core, id_StringUtil, 0);
    StringUtil* own = make<StringUtil>(id_StringUtil);
    release(own);
    EXPECT_EQ(core->getSharedPointer(id_StringUtil), next);
    next->remReference();
}

// The table holds the direct neighbours of both letter ranges. A bound that is off by one would
// turn '@' (64) into '`' (96), or '{' (123) into '[' (91).
TEST_F(StringUtilTest, CaseFoldingKnowsOnlyAsciiLetters) {
    const char* lower = "az09@[`{\xE9";
    const char* upper = "AZ09@[`{\xE9";
    for (int i = 0; lower[i]; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(util->toUpper(lower[i]), upper[i]);
        EXPECT_EQ(util->toLower(upper[i]), lower[i]);
    }
    // The loop passes letters that change; these two are already in the wanted case and must come
    // back as they are.
    EXPECT_EQ(util->toLower('a'), 'a');
    EXPECT_EQ(util->toUpper('Z'), 'Z');
}

// Equality is reported as 0, so the result must not be used as a truth value. Two null texts count
// as unequal, while null has length 0 just like "".
TEST_F(StringUtilTest, LengthAndEquality) {
    EXPECT_EQ(util->getLength(nullptr), 0);
    EXPECT_EQ(util->getLength(""), 0);
    EXPECT_EQ(util->getLength("abc"), 3);

    EXPECT_EQ(util->isEqual("abc", "abc"), 0);
    EXPECT_EQ(util->isEqual("", ""), 0);
    EXPECT_EQ(util->isEqual("abc", "ABC"), -1);
    EXPECT_EQ(util->isEqual("abc", "ab"), -1);
    EXPECT_EQ(util->isEqual(nullptr, "a"), -1);
    EXPECT_EQ(util->isEqual("a", nullptr), -1);
    EXPECT_EQ(util->isEqual(nullptr, nullptr), -1);
}

// Folding goes to upper case, which decides the order of what lies between the ranges: '_' is 95,
// above 'A' (65) but below 'a' (97).
TEST_F(StringUtilTest, CompareNoCase) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"Plugins", "PLUGINS", 0},
        {"", "", 0},
        {"ab", "abc", -1},
        {"abc", "ab", 1},
        {"abc", "abd", -1},
        {"B", "a", 1},
        {"_", "a", 1},      // '_' sorts after 'A', the folded 'a'
        {"\xE9", "a", -1},  // bytes above 127 are negative
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        int d = util->compareNoCase(c.a, c.b);
        // Only the sign is promised, not the distance. The expression reduces a difference of 3 to
        // 1 - 0 = 1, and -3 to 0 - 1 = -1.
        EXPECT_EQ((d > 0) - (d < 0), c.sign);
    }
    // Null gives -1 on either side, so swapping the arguments does not flip the sign here as it
    // does for real texts.
    EXPECT_EQ(util->compareNoCase(nullptr, "a"), -1);
    EXPECT_EQ(util->compareNoCase("a", nullptr), -1);
}

// A star stands for zero or one character: "a*c" takes "ac" and "abc" but not "abbc". The pattern
// must also cover the whole text, so "abc" fails against both "ab" and "a*".
TEST_F(StringUtilTest, MatchWildcardStarTakesAtMostOneCharacter) {
    struct Case {
        const char* text;
        const char* pattern;
        int result;
    } cases[] = {
        {"abc", "a*c", 0},  {"ac", "a*c", 0},     {"abbc", "a*c", -1}, {"ab", "a*", 0},
        {"abc", "a*", -1},  {"ABC", "abc", 0},    {"abc", "ab", -1},   {"ab", "abc", -1},
        {"abc", "*bc", 0},  {"x.dll", "*.DLL", 0}, {"", "", 0},         {"", "*", 0},
        {"x", "", -1},      {"", "a", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " ~ " + c.pattern);
        EXPECT_EQ(util->matchWildcard(c.text, c.pattern), c.result);
    }
    EXPECT_EQ(util->matchWildcard(nullptr, "*"), -1);
    EXPECT_EQ(util->matchWildcard("a", nullptr), -1);
}

// The result is 0 or 1 and carries no order: "a" against "ab" gives 1 both ways round. At least
// one character has to match, so "" differs from itself, and so does "\ra", which ends before its
// first letter.
TEST_F(StringUtilTest, CompareLooseIgnoresCaseBlanksAndQuotes) {
    struct Case {
        const char* a;
        const char* b;
        int result;
    } cases[] = {
        {"My Value", "myvalue", 0},
        {"My Value", "\"MY VALUE\"", 0},
        {"\"MY VALUE\"", "My Value", 0},
        {"a", "ab", 1},
        {"ab", "a", 1},
        {"ab\r\nrest", "AB", 0}, // a carriage return ends a text
        {"AB", "ab\r\n", 1},   // ... but only in the first text
        {"", "", 1},
        {"a", "", 1},
        {"\ra", "\ra", 1},
        {"a", "b", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(util->compareLoose(c.a, c.b), c.result);
    }
    EXPECT_EQ(util->compareLoose(nullptr, "a"), 1);
    EXPECT_EQ(util->compareLoose("a", nullptr), 1);
}

TEST_F(StringUtilTest, SkipPrefix) {
    const char* entry = "3dsmax9\\plugins\\ostrel.dlu";
    const char* cursor = entry;
    EXPECT_EQ(util->skipPrefix(&cursor, "3DSMax9\\"), 0);
    // The cursor moved by the 8 characters of the prefix, and the match ignored case.
    EXPECT_STREQ(cursor, "plugins\\ostrel.dlu");

    cursor = entry;
    EXPECT_EQ(util->skipPrefix(&cursor, "3DSMax8\\"), 1);
    // This compares addresses, not text: after agreeing up to '9' against '8', the cursor must
    // still stand at the start.
    EXPECT_EQ(cursor, entry);
    EXPECT_EQ(util->skipPrefix(&cursor, "3dsmax9\\plugins\\ostrel.dlu\\more"), 1);
    EXPECT_EQ(cursor, entry);
    // An empty prefix succeeds without moving, whereas a null one is a failure.
    EXPECT_EQ(util->skipPrefix(&cursor, ""), 0);
    EXPECT_EQ(cursor, entry);

    EXPECT_EQ(util->skipPrefix(&cursor, nullptr), 1);
    const char* none = nullptr;
    EXPECT_EQ(util->skipPrefix(&none, "a"), 1);
    EXPECT_EQ(util->skipPrefix(nullptr, "a"), 1);
}

// Unlike matchWildcard, a trailing star accepts any remainder here: "ab*" succeeds on "abcd" and
// leaves the cursor before "cd". Without that star the pattern must reach the end of the text, so
// "ab" fails on "abc".
TEST_F(StringUtilTest, SkipPattern) {
    struct Case {
        const char* text;
        const char* pattern;
        int result;
        int advance; // where the cursor ends on success
    } cases[] = {
        {"abc", "abc", 0, 3},
        {"ABC", "abc", 0, 3},
        {"aXc", "a*c", 0, 3},
        {"abc", "*c", 0, 3},
        {"abcd", "ab*", 0, 2}, // behind the last literal match, not at the end
        {"xyz", "*", 0, 1},
        {"", "", 0, 0},
        {"abc", "ab", 1, 0},
        {"abc", "x", 1, 0},
        {"", "a", 1, 0},
        {"ab", "abc", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " ~ " + c.pattern);
        const char* cursor = c.text;
        EXPECT_EQ(util->skipPattern(&cursor, c.pattern), c.result);
        // Failing cases expect an advance of 0, so a partial match such as "ab" against "abc" must
        // not move the cursor.
        EXPECT_EQ(cursor - c.text, c.advance);
    }
    const char* cursor = "a";
    EXPECT_EQ(util->skipPattern(&cursor, nullptr), 1);
    const char* none = nullptr;
    EXPECT_EQ(util->skipPattern(&none, "a"), 1);
}

// The scan goes on behind a broken match. In "aab" the second 'a' breaks the match begun by the
// first and is not taken as a new start, so "ab" is missed; in "abcabd" the full match begins
// later and is found. A null replacement deletes, and an empty or null search text changes
// nothing.
TEST_F(StringUtilTest, ReplaceAll) {
    struct Case {
        const char* text;
        const char* find;
        const char* replacement;
        const char* expected;
    } cases[] = {
        {"a-b-c", "-", "+-+", "a+-+b+-+c"},
        {"xa", "ab", "X", "xa"},   // unfinished match at the end
        {"aab", "ab", "X", "aab"}, // the broken start is not retried
        {"ab_a", "ab", "X", "X_a"},
        {"abab", "ab", "", ""},
        {"xaby", "ab", nullptr, "xy"},
        {"abxab", "ab", "long", "longxlong"},
        {"abcabd", "abd", "Z", "abcZ"},
        {"same", "", "X", "same"},
        {"same", nullptr, "X", "same"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char* text = heapCopy(c.text);
        EXPECT_EQ(util->replaceAll(&text, c.find, c.replacement), Success);
        EXPECT_STREQ(text, c.expected);
        // The call may have put a new block into text, so the pointer is freed as it stands now,
        // not as heapCopy gave it.
        std::free(text);
    }
}

TEST_F(StringUtilTest, ReplaceAllWithoutMatchKeepsTheBlock) {
    char* text = heapCopy("abc");
    char* before = text;
    EXPECT_EQ(util->replaceAll(&text, "x", "y"), Success);
    // The same address shows that nothing was reallocated, so a caller's other pointers into the
    // text stay valid when there is no match.
    EXPECT_EQ(text, before);
    std::free(text);

    char* none = nullptr;
    EXPECT_EQ(util->replaceAll(&none, "x", "y"), Success);
    EXPECT_EQ(none, nullptr);
    // A null text is accepted as nothing to do, but a null pointer to the text is an error.
    EXPECT_EQ(util->replaceAll(nullptr, "x", "y"), Failed);
}

// The size of replaceAll's result, driven with the 32-bit size type of the shipping build: a
// count times a replacement length beyond what that type holds must be refused, not wrapped into
// a small block that the build would then write past. 64-bit sizes do the same sums unwrapped.
TEST(ReplacedTextSize, RefusesWhatTheSizeTypeCannotHold) {
    // The size is length - count * findLength + count * replacementLength + 1. For "longer" that
    // is 5 - 2 + 6 + 1 = 10. In "product wraps to a small size", 0x10001 * 0x10000 is 0x100010000,
    // which 32 bits would cut to 0x10000.
    struct Case {
        const char* name;
        uint32_t length, findLength, replacementLength, count;
        bool fits;
        uint32_t bytes;
    };
    const uint32_t MAX = UINT32_MAX;
    const Case cases[] = {
        {"longer", 5, 1, 3, 2, true, 10},
        {"shorter", 10, 2, 1, 5, true, 6},
        {"removed", 10, 2, 0, 5, true, 1},
        {"exactly the largest size", 1, 1, MAX - 1, 1, true, MAX},
        {"one byte more", 1, 1, MAX, 1, false, 0},
        {"product wraps to a small size", 0x20000, 1, 0x10001, 0x10000, false, 0},
        {"product wraps to zero", 0x80000000u, 1, 2, 0x80000000u, false, 0},
        {"sum wraps", 0xF0000000u, 1, 0x11, 0x01000000u, false, 0},
        {"no room for the terminator", MAX, 0, 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t bytes = 0;
        EXPECT_EQ(replacedTextSize<uint32_t>(c.length, c.findLength, c.replacementLength, c.count,
                                             &bytes),
                  c.fits);
        // The byte count is compared only for accepted sizes; after a refusal nothing is expected
        // of it.
        if (c.fits) {
            EXPECT_EQ(bytes, c.bytes);
        }
        uint64_t wide = 0;
        EXPECT_TRUE(replacedTextSize<uint64_t>(c.length, c.findLength, c.replacementLength,
                                               c.count, &wide));
        // The casts widen the counts before multiplying; without them the expected value would
        // wrap in 32 bits, just like the sums under test.
        EXPECT_EQ(wide, uint64_t(c.length) - uint64_t(c.count) * c.findLength +
                            uint64_t(c.count) * c.replacementLength + 1);
    }
}

// Reading past the last token keeps giving empty tokens and leaves the cursor on the terminator.
// An empty field, as between the two commas, looks the same in the buffer, so a caller has to look
// at the cursor to find the end.
TEST_F(StringUtilTest, ReadTokenSplitsAtTheDelimiter) {
    const char* cursor = "ab,c,,d";
    char buffer[8];
    const char* expected[] = {"ab", "c", "", "d", "", ""};
    for (const char* token : expected) {
        SCOPED_TRACE(token);
        // The filler makes a missing terminator show up, since leftovers of the previous token
        // could otherwise hide it.
        std::memset(buffer, 'Z', sizeof buffer);
        util->readToken(&cursor, ',', buffer, sizeof buffer);
        EXPECT_STREQ(buffer, token);
    }
    EXPECT_EQ(*cursor, '\0');
}

TEST_F(StringUtilTest, ReadTokenFillsASmallBufferWithoutTerminator) {
    const char* cursor = "abcdef,g";
    char buffer[4] = {'Z', 'Z', 'Z', 'Z'};
    util->readToken(&cursor, ',', buffer, 3);
    // Three characters fill the given size, so no terminator is written and the 'Z' behind it
    // survives. The buffer is not a C string here, hence memcmp.
    EXPECT_EQ(std::memcmp(buffer, "abcZ", 4), 0);
    // The rest of a cut token is not skipped; the next call would go on with "def".
    EXPECT_STREQ(cursor, "def,g");

    cursor = "ab,c";
    util->readToken(&cursor, ',', buffer, 3);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_STREQ(cursor, "c");

    // Out-of-contract calls touch nothing.
    cursor = "ab";
    util->readToken(&cursor, ',', nullptr, 3);
    util->readToken(&cursor, ',', buffer, 0);
    EXPECT_STREQ(cursor, "ab");
    EXPECT_EQ(buffer[0], 'a');
}

// In "xxabyy" the match "ab" begins at 2 and ends before 4, so the answer is 4 + 1 = 5. The last
// argument is where the search starts, and -1 means not found.
TEST_F(StringUtilTest, FindTextAnswersEndOfMatchPlusOne) {
    const char* text = "xxabyy";
    EXPECT_EQ(util->findText("ab", text, 6, 0), 5);
    EXPECT_EQ(util->findText("xx", text, 6, 0), 3);
    EXPECT_EQ(util->findText("x", text, 6, 1), 3);
    EXPECT_EQ(util->findText("ab", text, 6, 3), -1);
    EXPECT_EQ(util->findText("ab", text, 2, 0), -1);
    EXPECT_EQ(util->findText("ab", text, 3, 0), 5); // only the start must lie below length
    EXPECT_EQ(util->findText("aby", text, 6, 0), 6);
    EXPECT_EQ(util->findText("abz", text, 6, 0), -1);
    EXPECT_EQ(util->findText("", text, 6, 0), -1);
    EXPECT_EQ(util->findText(nullptr, text, 6, 0), -1);
}

TEST_F(StringUtilTest, ColourRoundTrip) {
    char buffer[9];
    // The input has red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. Parsing gives the
    // bytes in the order blue, green, red, followed by a fixed 0xFF that the text does not carry.
    ASSERT_EQ(util->formatColor((255 << 16) | (128 << 8) | 0, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "#FF8000");

    unsigned char bgra[4] = {};
    ASSERT_EQ(util->parseColor(buffer, bgra), 0);
    const unsigned char expected[4] = {0x00, 0x80, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(bgra, expected, 4), 0);

    ASSERT_EQ(util->formatColor(0x120A0B0C, buffer, sizeof buffer), 0); // bits above 23 ignored
    EXPECT_STREQ(buffer, "#0A0B0C");
    ASSERT_EQ(util->parseColor("#0a0b0c", bgra), 0);
    const unsigned char lower[4] = {0x0C, 0x0B, 0x0A, 0xFF};
    EXPECT_EQ(std::memcmp(bgra, lower, 4), 0);
}

TEST_F(StringUtilTest, ColourErrors) {
    char buffer[9] = "unused";
    // Eight bytes are refused although "#FF8000" and its terminator need no more; the calls that
    // succeed pass 9.
    EXPECT_EQ(util->formatColor(0xFF8000, buffer, 8), 1);
    EXPECT_STREQ(buffer, "unused");
    EXPECT_EQ(util->formatColor(0xFF8000, nullptr, 9), 1);

    // Distinct start values reveal even a partial write, as a rejected colour must leave the
    // output alone.
    unsigned char bgra[4] = {1, 2, 3, 4};
    EXPECT_EQ(util->parseColor(nullptr, bgra), 1);
    EXPECT_EQ(util->parseColor("FF8000", bgra), 1);
    EXPECT_EQ(util->parseColor("#FF80", bgra), 1);
    EXPECT_EQ(util->parseColor("#GG8000", bgra), 1);
    const unsigned char untouched[4] = {1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(bgra, untouched, 4), 0);
}

// Text without a number yields 0 with result 0, so success does not prove that digits were found.
// A sign after the digits gives result 1, yet the value read so far is stored. Repeated minus
// signs do not cancel: "--3" is -3.
TEST_F(StringUtilTest, ParseFloat) {
    struct Case {
        const char* text;
        float value;
        int result;
    } cases[] = {
        {"123.25", 123.25f, 0},
        {"1,5", 1.5f, 0},
        {"-2", -2.0f, 0},
        {"+7", 7.0f, 0},
        {"--3", -3.0f, 0},
        {".5", 0.5f, 0},
        {"0.001", 0.001f, 0},
        {"12px", 12.0f, 0},
        {"3e5", 3.0f, 0},
        {"1.2.3", 1.23f, 0}, // the point's place comes from the first digit run only
        {"1-2", 1.0f, 1},
        {"5+", 5.0f, 1},
        {"abc", 0.0f, 0},
        {" 5", 0.0f, 0}, // blanks are not skipped
        {"", 0.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        float value = -99.0f;
        EXPECT_EQ(util->parseFloat(c.text, &value), c.result);
        EXPECT_FLOAT_EQ(value, c.value);
    }
}

// The size includes the terminator. Trailing zeros are dropped but the point stays, giving "5.".
// With size 3, 100 is first cut to "10" and then loses its zero, leaving "1".
TEST_F(StringUtilTest, FormatFloat) {
    struct Case {
        float value;
        int size;
        const char* expected;
    } cases[] = {
        {123.25f, 32, "123.25"},
        {0.5f, 32, "0.5"},
        {5.0f, 32, "5."},
        {-2.0f, 32, "-2."},
        {0.0f, 32, "0."},
        {0.1f, 32, "0.1"},
        {-0.25f, 32, "-0.25"},
        {3.14159f, 32, "3.14159"},
        {0.000001f, 32, "0.000001"},
        {0.0000001f, 32, "0."}, // at most six digits after the point
        {100.0f, 32, "100."},
        {1234567.0f, 32, "1234567."},
        {123.25f, 5, "123."}, // the last place is given up for the terminator
        {123.25f, 4, "123"},
        {100.0f, 3, "1"},     // trailing zeros go even without a point
        {-5.0f, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Exactly `size` bytes, so that ASan sees any write beyond them.
        std::unique_ptr<char[]> buffer(new char[c.size]);
        EXPECT_EQ(util->formatFloat(c.value, buffer.get(), c.size), 0);
        EXPECT_STREQ(buffer.get(), c.expected);
    }
}

TEST_F(StringUtilTest, FormatFloatClampsToTheFloatRange) {
    char huge[64];
    char inf[64];
    util->formatFloat(FLT_MAX, huge, sizeof huge);
    util->formatFloat(std::numeric_limits<float>::infinity(), inf, sizeof inf);
    // Infinity is written as the largest finite float, so both texts must be identical.
    EXPECT_STREQ(inf, huge);
    EXPECT_EQ(std::strlen(huge), 40u); // 39 digits and the point
    util->formatFloat(-std::numeric_limits<float>::infinity(), inf, sizeof inf);
    EXPECT_EQ(inf[0], '-');
    EXPECT_STREQ(inf + 1, huge);

    char buffer[4] = "abc";
    // With size 0 there is no room even for a terminator, so the call reports an error and writes
    // nothing.
    EXPECT_NE(util->formatFloat(1.0f, buffer, 0), 0);
    EXPECT_STREQ(buffer, "abc");
}

// Characters before the first digit are skipped, but a minus among them counts, so "x-y7" is -7.
// Reading stops at the first other character after the digits, so "5-3" is 5. The result is 0 even
// for "abc" or null, which cannot be told from a real zero.
TEST_F(StringUtilTest, ParseInt) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {"  -42px", -42},
        {"42", 42},
        {"+5", 5},
        {"007", 7},
        {"5-3", 5},
        {"x-y7", -7},
        {"abc", 0},
        {"", 0},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"99999999999", INT_MAX}, // saturates instead of overflowing
        {"-99999999999", INT_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int value = -99;
        EXPECT_EQ(util->parseInt(c.text, &value), 0);
        EXPECT_EQ(value, c.value);
    }
    int value = -99;
    EXPECT_EQ(util->parseInt(nullptr, &value), 0);
    EXPECT_EQ(value, 0);
}

// Here the size leaves out the terminator, unlike in formatFloat. INT_MIN needs 11 characters with
// its sign, so 12 bytes, and a number that is too long keeps its leading digits.
TEST_F(StringUtilTest, FormatInt) {
    struct Case {
        int value;
        int size;
        const char* expected;
    } cases[] = {
        {-305, 10, "-305"},
        {0, 10, "0"},
        {7, 10, "7"},
        {10, 10, "10"},
        {1000000, 10, "1000000"},
        {INT_MAX, 11, "2147483647"},
        {INT_MIN, 11, "-2147483648"},
        {12345, 3, "123"}, // cut to size characters
        {-5, 1, "-"},
        {5, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // The terminator goes behind `size` characters: size + 1 bytes, checked by ASan.
        std::unique_ptr<char[]> buffer(new char[c.size + 1]);
        EXPECT_EQ(util->formatInt(c.value, buffer.get(), c.size), 0);
        EXPECT_STREQ(buffer.get(), c.expected);
    }
}

} // namespace
} // namespace QRX2
