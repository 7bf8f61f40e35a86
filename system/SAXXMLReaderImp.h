#ifndef QRX2_SAXXMLREADERIMP_H
#define QRX2_SAXXMLREADERIMP_H

#include "ElementImp.h"
#include "QRX2_SAXXMLReader.h"

// Expat's parser, named here without its header, so that only SAXXMLReader.cpp needs Expat.
struct XML_ParserStruct;

namespace QRX2 {

// A view over Expat's attribute list (name and value alternating, ended by a null name), built
// around one start-element event; the strings stay Expat's.
class SAXAttributeArrayImp : public SAXAttributeArray {
public:
    explicit SAXAttributeArrayImp(const char** attributes);

    int getAttributeCount() override;
    const char* getAttributeName(int index) override;
    const char* getAttributeValue(int index) override;
    const char* findAttributeValue(const char* name) override;

private:
    const char** attributes;
    int count = 0;
};

// One Expat parser for one document. The handler is borrowed, never owned.
class SAXXMLReaderImp : public ElementImp<SAXXMLReader, id_SAXXMLReader> {
public:
    explicit SAXXMLReaderImp(Core* core) : ElementImp(core) {}

    TResult init() override;
    TResult exit() override;

    void setContentHandler(SAXContentHandler* handler) override;
    int parse(const char* data, int length, bool isFinal) override;
    int getParseState() override;

private:
    ~SAXXMLReaderImp() override {}

    // Expat's callbacks, which hand the events on.
    friend struct SAXCallbacks;

    // The handler to give an event to, or null when the event is to be dropped.
    SAXContentHandler* receiver();
    // Acts on a handler's answer: anything but 0 ends the document.
    void answer(int result);

    XML_ParserStruct* parser = nullptr;
    SAXContentHandler* handler = nullptr;
    int state = sps_NotStarted;
    // Kept for a debugger only; nothing reports them.
    int lastError = 0;
    const char* lastErrorText = nullptr;
};

} // namespace QRX2

#endif
