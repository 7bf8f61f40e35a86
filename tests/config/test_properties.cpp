// Properties, property sets and the two file forms on real files in a scratch folder: typed
// values and their text, look-ups without case, clone and merge, the XML form through the real
// Expat (letter case, ignored elements, top-level sets, chunk borders, deep nesting, bad files)
// and the comma-separated table form with its header and cell rules.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CoreFixture.h"
#include "ElementImp.h"
#include "QRX2_PropertyReader.h"
#include "TempDir.h"

namespace QRX2 {
namespace {

using test::TempDir;

// A pointer value that no read may hand out, to show that `out` stayed untouched.
PropertySet* const UNTOUCHED = reinterpret_cast<PropertySet*>(static_cast<intptr_t>(0x5a5a));

class PropertyTest : public test::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        reader = make<PropertyReader>(id_PropertyReader);
        ASSERT_NE(reader, nullptr);
    }
    void TearDown() override {
        release(reader);
        for (PropertySet*& s : owned)
            release(s);
        CoreTest::TearDown();
    }

    // The set read from `text`, released after the test; null when the read failed, in which
    // case `out` must have stayed untouched.
    PropertySet* readXml(const std::string& text) { return read(text, false); }
    PropertySet* readTable(const std::string& text) { return read(text, true); }

    PropertySet* read(const std::string& text, bool table) {
        std::string path = dir.put("in" + std::to_string(owned.size()) + ".txt", text);
        PropertySet* out = UNTOUCHED;
        int result = table ? reader->readTableFile(path.c_str(), &out)
                           : reader->readXMLFile(path.c_str(), &out);
        if (result != 0) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(out, UNTOUCHED);
            return nullptr;
        }
        EXPECT_NE(out, UNTOUCHED);
        EXPECT_EQ(out->getReferenceCount(), 1);
        owned.push_back(out);
        return out;
    }

    PropertySet* newSet(const char* name) {
        PropertySet* s = make<PropertySet>(id_PropertySet);
        EXPECT_NE(s, nullptr);
        s->addReference();
        s->setName(name);
        owned.push_back(s);
        return s;
    }

    static Property* add(PropertySet* set, const char* name) {
        Property* p = static_cast<Property*>(Core::getCorePointer()->create(id_Property));
        p->setName(name);
        Iterator* it = set->getPropertyIterator(eam_ReadAndWrite);
        EXPECT_EQ(it->append(p), Success);
        set->releasePropertyIterator(it);
        return p;
    }

    static PropertySet* nest(PropertySet* set, const char* name) {
        PropertySet* s = static_cast<PropertySet*>(Core::getCorePointer()->create(id_PropertySet));
        s->setName(name);
        Iterator* it = set->getPropertySetIterator(eam_ReadAndWrite, nullptr);
        EXPECT_EQ(it->append(s), Success);
        set->releasePropertySetIterator(it);
        return s;
    }

    static std::vector<Property*> propertiesOf(PropertySet* set) {
        std::vector<Property*> found;
        Iterator* it = set->getPropertyIterator(eam_ReadOnly);
        for (it->begin(); !it->isEnd(); it->next())
            found.push_back(static_cast<Property*>(it->current()));
        set->releasePropertyIterator(it);
        return found;
    }

    static std::vector<PropertySet*> setsOf(PropertySet* set) {
        std::vector<PropertySet*> found;
        Iterator* it = set->getPropertySetIterator(eam_ReadOnly, nullptr);
        for (it->begin(); !it->isEnd(); it->next())
            found.push_back(static_cast<PropertySet*>(it->current()));
        set->releasePropertySetIterator(it);
        return found;
    }

    // "name=value" per property, value as text or "-" without one; "(unnamed)" for no name.
    static std::vector<std::string> describe(PropertySet* set) {
        std::vector<std::string> lines;
        String* text = static_cast<String*>(Core::getCorePointer()->create(id_String));
        text->addReference();
        for (Property* p : propertiesOf(set)) {
            std::string value = p->getValueAsString(text) == 0 ? text->getString() : "-";
            lines.push_back(std::string(p->getName() ? p->getName() : "(unnamed)") + "=" + value);
        }
        text->remReference();
        return lines;
    }

    static std::string text(Property* p) {
        const char* s = nullptr;
        return p && p->getString(&s) == 0 ? s : "<none>";
    }

    TempDir dir;
    PropertyReader* reader = nullptr;
    std::vector<PropertySet*> owned;
};

using Lines = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// Property

TEST_F(PropertyTest, TypedValuesAndTheirGetters) {
    Property* p = make<Property>(id_Property);
    ASSERT_NE(p, nullptr);
    p->addReference();
    EXPECT_EQ(p->getElementID(), id_Property);
    int i = -7;
    float f = -7;
    const char* s = "untouched";
    EXPECT_EQ(p->getType(), pt_None);
    EXPECT_EQ(p->getInteger(&i) + p->getFloat(&f) + p->getString(&s), 3);
    EXPECT_EQ(i, -7);
    EXPECT_STREQ(s, "untouched");

    // Each setter switches the type; only the getter of the current type answers.
    struct Step {
        std::function<void()> set;
        int type, intResult, floatResult, stringResult;
    };
    const Step steps[] = {
        {[&] { p->setInteger(42); }, pt_Integer, 0, 1, 1},
        {[&] { p->setFloat(2.5f); }, pt_Float, 1, 0, 1},
        {[&] { p->setString("hello"); }, pt_String, 1, 1, 0},
        {[&] { p->setString(nullptr); }, pt_String, 1, 1, 1},  // the text is gone
        {[&] { p->setType(7); }, 7, 1, 1, 1},
    };
    std::string seen;
    for (const Step& step : steps) {
        step.set();
        EXPECT_EQ(p->getType(), step.type);
        EXPECT_EQ(p->getInteger(&i), step.intResult);
        EXPECT_EQ(p->getFloat(&f), step.floatResult);
        EXPECT_EQ(p->getString(&s), step.stringResult);
        if (step.stringResult == 0)
            seen = s;
    }
    EXPECT_EQ(i, 42);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(seen, "hello");

    // setType changes no value: the old slots come back.
    EXPECT_EQ(p->setType(pt_Integer), Success);
    EXPECT_EQ(p->getInteger(&i), 0);
    EXPECT_EQ(i, 42);
    EXPECT_EQ(p->setType(pt_Float), Success);
    EXPECT_EQ(p->getFloat(&f), 0);
    EXPECT_EQ(f, 2.5f);

    EXPECT_EQ(p->getName(), nullptr);
    EXPECT_EQ(p->setName("Caption"), Success);
    EXPECT_STREQ(p->getName(), "Caption");
    EXPECT_EQ(p->setName(nullptr), Success);
    EXPECT_EQ(p->getName(), nullptr);
    p->setTag(-99);
    EXPECT_EQ(p->getTag(), -99);
    release(p);
}

TEST_F(PropertyTest, ValuesAsTextAndFromText) {
    Property* p = make<Property>(id_Property);
    String* out = make<String>(id_String);
    ASSERT_TRUE(p && out);
    p->addReference();
    out->addReference();

    EXPECT_EQ(p->getValueAsString(out), 1);  // no value yet
    struct Case {
        int type;
        const char* from;
        const char* shown;
    };
    const Case cases[] = {
        {pt_Integer, "-305", "-305"},
        {pt_Integer, " 12abc", "12"},
        {pt_Integer, "x", "0"},
        {pt_Float, "1.5", "1.500000"},
        {pt_Float, "-0.25e1", "-2.500000"},
        {pt_String, "text, as it is", "text, as it is"},
        {pt_String, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(p->setValueFromString(c.type, c.from), 0);
        EXPECT_EQ(p->getType(), c.type);
        EXPECT_EQ(p->getValueAsString(out), 0);
        EXPECT_STREQ(out->getString(), c.shown);
    }

    // An unknown type changes nothing.
    EXPECT_EQ(p->setValueFromString(4, "9"), 1);
    EXPECT_EQ(p->setValueFromString(pt_None, "9"), 1);
    EXPECT_EQ(p->getType(), pt_String);
    EXPECT_EQ(p->getValueAsString(nullptr), 1);

    // Magnitudes whose fixed form would not fit 19 characters still give the number.
    for (float big : {1e12f, -3.4e38f, 123456789012.0f}) {
        p->setFloat(big);
        ASSERT_EQ(p->getValueAsString(out), 0);
        EXPECT_LE(out->getStringLength(), 19);
        EXPECT_NEAR(std::stod(out->getString()) / big, 1.0, 1e-5) << out->getString();
    }

    // Neither a string property without text nor an unknown type has anything to show.
    p->setString(nullptr);
    EXPECT_EQ(p->getValueAsString(out), 1);
    p->setType(9);
    EXPECT_EQ(p->getValueAsString(out), 1);
    release(out);
    release(p);
}

// ---------------------------------------------------------------------------------------------
// PropertySet

TEST_F(PropertyTest, LookupsIgnoreCaseAndAnswerTheFirstMatch) {
    PropertySet* set = newSet("Root");
    EXPECT_EQ(set->getElementID(), id_PropertySet);
    EXPECT_EQ(set->setType(3), Failed);
    add(set, nullptr)->setInteger(0);
    Property* first = add(set, "Width");
    add(set, "WIDTH");
    PropertySet* unnamed = nest(set, nullptr);
    PropertySet* inner = nest(set, "Inner");
    nest(set, "inner");

    EXPECT_EQ(set->findProperty("width"), first);
    EXPECT_EQ(set->findProperty("wIdTh"), first);
    EXPECT_EQ(set->findProperty("Widt"), nullptr);
    EXPECT_EQ(set->findProperty("Widths"), nullptr);
    EXPECT_EQ(set->findPropertySet("INNER"), inner);
    EXPECT_EQ(set->findPropertySet("Root"), nullptr);
    // Nothing unnamed is ever found, not even by asking for no name.
    EXPECT_EQ(set->findProperty(nullptr), nullptr);
    EXPECT_EQ(set->findPropertySet(nullptr), nullptr);
    EXPECT_EQ(set->findPropertySet(""), nullptr);
    EXPECT_EQ(setsOf(set), (std::vector<PropertySet*>{unnamed, inner, setsOf(set)[2]}));

    EXPECT_STREQ(set->getName(), "Root");
    set->setName(nullptr);
    EXPECT_EQ(set->getName(), nullptr);
}

TEST_F(PropertyTest, CloneCopiesNameAndPropertiesButNoNestedSets) {
    PropertySet* set = newSet("Original");
    add(set, "i")->setInteger(7);
    add(set, "f")->setFloat(0.5f);
    add(set, "s")->setString("text");
    add(set, "none");
    add(set, "empty")->setString(nullptr);
    nest(set, "child");

    PropertySet* copy = set->clone();
    ASSERT_NE(copy, nullptr);
    copy->addReference();
    owned.push_back(copy);
    EXPECT_STREQ(copy->getName(), "Original");
    EXPECT_EQ(describe(copy), (Lines{"i=7", "f=0.500000", "s=text", "none=-", "empty=-"}));
    EXPECT_EQ(copy->findProperty("empty")->getType(), pt_String);
    EXPECT_TRUE(setsOf(copy).empty());

    // The copy stands on its own.
    EXPECT_NE(copy->findProperty("s"), set->findProperty("s"));
    copy->findProperty("s")->setString("changed");
    EXPECT_EQ(text(set->findProperty("s")), "text");
}

TEST_F(PropertyTest, MergeFoldsPropertiesAndNestedSetsIn) {
    PropertySet* mine = newSet("mine");
    add(mine, "Keep")->setInteger(1);
    add(mine, "Width")->setInteger(10);
    add(mine, "Label")->setString("old");
    PropertySet* myChild = nest(mine, "Child");
    add(myChild, "depth")->setInteger(1);
    PropertySet* myGrandchild = nest(myChild, "Grand");

    PropertySet* other = newSet("other");
    add(other, "WIDTH")->setFloat(12.5f);  // another type replaces the value
    add(other, "label");                   // without value: changes nothing
    add(other, "New")->setString("added");
    PropertySet* otherChild = nest(other, "CHILD");
    add(otherChild, "Depth")->setInteger(2);
    add(nest(otherChild, "grand"), "leaf")->setString("deep");
    PropertySet* fresh = nest(other, "Fresh");
    add(fresh, "x")->setInteger(3);
    nest(fresh, "lost");  // a copy brings no nested sets

    EXPECT_EQ(mine->merge(other), Success);
    EXPECT_STREQ(mine->getName(), "mine");
    EXPECT_EQ(describe(mine), (Lines{"Keep=1", "Width=12.500000", "Label=old", "New=added"}));
    EXPECT_EQ(describe(myChild), (Lines{"depth=2"}));
    EXPECT_EQ(describe(myGrandchild), (Lines{"leaf=deep"}));
    ASSERT_EQ(setsOf(mine).size(), 2u);
    PropertySet* copied = setsOf(mine)[1];
    EXPECT_NE(copied, fresh);
    EXPECT_STREQ(copied->getName(), "Fresh");
    EXPECT_EQ(describe(copied), (Lines{"x=3"}));
    EXPECT_TRUE(setsOf(copied).empty());
    // The source is left as it was.
    EXPECT_EQ(describe(other), (Lines{"WIDTH=12.500000", "label=-", "New=added"}));

    EXPECT_EQ(mine->merge(nullptr), Failed);
}

TEST_F(PropertyTest, ASharedSetClearsItsEntryWhenItGoes) {
    PropertySet* set = make<PropertySet>(id_PropertySet);
    core->setSharedPointer(id_PropertySet, set);
    release(set);
    EXPECT_EQ(core->getSharedPointer(id_PropertySet), nullptr);
}

// ---------------------------------------------------------------------------------------------
// XML form

TEST_F(PropertyTest, TheInstallCaptionIsFoundWhateverItsCase) {
    PropertySet* root = readXml(
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
        "<propertyset name=\"install\">\n"
        "  <property name=\"caption\" type=\"string\" value=\"OstrelBox 2011 &amp; SDK \xE9\"/>\n"
        "</propertyset>\n");
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->getName(), "install");
    // Expat hands the text on as UTF-8.
    EXPECT_EQ(text(root->findProperty("CAPTION")), "OstrelBox 2011 & SDK \xC3\xA9");
}

TEST_F(PropertyTest, ElementTypeAndAttributeNamesInAnyCase) {
    PropertySet* root = readXml(
        "<PropertySet NAME='Root'>"
        "<PROPERTY Name='count' TYPE='Integer' Value=' -42px'/>"
        "<property name='ratio' type='FLOAT' value='1,5'/>"
        "<Property name='bad' type='float' value='1-2'/>"
        "<property name='title' type='STRING' value=''/>"
        "<property name='odd' type='colour' value='#FF8000'/>"
        "<PROPERTYSET name='Inner'/>"
        "</PropertySet>");
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->getName(), "Root");
    EXPECT_EQ(describe(root), (Lines{"count=-42", "ratio=1.500000", "bad=-", "title=", "odd=-"}));
    int i = 0;
    float f = 0;
    const char* s = nullptr;
    Property* count = root->findProperty("count");
    EXPECT_EQ(count->getFloat(&f), 1);
    EXPECT_EQ(count->getInteger(&i), 0);
    // Present, but neither an unreadable number nor an unknown type holds a value.
    for (const char* name : {"bad", "odd"}) {
        Property* p = root->findProperty(name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_EQ(p->getType(), pt_None);
        EXPECT_EQ(p->getInteger(&i) + p->getFloat(&f) + p->getString(&s), 3) << name;
    }
    EXPECT_NE(root->findPropertySet("inner"), nullptr);
}

TEST_F(PropertyTest, WhatTheXmlReaderLooksThroughAndLeavesOut) {
    PropertySet* root = readXml(
        "<config>\n"
        "  <property name='outside' type='string' value='no set is open'/>\n"
        "  <propertyset>\n"
        "    <?ignored instruction?><!-- and a comment -->character data\n"
        "    <property type='string' value='no name'/>\n"
        "    <property name='no type' value='x'/>\n"
        "    <property name='no value' type='string'/>\n"
        "    <property name='a' type='integer' value='1' extra='ignored'/>\n"
        "    <group><property name='b' type='integer' value='2'/>\n"
        "      <propertyset name='first'>\n"
        "        <property name='c' type='integer' value='3'/>\n"
        "      </propertyset>\n"
        "    </group>\n"
        "    <propertyset name='second'><propertyset name='deeper'/></propertyset>\n"
        "    <propertyset name='FIRST'/>\n"
        "    <property name='d' type='integer' value='4'/>\n"
        "  </propertyset>\n"
        "</config>\n");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getName(), nullptr);
    EXPECT_EQ(describe(root), (Lines{"a=1", "b=2", "d=4"}));
    std::vector<PropertySet*> nested = setsOf(root);
    ASSERT_EQ(nested.size(), 3u);
    EXPECT_STREQ(nested[0]->getName(), "first");
    EXPECT_STREQ(nested[1]->getName(), "second");
    EXPECT_STREQ(nested[2]->getName(), "FIRST");
    EXPECT_EQ(root->findPropertySet("First"), nested[0]);
    EXPECT_EQ(describe(nested[0]), (Lines{"c=3"}));
    EXPECT_NE(nested[1]->findPropertySet("deeper"), nullptr);
}

TEST_F(PropertyTest, OfTwoTopLevelSetsTheSecondIsTheResult) {
    PropertySet* root = readXml(
        "<settings>"
        "<propertyset name='one'><property name='x' type='integer' value='1'/>"
        "<propertyset name='kept by one'/></propertyset>"
        "<propertyset name='two'><property name='y' type='integer' value='2'/></propertyset>"
        "</settings>");
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->getName(), "two");
    EXPECT_EQ(describe(root), (Lines{"y=2"}));
    EXPECT_TRUE(setsOf(root).empty());
    // That the first set and its nested set were released, leak detection sees.
}

TEST_F(PropertyTest, FilesThatGiveNoSet) {
    EXPECT_EQ(readXml("This placeholder is not XML at all.\r\n"), nullptr);
    EXPECT_EQ(readXml(""), nullptr);
    EXPECT_EQ(readXml("<config><property name='a' type='integer' value='1'/></config>"), nullptr);
    // Broken after a complete set: the read still fails, and the set read so far goes.
    EXPECT_EQ(readXml("<x><propertyset name='a'><property name='p' type='integer' value='1'/>"
                      "</propertyset></y>"),
              nullptr);
    EXPECT_EQ(readXml("<propertyset name='a'><propertyset></propertyset>"), nullptr);

    PropertySet* out = UNTOUCHED;
    EXPECT_EQ(reader->readXMLFile(dir.file("missing.xml").c_str(), &out), 1);
    EXPECT_EQ(reader->readXMLFile(nullptr, &out), 1);
    EXPECT_EQ(reader->readTableFile(dir.file("missing.csv").c_str(), &out), 1);
    EXPECT_EQ(out, UNTOUCHED);
    EXPECT_EQ(reader->readXMLFile(dir.put("ok.xml", "<propertyset/>").c_str(), nullptr), 1);
}

// Files around the 20000-byte chunk: a set spread over several chunks with a multi-byte
// character across the border, and files of exactly one and two chunks, which end with an empty
// final chunk.
TEST_F(PropertyTest, ChunkBordersChangeNothing) {
    const std::string head = "<propertyset name='big'>";
    const std::string tail = "</propertyset>";
    std::string body;
    for (int i = 0; body.size() < 45000; ++i)
        body += "<property name='p" + std::to_string(i) + "' type='string' value='\xE2\x82\xAC" +
                std::to_string(i) + "'/>\n";
    // Pad so that a three-byte character starts one byte before the first border.
    std::string doc = head + body + tail;
    size_t euro = doc.rfind("\xE2\x82\xAC", 19999);
    doc.insert(head.size(), std::string(19999 - euro, ' '));
    ASSERT_EQ(doc.compare(19999, 3, "\xE2\x82\xAC"), 0);
    PropertySet* big = readXml(doc);
    ASSERT_NE(big, nullptr);
    std::vector<Property*> all = propertiesOf(big);
    ASSERT_GT(all.size(), 500u);
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(text(all[i]), "\xE2\x82\xAC" + std::to_string(i));

    for (size_t size : {20000u, 40000u}) {
        SCOPED_TRACE(size);
        std::string exact = head + "<property name='last' type='integer' value='5'/>" + tail;
        exact.insert(head.size(), std::string(size - exact.size(), ' '));
        ASSERT_EQ(exact.size(), size);
        PropertySet* set = readXml(exact);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(describe(set), (Lines{"last=5"}));
    }
}

// A file may nest sets as deep as it likes; reading, merging and releasing such a tree must not
// run down the call stack.
TEST_F(PropertyTest, DeeplyNestedSets) {
    const int depth = 20000;
    std::string doc;
    for (int i = 0; i < depth; ++i)
        doc += "<propertyset name='n'>";
    doc += "<property name='leaf' type='integer' value='1'/>";
    for (int i = 0; i < depth; ++i)
        doc += "</propertyset>";
    PropertySet* a = readXml(doc);
    ASSERT_NE(a, nullptr);
    doc.replace(doc.find("value='1'"), 9, "value='2'");
    PropertySet* b = readXml(doc);
    ASSERT_NE(b, nullptr);

    EXPECT_EQ(a->merge(b), Success);
    PropertySet* deepest = a;
    for (int i = 1; i < depth && deepest; ++i)
        deepest = deepest->findPropertySet("N");
    ASSERT_NE(deepest, nullptr);
    EXPECT_EQ(describe(deepest), (Lines{"leaf=2"}));
}

// ---------------------------------------------------------------------------------------------
// Table form

TEST_F(PropertyTest, TheTableExample) {
    PropertySet* table = readTable("\"Name\",\"Value\",\"Comment\"\r\nalpha,'1'\r\n");
    ASSERT_NE(table, nullptr);
    EXPECT_STREQ(table->getName(), "1");
    EXPECT_TRUE(propertiesOf(table).empty());
    std::vector<PropertySet*> rows = setsOf(table);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_STREQ(rows[0]->getName(), "ROLL0");
    EXPECT_EQ(describe(rows[0]), (Lines{"Name=alpha", "Value=1", "Comment=-"}));
    EXPECT_EQ(table->findPropertySet("roll0"), rows[0]);
}

TEST_F(PropertyTest, TableHeaderCellAndLineRules) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<Lines> rows;
    };
    const Case cases[] = {
        {"rows are numbered, quotes are taken off cells longer than two",
         "'a','b','c'\r\n\"x\",'y',\"\"\r\n1,\"2',ab\r\nlast,'q',\"quoted\"\r\n",
         {{"a=x", "b=y", "c=\"\""}, {"a=1", "b=\"2'", "c=ab"}, {"a=last", "b=q", "c=quoted"}}},
        {"quotes protect no commas; cells beyond the columns are dropped",
         "'a','b'\r\n\"1,2\",3,4\r\n",
         {{"a=\"1", "b=2\""}}},
        {"names go to the columns left to right, whatever stands outside quotes",
         "x,'one',y,,'two'\r\n1,2,3,4,5\r\n",
         {{"one=1", "two=2", "(unnamed)=3", "(unnamed)=4", "(unnamed)=5"}}},
        {"a quoted comma still counts as a column",
         "'a,b'\r\n1,2\r\n",
         {{"a,b=1", "(unnamed)=2"}}},
        {"empty and short lines are no rows; LF and NUL end lines too",
         "'a','b','c'\r\n\r\n\r\na\r\nabc\n\n1\0" "2\r\n",
         {{"a=abc", "b=-", "c=-"}}},
        {"a last line without line end",
         "'a','b'\r\n1,2\r\n3,4",
         {{"a=1", "b=2"}, {"a=3", "b=4"}}},
        {"a file without CR is all header",
         "'a','b'\n1,2\n",
         {}},
        {"a header alone",
         "'a','b'\r\n",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertySet* table = readTable(c.file);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->getName(), std::to_string(c.rows.size()));
        std::vector<PropertySet*> rows = setsOf(table);
        ASSERT_EQ(rows.size(), c.rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i]->getName(), "ROLL" + std::to_string(i));
            EXPECT_EQ(describe(rows[i]), c.rows[i]);
        }
    }
    EXPECT_EQ(readTable(""), nullptr);
}

TEST_F(PropertyTest, TheTableReaderBorrowsTheSharedStringUtil) {
    ASSERT_NE(readTable("'a'\r\nxy\r\n"), nullptr);
    EXPECT_EQ(core->getSharedPointer(id_StringUtil), nullptr);

    Element* held = getSharedElement(core, id_StringUtil, 0);
    ASSERT_NE(held, nullptr);
    ASSERT_NE(readTable("'a'\r\nxy\r\n"), nullptr);
    EXPECT_EQ(core->getSharedPointer(id_StringUtil), held);
    EXPECT_EQ(held->getReferenceCount(), 1);
    core->destroy(held);
    EXPECT_EQ(core->getSharedPointer(id_StringUtil), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Broken files at the chunk size

// A file of exactly one or two chunks is only finished by the empty final chunk after it, so
// that last parse alone can tell that the root was never closed. A complete set inside the
// unclosed root must not make the read a success.
TEST_F(PropertyTest, ABrokenFileOfWholeChunksIsRefused) {
    const std::string head =
        "<settings><propertyset name='a'><property name='p' type='integer' value='1'/>"
        "</propertyset>";
    for (size_t size : {20000u, 40000u}) {
        SCOPED_TRACE(size);
        std::string doc = head + std::string(size - head.size(), ' ');
        ASSERT_EQ(doc.size(), size);
        EXPECT_EQ(readXml(doc), nullptr);
        // The same file with the root closed in its last bytes is read: only the close was missing.
        doc.replace(size - 11, 11, "</settings>");
        PropertySet* set = readXml(doc);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(describe(set), (Lines{"p=1"}));
    }
}

// ---------------------------------------------------------------------------------------------
// Table memory

// Every row carries the column names. Copied per row, a header of long names followed by many
// short rows took hundreds of times the file's size in memory; the rows share one copy.
TEST_F(PropertyTest, TableRowsShareTheColumnNames) {
    const std::string longName(5000, 'n');
    std::string file = "'" + longName + "','b',\r\n";
    for (int i = 0; i < 200; ++i)
        file += "x,y,z\r\n";
    PropertySet* table = readTable(file);
    ASSERT_NE(table, nullptr);
    std::vector<PropertySet*> rows = setsOf(table);
    ASSERT_EQ(rows.size(), 200u);
    std::vector<Property*> first = propertiesOf(rows.front());
    ASSERT_EQ(first.size(), 3u);
    for (PropertySet* row : rows) {
        std::vector<Property*> properties = propertiesOf(row);
        ASSERT_EQ(properties.size(), 3u);
        for (size_t column = 0; column < 3; ++column)
            EXPECT_EQ(properties[column]->getName(), first[column]->getName()) << column;
    }
    EXPECT_EQ(first[0]->getName(), longName);
    EXPECT_EQ(first[2]->getName(), nullptr);

    // Renaming one row's property leaves the other rows' names alone.
    Property* last = propertiesOf(rows.back())[0];
    EXPECT_EQ(last->setName("renamed"), Success);
    EXPECT_STREQ(last->getName(), "renamed");
    EXPECT_EQ(first[0]->getName(), longName);
    EXPECT_EQ(rows.back()->findProperty(longName.c_str()), nullptr);
    EXPECT_EQ(rows.front()->findProperty(longName.c_str()), first[0]);
    Property* unnamed = propertiesOf(rows.back())[2];
    EXPECT_EQ(unnamed->setName("c"), Success);
    EXPECT_EQ(first[2]->getName(), nullptr);
}

// A read keeps each row's line and builds the row's cells only when something first looks at
// them, so a table stays near its file's size until it is walked. Whatever a caller does first,
// the row must look as if it had been built by the read.
TEST_F(PropertyTest, AnUntouchedRowShowsItsCellsToWhateverComesFirst) {
    const std::string file = "'a','b','c'\r\n1,'two'\r\nx,y,z,w\r\n";
    const Lines firstRow{"a=1", "b=two", "c=-"};
    struct Case {
        const char* name;
        // Does something to the first row before anything else and answers what it saw.
        std::function<Lines(PropertySet*)> first;
        Lines seen;
        Lines after;
    };
    const Case cases[] = {
        {"a look-up", [](PropertySet* row) { return Lines{text(row->findProperty("B"))}; },
         {"two"}, firstRow},
        {"a look-up of a column it lacks",
         [](PropertySet* row) { return Lines{text(row->findProperty("d"))}; }, {"<none>"},
         firstRow},
        {"a clone",
         [](PropertySet* row) {
             PropertySet* copy = row->clone();
             Lines seen = describe(copy);
             seen.insert(seen.begin(), copy->getName());
             Core::getCorePointer()->destroyAs(copy);
             return seen;
         },
         {"ROLL0", "a=1", "b=two", "c=-"}, firstRow},
        {"a merge of the row into another set",
         [&](PropertySet* row) {
             PropertySet* target = newSet("t");
             add(target, "B")->setInteger(9);
             EXPECT_EQ(target->merge(row), Success);
             return describe(target);
         },
         {"B=two", "a=1", "c=-"}, firstRow},
        {"a merge into the row",
         [&](PropertySet* row) {
             PropertySet* other = newSet("o");
             add(other, "b")->setInteger(2);
             add(other, "d")->setString("new");
             nest(other, "child");
             EXPECT_EQ(row->merge(other), Success);
             return Lines{row->findPropertySet("child") ? "child" : "no child"};
         },
         {"child"}, {"a=1", "b=2", "c=-", "d=new"}},
        {"an append",
         [](PropertySet* row) {
             add(row, "d")->setInteger(4);
             return Lines{};
         },
         {}, {"a=1", "b=two", "c=-", "d=4"}},
        {"a nested set",
         [](PropertySet* row) {
             nest(row, "child");
             return Lines{std::to_string(setsOf(row).size())};
         },
         {"1"}, firstRow},
        {"erasing all properties",
         [](PropertySet* row) {
             EXPECT_EQ(row->getPropertyIterator(eam_EraseAll), nullptr);
             return Lines{};
         },
         {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertySet* table = readTable(file);
        ASSERT_NE(table, nullptr);
        std::vector<PropertySet*> rows = setsOf(table);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(c.first(rows[0]), c.seen);
        EXPECT_EQ(describe(rows[0]), c.after);
        // The other row is built from its own line, unaffected.
        EXPECT_EQ(describe(rows[1]), (Lines{"a=x", "b=y", "c=z"}));
    }
}

// A built row is the row: what is changed in it stays, and it is never built again from its line.
TEST_F(PropertyTest, ChangesToATableRowStay) {
    PropertySet* table = readTable("'a','b'\r\n1,2\r\n3,4\r\n");
    ASSERT_NE(table, nullptr);
    std::vector<PropertySet*> rows = setsOf(table);
    ASSERT_EQ(rows.size(), 2u);
    Property* a = rows[0]->findProperty("a");
    ASSERT_NE(a, nullptr);
    a->setInteger(10);
    EXPECT_EQ(rows[0]->findProperty("a"), a);
    EXPECT_EQ(propertiesOf(rows[0]).front(), a);
    EXPECT_EQ(describe(rows[0]), (Lines{"a=10", "b=2"}));
    PropertySet* copy = rows[0]->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(describe(copy), (Lines{"a=10", "b=2"}));
    core->destroyAs(copy);

    // Renaming a row, built or not, replaces its row name for every look-up.
    for (PropertySet* row : rows) {
        std::string old = row->getName();
        EXPECT_EQ(row->setName("renamed"), Success);
        EXPECT_STREQ(row->getName(), "renamed");
        EXPECT_EQ(table->findPropertySet(old.c_str()), nullptr);
        EXPECT_EQ(row->setName(nullptr), Success);
        EXPECT_EQ(row->getName(), nullptr);
    }
    EXPECT_EQ(table->findPropertySet("renamed"), nullptr);
    EXPECT_EQ(describe(rows[1]), (Lines{"a=3", "b=4"}));
}

// The rows keep the file's text and the column names between them; whichever of table and rows
// goes last takes them along (the sanitizer build sees a use after free or a leak).
TEST_F(PropertyTest, TableRowsAndTheirTableGoInEitherOrder) {
    const std::string file = "'a','b'\r\n1,2\r\n3,4\r\n5,6\r\n";
    {
        SCOPED_TRACE("an untouched row outlives its table");
        PropertySet* table = readTable(file);
        ASSERT_NE(table, nullptr);
        PropertySet* kept = elementAddRef(setsOf(table)[1]);
        Property* built = setsOf(table)[0]->findProperty("b");
        ASSERT_NE(built, nullptr);
        built->addReference();
        owned.pop_back();
        release(table);
        EXPECT_EQ(describe(kept), (Lines{"a=3", "b=4"}));
        EXPECT_STREQ(kept->getName(), "ROLL1");
        EXPECT_STREQ(built->getName(), "b");
        EXPECT_EQ(text(built), "2");
        release(kept);
        release(built);
    }
    {
        SCOPED_TRACE("untouched rows go before their table");
        PropertySet* table = readTable(file);
        ASSERT_NE(table, nullptr);
        Iterator* it = table->getPropertySetIterator(eam_ReadAndWrite, nullptr);
        ASSERT_NE(it, nullptr);
        it->begin();
        EXPECT_EQ(it->erase(), Success);
        table->releasePropertySetIterator(it);
        std::vector<PropertySet*> rows = setsOf(table);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_STREQ(rows[0]->getName(), "ROLL1");
        EXPECT_EQ(table->getPropertySetIterator(eam_EraseAll, nullptr), nullptr);
        EXPECT_TRUE(setsOf(table).empty());
        EXPECT_STREQ(table->getName(), "3");
    }
    {
        SCOPED_TRACE("many rows, none of them touched");
        std::string many = "'a'\r\n";
        for (int i = 0; i <= 100000; ++i)
            many += "xy\r\n";
        PropertySet* table = readTable(many);
        ASSERT_NE(table, nullptr);
        PropertySet* last = table->findPropertySet("roll100000");
        ASSERT_NE(last, nullptr);
        EXPECT_STREQ(last->getName(), "ROLL100000");
        EXPECT_EQ(describe(last), (Lines{"a=xy"}));
    }
}

// Stands in for the core while a row is asked for its cells, with no property to be had: the
// way a row's first look fails when memory runs out.
class CoreWithoutProperties : public ElementImp<Core, id_Core> {
public:
    explicit CoreWithoutProperties(Core* real) : ElementImp(real), real(real) {}
    int getType() override { return real->getType(); }
    Element* create(ElementID id, int type) override {
        return id == id_Property ? nullptr : real->create(id, type);
    }
    void destroy(Element*& element) override { real->destroy(element); }
    void* getSharedPointer(ElementID id) override { return real->getSharedPointer(id); }
    void setSharedPointer(ElementID id, void* p) override { real->setSharedPointer(id, p); }
    void setCorePath(const char* path) override { real->setCorePath(path); }
    const char* getCorePath() override { return real->getCorePath(); }
    const char* getClassName(ElementID id) override { return real->getClassName(id); }
    bool isSharedClass(ElementID id) override { return real->isSharedClass(id); }

private:
    Core* real;
};

TEST_F(PropertyTest, ARowThatCannotBuildItsCellsFailsAndTriesAgain) {
    PropertySet* table = readTable("'a','b','c'\r\n1,2,3\r\n");
    ASSERT_NE(table, nullptr);
    PropertySet* row = setsOf(table)[0];
    PropertySet* target = newSet("t");
    add(target, "a")->setInteger(7);

    auto* scarce = new CoreWithoutProperties(core);
    ASSERT_TRUE(os::tlsSet(CoreImp::threadID, scarce));
    EXPECT_EQ(row->findProperty("a"), nullptr);
    EXPECT_EQ(row->getPropertyIterator(eam_ReadOnly), nullptr);
    EXPECT_EQ(row->getPropertyIterator(eam_ReadAndWrite), nullptr);
    EXPECT_EQ(row->clone(), nullptr);
    EXPECT_EQ(target->merge(row), Failed);
    EXPECT_EQ(row->merge(target), Failed);
    EXPECT_STREQ(row->getName(), "ROLL0");
    ASSERT_TRUE(os::tlsSet(CoreImp::threadID, core));
    scarce->exit();

    // Nothing half built was left behind: the next look builds the whole row.
    EXPECT_EQ(describe(row), (Lines{"a=1", "b=2", "c=3"}));
    EXPECT_EQ(describe(target), (Lines{"a=7"}));
}

} // namespace
} // namespace QRX2
