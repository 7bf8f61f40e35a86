#ifndef QRX2_SAXXMLREADER_H
#define QRX2_SAXXMLREADER_H

#include "QRX2_Element.h"

namespace QRX2 {

// The attributes of one start tag, in document order. The view and its strings belong to the
// parser and live only for the startElement call that hands them out.
class SAXAttributeArray {
public:
    virtual ~SAXAttributeArray() {}

    virtual int getAttributeCount() = 0;
    // Null for an index outside 0..count-1.
    virtual const char* getAttributeName(int index) = 0;
    virtual const char* getAttributeValue(int index) = 0;
    // The value of the first attribute whose name matches without regard to ASCII case, or null.
    virtual const char* findAttributeValue(const char* name) = 0;
};

// Receives the events of one document. Every operation answers 0 to go on; any other value stops
// the document (the answers of startDocument and endDocument are not looked at). Strings are
// UTF-8 and NUL-terminated, except character data, which comes as pointer and length.
class SAXContentHandler {
public:
    virtual ~SAXContentHandler() {}

    virtual int startDocument() = 0;
    virtual int endDocument() = 0;
    virtual int startElement(const char* name, SAXAttributeArray* attributes) = 0;
    virtual int endElement(const char* name) = 0;
    virtual int processingInstruction(const char* target, const char* data) = 0;
    virtual int characters(const char* text, int length) = 0;
};

// Parse states.
enum SAXParseState { sps_NotStarted = 0, sps_Parsing = 1, sps_Finished = 2 };

// Results of parse.
enum SAXParseResult { spr_Accepted = 0, spr_Error = 1, spr_AlreadyFinished = 2 };

// An event-driven XML reader that takes its text in chunks of any size. One reader parses one
// document; it builds no tree and keeps nothing of the text.
class SAXXMLReader : public Element {
protected:
    ~SAXXMLReader() override {}

public:
    // Not owned; null drops the events. Each event goes to the handler set at that moment.
    virtual void setContentHandler(SAXContentHandler* handler) = 0;
    // 0: chunk accepted; 1: the XML is in error or the handler stopped; 2: the document had
    // already finished and nothing was done.
    virtual int parse(const char* data, int length, bool isFinal) = 0;
    virtual int getParseState() = 0;
};

} // namespace QRX2

#endif
