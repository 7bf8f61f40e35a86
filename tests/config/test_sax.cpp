// The SAX reader over the real Expat: the same events whatever the chunking, a handler that stops
// the document, no handler, the parse states and their answers, and the attribute view.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CoreFixture.h"
#include "QRX2_SAXXMLReader.h"

namespace QRX2 {
namespace {

// Writes every event down as one line; runs of character data are joined, since Expat may hand
// them over in any number of pieces. `stopAt` names the event (by its line) that answers 1.
class Recorder : public SAXContentHandler {
public:
    int startDocument() override { return note("startDocument"); }
    int endDocument() override { return note("endDocument"); }
    int startElement(const char* name, SAXAttributeArray* attributes) override {
        std::string line = std::string("<") + name;
        for (int i = 0; i < attributes->getAttributeCount(); ++i)
            line += std::string(" ") + attributes->getAttributeName(i) + "=" +
                    attributes->getAttributeValue(i);
        if (onStart)
            onStart(name, attributes);
        return note(line + ">");
    }
    int endElement(const char* name) override { return note(std::string("</") + name + ">"); }
    int processingInstruction(const char* target, const char* data) override {
        return note(std::string("?") + target + " " + data);
    }
    int characters(const char* text, int length) override {
        std::string piece(text, static_cast<size_t>(length));
        if (!events.empty() && events.back().rfind("#", 0) == 0 && !stopped) {
            events.back() += piece;
            return 0;
        }
        return note("#" + piece);
    }

    int note(const std::string& line) {
        events.push_back(line);
        if (line == stopAt || (stopAt == "#" && line[0] == '#')) {
            stopped = true;
            return 1;
        }
        return 0;
    }

    std::vector<std::string> events;
    std::string stopAt;
    bool stopped = false;
    std::function<void(const char*, SAXAttributeArray*)> onStart;
};

class SAXTest : public test::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        reader = make<SAXXMLReader>(id_SAXXMLReader);
        ASSERT_NE(reader, nullptr);
    }
    void TearDown() override {
        release(reader);
        CoreTest::TearDown();
    }

    // A fresh reader for a second document in the same test.
    void renew() {
        release(reader);
        reader = make<SAXXMLReader>(id_SAXXMLReader);
        ASSERT_NE(reader, nullptr);
    }

    int parseAll(const std::string& text) {
        return reader->parse(text.data(), static_cast<int>(text.size()), true);
    }

    SAXXMLReader* reader = nullptr;
};

// Attributes in single and double quotes, entity and character references, multi-byte UTF-8 in
// names, values and text, a processing instruction, a comment and a CDATA section.
const std::string DOCUMENT =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<root a='1' b=\"two &amp; three\">\n"
    "  <?render fast mode?>\n"
    "  <!-- nothing to see -->\n"
    "  <gr\xC3\xBC\xC3\x9F" "e name='\xE2\x82\xAC' x='&#65;&lt;'/>\n"
    "  <text>caf\xC3\xA9 &amp; <![CDATA[<raw>]]> \xF0\x9F\x98\x80</text>\n"
    "</root>\n";

TEST_F(SAXTest, EveryTwoChunkSplitGivesTheEventsOfOneChunk) {
    Recorder whole;
    reader->setContentHandler(&whole);
    ASSERT_EQ(parseAll(DOCUMENT), 0);
    const std::vector<std::string> expected = {
        "startDocument",
        "<root a=1 b=two & three>",
        "#\n  ",
        "?render fast mode",
        "#\n  \n  ",
        "<gr\xC3\xBC\xC3\x9F" "e name=\xE2\x82\xAC x=A<>",
        "</gr\xC3\xBC\xC3\x9F" "e>",
        "#\n  ",
        "<text>",
        "#caf\xC3\xA9 & <raw> \xF0\x9F\x98\x80",
        "</text>",
        "#\n",
        "</root>",
        "endDocument"};
    EXPECT_EQ(whole.events, expected);

    // Cuts inside tags, inside references and inside multi-byte characters included.
    for (size_t cut = 0; cut <= DOCUMENT.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        renew();
        Recorder split;
        reader->setContentHandler(&split);
        EXPECT_EQ(reader->parse(DOCUMENT.data(), static_cast<int>(cut), false), 0);
        EXPECT_EQ(reader->parse(DOCUMENT.data() + cut, static_cast<int>(DOCUMENT.size() - cut),
                                true),
                  0);
        EXPECT_EQ(split.events, expected);
        if (::testing::Test::HasFailure())
            break;
    }
}

TEST_F(SAXTest, StatesAndAnswersOverOneDocument) {
    Recorder recorder;
    reader->setContentHandler(&recorder);
    EXPECT_EQ(reader->getElementID(), id_SAXXMLReader);
    EXPECT_EQ(reader->getInterface(interface_Stream), nullptr);
    EXPECT_EQ(reader->getParseState(), 0);

    // startDocument comes with the first call, even an empty one, and only then.
    EXPECT_EQ(reader->parse("", 0, false), 0);
    EXPECT_EQ(reader->getParseState(), 1);
    EXPECT_EQ(recorder.events, std::vector<std::string>{"startDocument"});
    EXPECT_EQ(reader->parse("<a>x</a>", 8, false), 0);
    EXPECT_EQ(reader->getParseState(), 1);

    // An empty final chunk after complete content ends the document normally.
    EXPECT_EQ(reader->parse(nullptr, 0, true), 0);
    EXPECT_EQ(reader->getParseState(), 2);
    std::vector<std::string> expected = {"startDocument", "<a>", "#x", "</a>", "endDocument"};
    EXPECT_EQ(recorder.events, expected);

    // Finished: nothing reaches the parser or the handler any more.
    EXPECT_EQ(parseAll("<b/>"), 2);
    EXPECT_EQ(reader->parse("", 0, false), 2);
    EXPECT_EQ(reader->getParseState(), 2);
    EXPECT_EQ(recorder.events, expected);
}

// Each case: the document, the event whose handler answers 1, the events seen in total.
TEST_F(SAXTest, AHandlerThatAnswersNonZeroEndsTheDocument) {
    struct Case {
        const char* document;
        const char* stopAt;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        // Expat would still report the end of an empty-element tag; the reader must not.
        {"<a/><!-- -->", "<a>", {"startDocument", "<a>"}},
        {"<a><b/><c/></a>", "<a>", {"startDocument", "<a>"}},
        {"<a><b/><c/></a>", "</b>", {"startDocument", "<a>", "<b>", "</b>"}},
        {"<a>text<b/></a>", "#", {"startDocument", "<a>", "#text"}},
        {"<a><?p d?><b/></a>", "?p d", {"startDocument", "<a>", "?p d"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document + std::string(" stopping at ") + c.stopAt);
        renew();
        Recorder recorder;
        recorder.stopAt = c.stopAt;
        reader->setContentHandler(&recorder);
        EXPECT_EQ(parseAll(c.document), 1);
        EXPECT_EQ(reader->getParseState(), 2);
        EXPECT_EQ(recorder.events, c.seen);
        EXPECT_EQ(parseAll("<z/>"), 2);
        EXPECT_EQ(recorder.events, c.seen);
    }

    // Stopping in one chunk: the next chunk is not parsed.
    renew();
    Recorder recorder;
    recorder.stopAt = "<b>";
    reader->setContentHandler(&recorder);
    EXPECT_EQ(reader->parse("<a><b>", 6, false), 1);
    EXPECT_EQ(reader->parse("</b><c/></a>", 12, true), 2);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"startDocument", "<a>", "<b>"}));
}

TEST_F(SAXTest, TheDocumentHandlersAnswersAreNotLookedAt) {
    Recorder recorder;
    recorder.stopAt = "startDocument";
    reader->setContentHandler(&recorder);
    EXPECT_EQ(parseAll("<a/>"), 0);
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"startDocument", "<a>", "</a>", "endDocument"}));

    renew();
    Recorder last;
    last.stopAt = "endDocument";
    reader->setContentHandler(&last);
    EXPECT_EQ(parseAll("<a/>"), 0);
    EXPECT_EQ(reader->getParseState(), 2);
}

TEST_F(SAXTest, WithoutHandlerEventsAreDroppedAndAHandlerMayComeLater) {
    EXPECT_EQ(reader->parse("<a><b x='1'/>", 13, false), 0);
    EXPECT_EQ(reader->getParseState(), 1);
    Recorder recorder;
    reader->setContentHandler(&recorder);
    EXPECT_EQ(parseAll("<c/></a>"), 0);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"<c>", "</c>", "</a>", "endDocument"}));

    // Taking the handler away again in the middle of a document.
    renew();
    Recorder first;
    reader->setContentHandler(&first);
    EXPECT_EQ(reader->parse("<a>", 3, false), 0);
    reader->setContentHandler(nullptr);
    EXPECT_EQ(parseAll("<b/></a>"), 0);
    EXPECT_EQ(first.events, (std::vector<std::string>{"startDocument", "<a>"}));
}

TEST_F(SAXTest, BadXmlFailsOnceAndForAll) {
    const char* const documents[] = {
        "",                                                  // no element found
        "<a><b></a>",                                        // mismatched tag
        "<a x='1' x='2'/>",                                  // duplicate attribute
        "<a/>trailing",                                      // junk after the root
        "<?xml version='1.0' encoding='klingon'?><a/>",      // unknown encoding
        "<a>&undefined;</a>",                                // undefined entity
        "\x80\x81<a/>",                                      // not UTF-8
    };
    for (const char* document : documents) {
        SCOPED_TRACE(document);
        renew();
        Recorder recorder;
        reader->setContentHandler(&recorder);
        EXPECT_EQ(parseAll(document), 1);
        EXPECT_EQ(reader->getParseState(), 2);
        ASSERT_FALSE(recorder.events.empty());
        EXPECT_EQ(recorder.events.front(), "startDocument");
        EXPECT_NE(recorder.events.back(), "endDocument");
        EXPECT_EQ(parseAll("<a/>"), 2);
    }

    // An error in a later chunk: the events of the good part have been delivered.
    renew();
    Recorder recorder;
    reader->setContentHandler(&recorder);
    EXPECT_EQ(reader->parse("<a><b/>", 7, false), 0);
    EXPECT_EQ(reader->parse("</c>", 4, false), 1);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"startDocument", "<a>", "<b>", "</b>"}));
    EXPECT_EQ(reader->parse("</a>", 4, true), 2);

    // A chunk that cannot exist is bad input too.
    renew();
    EXPECT_EQ(reader->parse("<a/>", -1, true), 1);
    EXPECT_EQ(reader->getParseState(), 2);
}

TEST_F(SAXTest, TheAttributeView) {
    Recorder recorder;
    int calls = 0;
    recorder.onStart = [&](const char* name, SAXAttributeArray* a) {
        ++calls;
        if (std::string(name) == "empty") {
            EXPECT_EQ(a->getAttributeCount(), 0);
            EXPECT_EQ(a->getAttributeName(0), nullptr);
            EXPECT_EQ(a->findAttributeValue("name"), nullptr);
            return;
        }
        ASSERT_EQ(a->getAttributeCount(), 3);
        EXPECT_STREQ(a->getAttributeName(0), "name");
        EXPECT_STREQ(a->getAttributeValue(0), "first");
        EXPECT_STREQ(a->getAttributeName(1), "NAME");
        EXPECT_STREQ(a->getAttributeValue(1), "");
        EXPECT_STREQ(a->getAttributeName(2), "Type");
        EXPECT_STREQ(a->getAttributeValue(2), "a\"b");
        for (int index : {-1, 3, 1000}) {
            EXPECT_EQ(a->getAttributeName(index), nullptr) << index;
            EXPECT_EQ(a->getAttributeValue(index), nullptr) << index;
        }
        // Names match without regard to ASCII case; the first of several matches wins.
        EXPECT_STREQ(a->findAttributeValue("NAME"), "first");
        EXPECT_STREQ(a->findAttributeValue("type"), "a\"b");
        EXPECT_EQ(a->findAttributeValue("nam"), nullptr);
        EXPECT_EQ(a->findAttributeValue("value"), nullptr);
        EXPECT_EQ(a->findAttributeValue(nullptr), nullptr);
    };
    reader->setContentHandler(&recorder);
    EXPECT_EQ(parseAll("<p name='first' NAME=\"\" Type='a&quot;b'><empty/></p>"), 0);
    EXPECT_EQ(calls, 2);
}

} // namespace
} // namespace QRX2
